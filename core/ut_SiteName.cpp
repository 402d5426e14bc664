#include "core/ut_SiteName.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/ut_Text.h"

namespace mercaro {

namespace {

using nlohmann::json;

constexpr size_t kMaxNameLength = 200;

// The references a name is written with; any other stays as it stands.
constexpr std::array<std::pair<std::u16string_view, char16_t>, 7> kNamedReferences{{
    {u"amp", u'&'},
    {u"lt", u'<'},
    {u"gt", u'>'},
    {u"quot", u'"'},
    {u"apos", u'\''},
    {u"nbsp", u' '},
    {u"ndash", u'\u2013'},
}};

bool IsBlank(char16_t C) {
    return C <= u' ' || C == u'\u00A0' || C == u'\u3000';
}

std::optional<char32_t> NumericReference(std::u16string_view Digits) {
    const bool hex = !Digits.empty() && (Digits[0] == u'x' || Digits[0] == u'X');
    const std::string ascii = TextToUtf8(hex ? Digits.substr(1) : Digits);
    uint32_t value = 0;
    const auto [end, error] =
        std::from_chars(ascii.data(), ascii.data() + ascii.size(), value, hex ? 16 : 10);
    if (ascii.empty() || error != std::errc() || end != ascii.data() + ascii.size() || value == 0 ||
        value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return static_cast<char32_t>(value);
}

void AppendCodePoint(std::u16string& Out, char32_t C) {
    if (C < 0x10000) {
        Out.push_back(static_cast<char16_t>(C));
        return;
    }
    const char32_t v = C - 0x10000;
    Out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
    Out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
}

// Character references decoded, blanks folded into one, the ends trimmed.
std::u16string CleanName(std::u16string_view Text) {
    std::u16string decoded;
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == u'&') {
            const size_t semi = Text.find(u';', i + 1);
            if (semi != std::u16string_view::npos && semi - i <= 10) {
                const std::u16string_view name = Text.substr(i + 1, semi - i - 1);
                std::optional<char32_t> c;
                if (!name.empty() && name[0] == u'#') {
                    c = NumericReference(name.substr(1));
                } else {
                    for (const auto& [entity, character] : kNamedReferences) {
                        if (name == entity) {
                            c = character;
                        }
                    }
                }
                if (c) {
                    AppendCodePoint(decoded, *c);
                    i = semi;
                    continue;
                }
            }
        }
        decoded.push_back(Text[i]);
    }
    std::u16string folded;
    for (const char16_t c : decoded) {
        if (!IsBlank(c)) {
            folded.push_back(c);
        } else if (!folded.empty() && folded.back() != u' ') {
            folded.push_back(u' ');
        }
    }
    while (!folded.empty() && folded.back() == u' ') {
        folded.pop_back();
    }
    return folded.size() > kMaxNameLength ? std::u16string() : folded;
}

// Where an element's start tag named Name (lower case) begins at or after From in Lower,
// the page in ASCII lower case; npos when there is none.
size_t FindTag(std::u16string_view Lower, std::u16string_view Name, size_t From) {
    const std::u16string open = u"<" + std::u16string(Name);
    for (size_t at = Lower.find(open, From); at != std::u16string_view::npos;
         at = Lower.find(open, at + 1)) {
        const size_t after = at + open.size();
        if (after < Lower.size() &&
            (IsBlank(Lower[after]) || Lower[after] == u'>' || Lower[after] == u'/')) {
            return at;
        }
    }
    return std::u16string_view::npos;
}

// The value of attribute Name (lower case) in a start tag, as written; nothing when the tag
// has no such attribute.
std::optional<std::u16string_view> Attribute(std::u16string_view Tag, std::u16string_view Name) {
    size_t i = Tag.find_first_of(u" \t\r\n/");
    while (i != std::u16string_view::npos && i < Tag.size()) {
        while (i < Tag.size() && (IsBlank(Tag[i]) || Tag[i] == u'/')) {
            ++i;
        }
        const size_t nameStart = i;
        while (i < Tag.size() && !IsBlank(Tag[i]) && Tag[i] != u'=' && Tag[i] != u'>') {
            ++i;
        }
        if (i == nameStart) {
            break;
        }
        const std::u16string name = AsciiLowerCase(Tag.substr(nameStart, i - nameStart));
        while (i < Tag.size() && IsBlank(Tag[i])) {
            ++i;
        }
        std::u16string_view value;
        if (i < Tag.size() && Tag[i] == u'=') {
            ++i;
            while (i < Tag.size() && IsBlank(Tag[i])) {
                ++i;
            }
            if (i < Tag.size() && (Tag[i] == u'"' || Tag[i] == u'\'')) {
                const size_t close = Tag.find(Tag[i], i + 1);
                const size_t end = close == std::u16string_view::npos ? Tag.size() : close;
                value = Tag.substr(i + 1, end - i - 1);
                i = end + 1;
            } else {
                const size_t start = i;
                while (i < Tag.size() && !IsBlank(Tag[i]) && Tag[i] != u'>') {
                    ++i;
                }
                value = Tag.substr(start, i - start);
            }
        }
        if (name == Name) {
            return value;
        }
    }
    return std::nullopt;
}

// The start tag at At, up to and with its ">".
std::u16string_view StartTag(std::u16string_view Page, size_t At) {
    const size_t close = Page.find(u'>', At);
    return Page.substr(At, close == std::u16string_view::npos ? Page.size() - At : close - At + 1);
}

std::u16string OpenGraphSiteName(std::u16string_view Page, std::u16string_view Lower) {
    for (size_t at = FindTag(Lower, u"meta", 0); at != std::u16string_view::npos;
         at = FindTag(Lower, u"meta", at + 1)) {
        const std::u16string_view tag = StartTag(Page, at);
        const std::optional<std::u16string_view> property = Attribute(tag, u"property");
        const std::optional<std::u16string_view> name = Attribute(tag, u"name");
        const bool siteName = (property && AsciiLowerCase(*property) == u"og:site_name") ||
                              (name && AsciiLowerCase(*name) == u"og:site_name");
        if (const std::optional<std::u16string_view> content = Attribute(tag, u"content");
            siteName && content) {
            if (std::u16string cleaned = CleanName(*content); !cleaned.empty()) {
                return cleaned;
            }
        }
    }
    return {};
}

bool IsCompanyType(const std::string& Type) {
    static constexpr std::array<std::string_view, 8> kTypes = {
        "organization", "localbusiness",       "corporation", "onlinebusiness",
        "store",        "professionalservice", "ngo",         "manufacturer"};
    std::string_view type = Type;
    // "https://schema.org/Organization" names the same type.
    if (const size_t slash = type.rfind('/'); slash != std::string_view::npos) {
        type = type.substr(slash + 1);
    }
    const std::string lower = AsciiLowerCase(type);
    return std::find(kTypes.begin(), kTypes.end(), lower) != kTypes.end();
}

bool HasCompanyType(const json& Node) {
    const auto type = Node.find("@type");
    if (type == Node.end()) {
        return false;
    }
    if (type->is_string()) {
        return IsCompanyType(type->get<std::string>());
    }
    if (type->is_array()) {
        for (const json& each : *type) {
            if (each.is_string() && IsCompanyType(each.get<std::string>())) {
                return true;
            }
        }
    }
    return false;
}

std::u16string CompanyNameIn(const json& Node, int Depth) {
    if (Depth > 4) {
        return {};
    }
    if (Node.is_array()) {
        for (const json& each : Node) {
            if (std::u16string name = CompanyNameIn(each, Depth + 1); !name.empty()) {
                return name;
            }
        }
        return {};
    }
    if (!Node.is_object()) {
        return {};
    }
    if (HasCompanyType(Node)) {
        const auto name = Node.find("name");
        if (name != Node.end() && name->is_string()) {
            if (std::u16string cleaned = CleanName(Utf8ToText(name->get<std::string>()));
                !cleaned.empty()) {
                return cleaned;
            }
        }
    }
    const auto graph = Node.find("@graph");
    return graph != Node.end() ? CompanyNameIn(*graph, Depth + 1) : std::u16string();
}

std::u16string JsonLdCompanyName(std::u16string_view Page, std::u16string_view Lower) {
    for (size_t at = FindTag(Lower, u"script", 0); at != std::u16string_view::npos;
         at = FindTag(Lower, u"script", at + 1)) {
        const std::u16string_view tag = StartTag(Page, at);
        const std::optional<std::u16string_view> type = Attribute(tag, u"type");
        const size_t bodyStart = at + tag.size();
        const size_t bodyEnd = Lower.find(u"</script", bodyStart);
        if (!type || AsciiLowerCase(TrimText(*type)) != u"application/ld+json" ||
            bodyEnd == std::u16string_view::npos) {
            continue;
        }
        const json script =
            json::parse(TextToUtf8(Page.substr(bodyStart, bodyEnd - bodyStart)), nullptr, false);
        if (std::u16string name = CompanyNameIn(script, 0); !name.empty()) {
            return name;
        }
    }
    return {};
}

std::u16string TitleText(std::u16string_view Page, std::u16string_view Lower) {
    const size_t at = FindTag(Lower, u"title", 0);
    if (at == std::u16string_view::npos) {
        return {};
    }
    const size_t start = at + StartTag(Page, at).size();
    const size_t end = Lower.find(u"</title", start);
    return end == std::u16string_view::npos ? std::u16string()
                                            : std::u16string(Page.substr(start, end - start));
}

bool IsPageWord(std::u16string_view Piece) {
    static constexpr std::array<std::u16string_view, 10> kPageWords = {
        u"home", u"homepage", u"home page", u"welcome",  u"index",
        u"首页", u"主页",     u"官网",      u"官方网站", u"欢迎光临"};
    const std::u16string lower = AsciiLowerCase(Piece);
    return std::find(kPageWords.begin(), kPageWords.end(), lower) != kPageWords.end();
}

}  // namespace

