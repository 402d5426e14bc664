#include "core/ut_HtmlCodePage.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <unordered_map>
#include <utility>

#include "core/ut_Text.h"

namespace mercaro {

namespace {

struct CodePageRow {
    int32_t CodePage;
    std::u16string_view CharSet;
    std::u16string_view ShowName;
};

// Two charset names occur twice ("iso-2022-jp", and "EUC-JP"/"euc-jp" once case is folded);
// the lookup's backward walk makes the later row win, so the order here is significant.
constexpr std::array<CodePageRow, TsHtmlCodePage::kRowCount> kCodePageRows{{
    {37, u"IBM037", u"IBM EBCDIC（美国 - 加拿大）"},
    {437, u"IBM437", u"OEM 美国"},
    {500, u"IBM500", u"IBM EBCDIC（国际）"},
    {708, u"ASMO-708", u"阿拉伯字符 (ASMO 708)"},
    {720, u"DOS-720", u"阿拉伯字符 (DOS)"},
    {737, u"IBM737", u"希腊字符 (DOS)"},
    {775, u"IBM775", u"波罗的海字符 (DOS)"},
    {850, u"IBM850", u"西欧字符 (DOS)"},
    {852, u"IBM852", u"中欧字符 (DOS)"},
    {855, u"IBM855", u"OEM 西里尔语"},
    {857, u"IBM857", u"土耳其字符 (DOS)"},
    {858, u"IBM00858", u"OEM 多语言拉丁语 I"},
    {860, u"IBM860", u"葡萄牙语 (DOS)"},
    {861, u"IBM861", u"冰岛语 (DOS)"},
    {862, u"DOS-862", u"希伯来字符 (DOS)"},
    {863, u"IBM863", u"加拿大法语 (DOS)"},
    {864, u"IBM864", u"阿拉伯字符 (864)"},
    {865, u"IBM865", u"北欧字符 (DOS)"},
    {866, u"cp866", u"西里尔字符 (DOS)"},
    {869, u"IBM869", u"现代希腊字符 (DOS)"},
    {870, u"IBM870", u"IBM EBCDIC（多语言拉丁语 2）"},
    {874, u"windows-874", u"泰语 (Windows)"},
    {875, u"cp875", u"IBM EBCDIC（现代希腊语）"},
    {932, u"shift_jis", u"日语 (Shift-JIS)"},
    {936, u"gb2312", u"简体中文 (GB2312)"},
    {949, u"ks_c_5601-1987", u"朝鲜语"},
    {950, u"big5", u"繁体中文 (Big5)"},
    {1026, u"IBM1026", u"IBM EBCDIC（土耳其拉丁语 5）"},
    {1047, u"IBM01047", u"IBM 拉丁语 1"},
    {1140, u"IBM01140", u"IBM EBCDIC（美国 - 加拿大 - 欧洲）"},
    {1141, u"IBM01141", u"IBM EBCDIC（德国 - 欧洲）"},
    {1142, u"IBM01142", u"IBM EBCDIC（丹麦 - 挪威 - 欧洲）"},
    {1143, u"IBM01143", u"IBM EBCDIC（芬兰 - 瑞典 - 欧洲）"},
    {1144, u"IBM01144", u"IBM EBCDIC（意大利 - 欧洲）"},
    {1145, u"IBM01145", u"IBM EBCDIC（西班牙 - 欧洲）"},
    {1146, u"IBM01146", u"IBM EBCDIC（英国 - 欧洲）"},
    {1147, u"IBM01147", u"IBM EBCDIC（法国 - 欧洲）"},
    {1148, u"IBM01148", u"IBM EBCDIC（国际 - 欧洲"},
    {1149, u"IBM01149", u"IBM EBCDIC（冰岛语 - 欧洲）"},
    {1200, u"utf-16", u"Unicode"},
    {1201, u"UnicodeFFFE", u"Unicode (Big-Endian)"},
    {1250, u"windows-1250", u"中欧字符 (Windows)"},
    {1251, u"windows-1251", u"西里尔字符 (Windows)"},
    {1252, u"windows-1252", u"西欧字符 (Windows)"},
    {1253, u"windows-1253", u"希腊字符 (Windows)"},
    {1254, u"windows-1254", u"土耳其字符 (Windows)"},
    {1255, u"windows-1255", u"希伯来字符 (Windows)"},
    {1256, u"windows-1256", u"阿拉伯字符 (Windows)"},
    {1257, u"windows-1257", u"波罗的海字符 (Windows)"},
    {1258, u"windows-1258", u"越南字符 (Windows)"},
    {1361, u"Johab", u"朝鲜语 (Johab)"},
    {10000, u"macintosh", u"西欧字符 (Mac)"},
    {10001, u"x-mac-japanese", u"日语 (Mac)"},
    {10002, u"x-mac-chinesetrad", u"繁体中文 (Mac)"},
    {10003, u"x-mac-korean", u"朝鲜语 (Mac)"},
    {10004, u"x-mac-arabic", u"阿拉伯字符 (Mac)"},
    {10005, u"x-mac-hebrew", u"希伯来字符 (Mac)"},
    {10006, u"x-mac-greek", u"希腊字符 (Mac)"},
    {10007, u"x-mac-cyrillic", u"西里尔字符 (Mac)"},
    {10008, u"x-mac-chinesesimp", u"简体中文 (Mac)"},
    {10010, u"x-mac-romanian", u"罗马尼亚语 (Mac)"},
    {10017, u"x-mac-ukrainian", u"乌克兰语 (Mac)"},
    {10021, u"x-mac-thai", u"泰语 (Mac)"},
    {10029, u"x-mac-ce", u"中欧字符 (Mac)"},
    {10079, u"x-mac-icelandic", u"冰岛语 (Mac)"},
    {10081, u"x-mac-turkish", u"土耳其字符 (Mac)"},
    {10082, u"x-mac-croatian", u"克罗地亚语 (Mac)"},
    {20000, u"x-Chinese-CNS", u"繁体中文 (CNS)"},
    {20001, u"x-cp20001", u"TCA 台湾"},
    {20002, u"x-Chinese-Eten", u"繁体中文 (Eten)"},
    {20003, u"x-cp20003", u"IBM5550 台湾"},
    {20004, u"x-cp20004", u"TeleText 台湾"},
    {20005, u"x-cp20005", u"Wang 台湾"},
    {20105, u"x-IA5", u"西欧字符 (IA5)"},
    {20106, u"x-IA5-German", u"德语 (IA5)"},
    {20107, u"x-IA5-Swedish", u"瑞典语 (IA5)"},
    {20108, u"x-IA5-Norwegian", u"挪威语 (IA5)"},
    {20127, u"us-ascii", u"US-ASCII"},
    {20261, u"x-cp20261", u"T.61"},
    {20269, u"x-cp20269", u"ISO-6937"},
    {20273, u"IBM273", u"IBM EBCDIC（德国）"},
    {20277, u"IBM277", u"IBM EBCDIC（丹麦 - 挪威）"},
    {20278, u"IBM278", u"IBM EBCDIC（芬兰 - 瑞典）"},
    {20280, u"IBM280", u"IBM EBCDIC（意大利）"},
    {20284, u"IBM284", u"IBM EBCDIC（西班牙）"},
    {20285, u"IBM285", u"IBM EBCDIC（英国）"},
    {20290, u"IBM290", u"IBM EBCDIC（日语片假名）"},
    {20297, u"IBM297", u"IBM EBCDIC（法国）"},
    {20420, u"IBM420", u"IBM EBCDIC（阿拉伯语）"},
    {20423, u"IBM423", u"IBM EBCDIC（希腊语）"},
    {20424, u"IBM424", u"IBM EBCDIC（希伯来语）"},
    {20833, u"x-EBCDIC-KoreanExtended", u"IBM EBCDIC（朝鲜语扩展）"},
    {20838, u"IBM-Thai", u"IBM EBCDIC（泰语）"},
    {20866, u"koi8-r", u"西里尔字符 (KOI8-R)"},
    {20871, u"IBM871", u"IBM EBCDIC（冰岛语）"},
    {20880, u"IBM880", u"IBM EBCDIC（西里尔俄语）"},
    {20905, u"IBM905", u"IBM EBCDIC（土耳其语）"},
    {20924, u"IBM00924", u"IBM 拉丁语 1"},
    {20932, u"EUC-JP", u"日语 (JIS 0208-1990 和 0212-1990)"},
    {20936, u"x-cp20936", u"简体中文 (GB2312-80)"},
    {20949, u"x-cp20949", u"朝鲜语 Wansung"},
    {21025, u"cp1025", u"IBM EBCDIC（西里尔塞尔维亚 - 保加利亚语）"},
    {21866, u"koi8-u", u"西里尔字符 (KOI8-U)"},
    {28591, u"iso-8859-1", u"西欧字符 (ISO)"},
    {28592, u"iso-8859-2", u"中欧字符 (ISO)"},
    {28593, u"iso-8859-3", u"拉丁语 3 (ISO)"},
    {28594, u"iso-8859-4", u"波罗的海字符 (ISO)"},
    {28595, u"iso-8859-5", u"西里尔字符 (ISO)"},
    {28596, u"iso-8859-6", u"阿拉伯字符 (ISO)"},
    {28597, u"iso-8859-7", u"希腊字符 (ISO)"},
    {28598, u"iso-8859-8", u"希伯来字符 (ISO-Visual)"},
    {28599, u"iso-8859-9", u"土耳其字符 (ISO)"},
    {28603, u"iso-8859-13", u"爱沙尼亚语 (ISO)"},
    {28605, u"iso-8859-15", u"拉丁语 9 (ISO)"},
    {29001, u"x-Europa", u"欧罗巴"},
    {38598, u"iso-8859-8-i", u"希伯来字符 (ISO-Logical)"},
    {50220, u"iso-2022-jp", u"日语 (JIS)"},
    {50221, u"csISO2022JP", u"日语（JIS- 允许 1 字节假名）"},
    {50222, u"iso-2022-jp", u"日语（JIS- 允许 1 字节假名 - SO/SI）"},
    {50225, u"iso-2022-kr", u"朝鲜语 (ISO)"},
    {50227, u"x-cp50227", u"简体中文 (ISO-2022)"},
    {51932, u"euc-jp", u"日语 (EUC)"},
    {51936, u"EUC-CN", u"简体中文 (EUC)"},
    {51949, u"euc-kr", u"朝鲜语 (EUC)"},
    {52936, u"hz-gb-2312", u"简体中文 (HZ)"},
    {54936, u"GB18030", u"简体中文 (GB18030)"},
    {57002, u"x-iscii-de", u"ISCII 梵文"},
    {57003, u"x-iscii-be", u"ISCII 孟加拉语"},
    {57004, u"x-iscii-ta", u"ISCII 泰米尔语"},
    {57005, u"x-iscii-te", u"ISCII 泰卢固语"},
    {57006, u"x-iscii-as", u"ISCII 阿萨姆语"},
    {57007, u"x-iscii-or", u"ISCII 奥里雅语"},
    {57008, u"x-iscii-ka", u"ISCII 卡纳达语"},
    {57009, u"x-iscii-ma", u"ISCII 马拉雅拉姆语"},
    {57010, u"x-iscii-gu", u"ISCII 古吉拉特语"},
    {57011, u"x-iscii-pa", u"ISCII 旁遮普语"},
    {65000, u"utf-7", u"Unicode (UTF-7)"},
    {65001, u"utf-8", u"Unicode (UTF-8)"},
    {65005, u"utf-32", u"Unicode (UTF-32)"},
    {65006, u"utf-32BE", u"Unicode (UTF-32 Big-Endian)"},
}};

const std::array<RHtmlCodePage, TsHtmlCodePage::kRowCount>& Table() {
    static const std::array<RHtmlCodePage, TsHtmlCodePage::kRowCount> table = [] {
        std::array<RHtmlCodePage, TsHtmlCodePage::kRowCount> rows;
        std::ranges::transform(kCodePageRows, rows.begin(), [](const CodePageRow& row) {
            return RHtmlCodePage{row.CodePage, std::u16string(row.CharSet),
                                 std::u16string(row.ShowName)};
        });
        return rows;
    }();
    return table;
}

// glibc converter names. The Unicode forms are named with their byte order so that iconv
// neither adds nor eats a byte-order mark: that is SkipByteOrderMark's decision. Where glibc
// has no converter for the exact code page, a superset or the nearest variant stands in:
// Big5 for ETen (20002), IBM-1160 for the Thai EBCDIC page (20838, the same page plus the
// euro), visual ISO-8859-8 for the logical one (38598, same bytes), and ISO-2022-JP-2 for all
// three JIS pages (it reads the escape form of one-byte katakana; SO/SI is rewritten below).
struct IconvName {
    int32_t CodePage;
    const char* Name;
};

constexpr auto kIconvNames = std::to_array<IconvName>({
    {37, "IBM037"},           {437, "IBM437"},          {500, "IBM500"},
    {708, "ASMO-708"},        {737, "CP737"},           {775, "IBM775"},
    {850, "IBM850"},          {852, "IBM852"},          {855, "IBM855"},
    {857, "IBM857"},          {858, "IBM858"},          {860, "IBM860"},
    {861, "IBM861"},          {862, "IBM862"},          {863, "IBM863"},
    {864, "IBM864"},          {865, "IBM865"},          {866, "IBM866"},
    {869, "IBM869"},          {870, "IBM870"},          {874, "WINDOWS-874"},
    {875, "IBM875"},          {932, "CP932"},           {936, "CP936"},
    {949, "CP949"},           {950, "CP950"},           {1026, "IBM1026"},
    {1047, "IBM1047"},        {1140, "IBM1140"},        {1141, "IBM1141"},
    {1142, "IBM1142"},        {1143, "IBM1143"},        {1144, "IBM1144"},
    {1145, "IBM1145"},        {1146, "IBM1146"},        {1147, "IBM1147"},
    {1148, "IBM1148"},        {1149, "IBM1149"},        {1200, "UTF-16LE"},
    {1201, "UTF-16BE"},       {1250, "CP1250"},         {1251, "CP1251"},
    {1252, "CP1252"},         {1253, "CP1253"},         {1254, "CP1254"},
    {1255, "CP1255"},         {1256, "CP1256"},         {1257, "CP1257"},
    {1258, "CP1258"},         {1361, "JOHAB"},          {10000, "MACINTOSH"},
    {10007, "MAC-CYRILLIC"},  {10017, "MAC-UK"},        {10029, "MAC-CENTRALEUROPE"},
    {10079, "MAC-IS"},        {20002, "BIG5"},          {20106, "DIN_66003"},
    {20107, "SEN_850200_B"},  {20108, "NS_4551-1"},     {20127, "ASCII"},
    {20261, "T.61-8BIT"},     {20269, "ISO_6937"},      {20273, "IBM273"},
    {20277, "IBM277"},        {20278, "IBM278"},        {20280, "IBM280"},
    {20284, "IBM284"},        {20285, "IBM285"},        {20290, "IBM290"},
    {20297, "IBM297"},        {20420, "IBM420"},        {20423, "IBM423"},
    {20424, "IBM424"},        {20838, "IBM-1160"},      {20866, "KOI8-R"},
    {20871, "IBM871"},        {20880, "IBM880"},        {20905, "IBM905"},
    {20932, "EUC-JP"},        {20936, "GB2312"},        {20949, "EUC-KR"},
    {21025, "IBM1025"},       {21866, "KOI8-U"},        {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},    {28593, "ISO-8859-3"},    {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},    {28596, "ISO-8859-6"},    {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},    {28599, "ISO-8859-9"},    {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"},   {38598, "ISO-8859-8"},    {50220, "ISO-2022-JP-2"},
    {50221, "ISO-2022-JP-2"}, {50222, "ISO-2022-JP-2"}, {50225, "ISO-2022-KR"},
    {50227, "ISO-2022-CN"},   {51932, "EUC-JP"},        {51936, "EUC-CN"},
    {51949, "EUC-KR"},        {54936, "GB18030"},       {65000, "UTF-7"},
    {65005, "UTF-32LE"},      {65006, "UTF-32BE"},
});

constexpr const char* kTextEncoding =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
constexpr char16_t kReplacement = 0xFFFD;

class IconvConverter {
public:
    explicit IconvConverter(const char* fromName) : cd_(iconv_open(kTextEncoding, fromName)) {}
    IconvConverter(IconvConverter&& other) noexcept
        : cd_(std::exchange(other.cd_, NoConverter())) {}
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;
    IconvConverter& operator=(IconvConverter&&) = delete;
    ~IconvConverter() {
        if (Valid()) {
            iconv_close(cd_);
        }
    }

    bool Valid() const { return cd_ != NoConverter(); }
    iconv_t Get() const { return cd_; }

private:
    // iconv_open reports failure as (iconv_t)-1.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    static iconv_t NoConverter() { return reinterpret_cast<iconv_t>(-1); }

    iconv_t cd_;
};

struct LoadedConverter {
    const char* Name;
    IconvConverter Pin;
};

// The converters this machine can open, found once. Each keeps one handle open for the life
// of the process; it never converts anything (an iconv_t carries shift state and must not be
// shared between threads, so every decode opens its own), but while it is open glibc keeps the
// converter module loaded instead of unloading it whenever a decode closes its handle.
const std::unordered_map<int32_t, LoadedConverter>& LoadedConverters() {
    static const std::unordered_map<int32_t, LoadedConverter> loaded = [] {
        std::unordered_map<int32_t, LoadedConverter> converters;
        for (const auto& [codePage, name] : kIconvNames) {
            IconvConverter pin(name);
            if (pin.Valid()) {
                converters.emplace(codePage, LoadedConverter{name, std::move(pin)});
            }
        }
        return converters;
    }();
    return loaded;
}

const char* IconvNameOf(int32_t codePage) {
    const auto& loaded = LoadedConverters();
    const auto it = loaded.find(codePage);
    return it == loaded.end() ? nullptr : it->second.Name;
}

// An invalid unit of the Unicode forms is skipped whole; one byte would shift every
// following unit out of step.
size_t InvalidUnitSize(int32_t codePage) {
    switch (codePage) {
        case 1200:
        case 1201:
            return 2;
        case 65005:
        case 65006:
            return 4;
        default:
            return 1;
    }
}

bool IsIso2022Jp(int32_t codePage) {
    return codePage >= 50220 && codePage <= 50222;
}

// Length of an ISO-2022 designation of the G0 set starting at `pos`, 0 if there is none.
size_t G0DesignationLength(std::string_view bytes, size_t pos) {
    const auto at = [&](size_t i) { return pos + i < bytes.size() ? bytes[pos + i] : '\0'; };
    if (at(0) != '\x1B') {
        return 0;
    }
    if (at(1) == '(' && at(2) != '\0') {
        return 3;
    }
    if (at(1) == '$' && (at(2) == '@' || at(2) == 'A' || at(2) == 'B')) {
        return 3;
    }
    if (at(1) == '$' && at(2) == '(' && at(3) != '\0') {
        return 4;
    }
    return 0;
}

// ISO-2022-JP may switch to one-byte katakana with SO and back with SI; glibc's converter
// only knows the escape-sequence form, so SO becomes ESC ( I and SI restores the set that
// was designated before.
std::string ShiftOutToEscapes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 16);
    std::string_view lastG0 = "\x1B(B";
    bool shifted = false;
    for (size_t i = 0; i < bytes.size();) {
        if (const size_t len = G0DesignationLength(bytes, i); len > 0) {
            lastG0 = bytes.substr(i, len);
            shifted = false;
            out.append(lastG0);
            i += len;
            continue;
        }
        const char c = bytes[i++];
        if (c == '\x0E') {
            if (!shifted) {
                out.append("\x1B(I");
            }
            shifted = true;
        } else if (c == '\x0F') {
            if (shifted) {
                out.append(lastG0);
            }
            shifted = false;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::u16string DecodeWithIconv(iconv_t cd, std::string_view bytes, size_t invalidUnit) {
    std::u16string text;
    text.reserve(bytes.size());
    std::array<char16_t, 2048> chunk;
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    for (;;) {
        char* out = reinterpret_cast<char*>(chunk.data());
        size_t outLeft = sizeof(chunk);
        // With no input left, the call with null input writes any pending shift state out.
        const bool flushing = inLeft == 0;
        const size_t rc = flushing ? iconv(cd, nullptr, nullptr, &out, &outLeft)
                                   : iconv(cd, &in, &inLeft, &out, &outLeft);
        const int error = rc == static_cast<size_t>(-1) ? errno : 0;
        text.append(chunk.data(), (sizeof(chunk) - outLeft) / sizeof(char16_t));
        if (error == E2BIG) {
            continue;
        }
        if (flushing) {
            break;
        }
        if (error == EILSEQ) {
            text.push_back(kReplacement);
            const size_t skip = std::min(invalidUnit, inLeft);
            in += skip;
            inLeft -= skip;
        } else if (error != 0) {
            // EINVAL: the input ends inside a sequence.
            text.push_back(kReplacement);
            inLeft = 0;
        }
    }
    return text;
}

}  // namespace

void TsHtmlCodePage::InitHtmlCodePageList() {
    Table();
}

int32_t TsHtmlCodePage::GetCodePageByCharSet(std::u16string_view mCharSet) {
    const auto& rows = Table();
    const auto hit = std::find_if(rows.rbegin(), rows.rend(), [&](const RHtmlCodePage& row) {
        return SameTextAscii(row.CharSet, mCharSet);
    });
    return hit == rows.rend() ? kUtf8 : hit->CodePage;
}

const std::array<RHtmlCodePage, TsHtmlCodePage::kRowCount>& TsHtmlCodePage::Rows() {
    return Table();
}

bool HasCodePageDecoder(int32_t codePage) {
    return codePage == TsHtmlCodePage::kUtf8 || IconvNameOf(codePage) != nullptr;
}

std::u16string DecodeCodePage(int32_t codePage, std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    const char* name = codePage == TsHtmlCodePage::kUtf8 ? nullptr : IconvNameOf(codePage);
    if (name == nullptr) {
        return Utf8ToText(bytes);
    }
    const IconvConverter converter(name);
    if (!converter.Valid()) {
        return Utf8ToText(bytes);
    }
    if (IsIso2022Jp(codePage) && bytes.find('\x0E') != std::string_view::npos) {
        return DecodeWithIconv(converter.Get(), ShiftOutToEscapes(bytes), 1);
    }
    return DecodeWithIconv(converter.Get(), bytes, InvalidUnitSize(codePage));
}

std::string_view SkipByteOrderMark(int32_t codePage, std::string_view bytes) {
    std::string_view mark;
    switch (codePage) {
        case 65001:
            mark = "\xEF\xBB\xBF";
            break;
        case 1200:
            mark = "\xFF\xFE";
            break;
        case 1201:
            mark = "\xFE\xFF";
            break;
        case 65005:
            mark = std::string_view("\xFF\xFE\x00\x00", 4);
            break;
        case 65006:
            mark = std::string_view("\x00\x00\xFE\xFF", 4);
            break;
        case 54936:
            mark = "\x84\x31\x95\x33";
            break;
        default:
            break;
    }
    if (!mark.empty() && bytes.starts_with(mark)) {
        bytes.remove_prefix(mark.size());
    }
    return bytes;
}

}  // namespace mercaro