std::u16string SiteNameOfTitle(std::u16string_view Title) {
    static constexpr std::array<std::u16string_view, 6> kSeparators = {
        u" | ", u" - ", u" \u2013 ", u" \u2014 ", u"\uFF5C", u"_"};
    // Blanks at the ends let a separator there cut as one inside does.
    const std::u16string title = u" " + CleanName(Title) + u" ";
    std::u16string_view rest = title;
    while (!rest.empty()) {
        size_t cut = std::u16string_view::npos;
        size_t width = 0;
        for (const std::u16string_view separator : kSeparators) {
            const size_t at = rest.find(separator);
            if (at < cut) {
                cut = at;
                width = separator.size();
            }
        }
        const std::u16string_view piece = TrimText(rest.substr(0, cut));
        if (!piece.empty() && !IsPageWord(piece)) {
            return std::u16string(piece);
        }
        rest = cut == std::u16string_view::npos ? std::u16string_view() : rest.substr(cut + width);
    }
    return {};
}

std::u16string SiteNameOf(std::u16string_view HomePage) {
    const std::u16string_view page = HomePage.substr(0, kSiteNameReadLimit);
    const std::u16string lower = AsciiLowerCase(page);
    if (std::u16string name = OpenGraphSiteName(page, lower); !name.empty()) {
        return name;
    }
    if (std::u16string name = JsonLdCompanyName(page, lower); !name.empty()) {
        return name;
    }
    return SiteNameOfTitle(TitleText(page, lower));
}

}  // namespace mercaro
