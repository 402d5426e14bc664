#include "core/ut_CheckEmail.h"

#include <libpsl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/ut_Text.h"

namespace mercaro {

namespace {

// Endings that mark image and document file names on pages ("icon@2x.png").
constexpr std::u16string_view kFileEndings[] = {u"bmp", u"gif", u"jpg", u"jpeg",
                                                u"pdf", u"png", u"tif"};

// Country and generic endings accepted even where the public suffix list no longer has
// them (retired country codes among them).
constexpr std::u16string_view kKnownEndings[] = {
    u"ad",   u"ae",  u"af", u"ag", u"ai", u"al", u"am",   u"an", u"ao", u"aq",  u"ar",  u"as",
    u"at",   u"au",  u"aw", u"az", u"ba", u"bb", u"bd",   u"be", u"bf", u"bg",  u"bh",  u"biz",
    u"bi",   u"bj",  u"bm", u"bn", u"bo", u"br", u"bs",   u"bt", u"bv", u"bw",  u"by",  u"bz",
    u"ca",   u"cc",  u"cf", u"cg", u"ch", u"ci", u"ck",   u"cl", u"cm", u"cn",  u"com", u"co",
    u"cq",   u"cr",  u"cu", u"cv", u"cx", u"cy", u"cz",   u"de", u"dj", u"dk",  u"dm",  u"do",
    u"dz",   u"ec",  u"ee", u"eg", u"eh", u"es", u"et",   u"ev", u"fi", u"fj",  u"fk",  u"fm",
    u"fo",   u"fr",  u"ga", u"gb", u"gd", u"ge", u"gf",   u"gh", u"gi", u"gl",  u"gm",  u"gn",
    u"gp",   u"gr",  u"gt", u"gu", u"gw", u"gy", u"hk",   u"hm", u"hn", u"hr",  u"ht",  u"hu",
    u"id",   u"ie",  u"il", u"in", u"io", u"iq", u"ir",   u"is", u"it", u"jm",  u"jo",  u"jp",
    u"ke",   u"kg",  u"kh", u"ki", u"km", u"kn", u"kp",   u"kr", u"kw", u"ky",  u"kz",  u"la",
    u"lb",   u"lc",  u"li", u"lk", u"lr", u"ls", u"lt",   u"lu", u"lv", u"ly",  u"ma",  u"mc",
    u"md",   u"mg",  u"mh", u"ml", u"mm", u"mn", u"mobi", u"mo", u"mp", u"mq",  u"mr",  u"ms",
    u"mt",   u"mv",  u"mw", u"mx", u"my", u"mz", u"name", u"na", u"nc", u"net", u"ne",  u"nf",
    u"ng",   u"ni",  u"nl", u"no", u"np", u"nr", u"nt",   u"nu", u"nz", u"om",  u"org", u"pa",
    u"pe",   u"pf",  u"pg", u"ph", u"pk", u"pl", u"pm",   u"pn", u"pr", u"pt",  u"pw",  u"py",
    u"qa",   u"re",  u"ro", u"ru", u"rw", u"sa", u"sb",   u"sc", u"sd", u"se",  u"sg",  u"sh",
    u"si",   u"sj",  u"sk", u"sl", u"sm", u"sn", u"so",   u"sr", u"st", u"su",  u"sy",  u"sz",
    u"tc",   u"td",  u"tf", u"tg", u"th", u"tj", u"tk",   u"tm", u"tn", u"to",  u"tp",  u"tr",
    u"tt",   u"tv",  u"tw", u"tz", u"ua", u"ug", u"uk",   u"us", u"uy", u"va",  u"vc",  u"ve",
    u"vg",   u"vn",  u"vu", u"wf", u"ws", u"ye", u"yu",   u"za", u"zm", u"zr",  u"zw",  u"公司",
    u"网络", u"中国"};

constexpr bool IsAsciiAlnum(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

constexpr bool IsLabelChar(char16_t c) {
    return IsAsciiAlnum(c) || c == u'_' || c == u'-';
}

constexpr bool IsLocalChar(char16_t c) {
    return IsLabelChar(c) || c == u'.';
}

bool AllOf(std::u16string_view text, bool (*pred)(char16_t)) {
    return std::all_of(text.begin(), text.end(), pred);
}

bool Contains(const auto& list, std::u16string_view item) {
    return std::find(std::begin(list), std::end(list), item) != std::end(list);
}

// Every harvested address is looked up here, so the list is searched sorted.
bool IsKnownEnding(std::u16string_view ending) {
    static const auto sorted = [] {
        std::array<std::u16string_view, std::size(kKnownEndings)> list{};
        std::copy(std::begin(kKnownEndings), std::end(kKnownEndings), list.begin());
        std::sort(list.begin(), list.end());
        return list;
    }();
    return std::binary_search(sorted.begin(), sorted.end(), ending);
}

bool IsTopLevelDomain(std::u16string_view ending) {
    if (IsKnownEnding(ending)) {
        return true;
    }
    // A page repeats the same few endings; each thread remembers the answers it got.
    struct THash {
        using is_transparent = void;
        size_t operator()(std::u16string_view text) const {
            return std::hash<std::u16string_view>{}(text);
        }
    };
    thread_local std::unordered_map<std::u16string, bool, THash, std::equal_to<>> answers;
    if (const auto it = answers.find(ending); it != answers.end()) {
        return it->second;
    }
    const psl_ctx_t* psl = psl_builtin();
    if (psl == nullptr) {
        return false;
    }
    // Without NO_STAR_RULE every unknown ending counts as a suffix through the implicit "*".
    const bool known = psl_is_public_suffix2(psl, TextToUtf8(ending).c_str(),
                                             PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) != 0;
    if (answers.size() >= 4096) {
        answers.clear();
    }
    answers.emplace(ending, known);
    return known;
}

// The domain's labels are checked here; returns its lower-cased last label, or empty.
std::u16string DomainEnding(std::u16string_view domain) {
    const size_t lastDot = domain.rfind(u'.');
    if (lastDot == std::u16string_view::npos) {
        return {};
    }
    std::u16string_view rest = domain.substr(0, lastDot);
    for (;;) {
        const size_t dot = rest.find(u'.');
        const std::u16string_view label = rest.substr(0, dot);
        if (label.empty() || !AllOf(label, IsLabelChar)) {
            return {};
        }
        if (dot == std::u16string_view::npos) {
            break;
        }
        rest.remove_prefix(dot + 1);
    }
    std::u16string ending = AsciiLowerCase(domain.substr(lastDot + 1));
    if (ending.empty()) {
        return {};
    }
    if (!AllOf(ending, IsLabelChar) && !IsKnownEnding(ending)) {
        return {};
    }
    return ending;
}

// Whether an address with this lower-cased last label is kept.
bool IsAcceptedEnding(std::u16string_view ending) {
    return !ending.empty() && !Contains(kFileEndings, ending) && IsTopLevelDomain(ending);
}

// A page holds thousands of addresses with a handful of endings: each thread remembers the
// verdict for short ASCII endings, keyed by the ending packed into an integer.
class TEndingVerdicts {
public:
    // The verdict when the domain's last label is 1..8 ASCII label characters; the labels
    // before it are checked by the caller.
    static std::optional<bool> Lookup(std::u16string_view domain) {
        const size_t lastDot = domain.rfind(u'.');
        if (lastDot == std::u16string_view::npos) {
            return std::nullopt;
        }
        const std::u16string_view ending = domain.substr(lastDot + 1);
        if (ending.empty() || ending.size() > 8) {
            return std::nullopt;
        }
        uint64_t key = 0;
        for (const char16_t c : ending) {
            if (!IsLabelChar(c)) {
                return std::nullopt;
            }
            key = (key << 8) | AsciiLower(c);
        }
        thread_local std::array<TEntry, 64> cache{};
        TEntry& entry = cache[(key * 0x9E3779B97F4A7C15ULL) >> 58];
        if (entry.Key != key) {
            entry = {key, IsAcceptedEnding(AsciiLowerCase(ending))};
        }
        return entry.Accepted;
    }

private:
    struct TEntry {
        uint64_t Key = 0;  // 0 is no ending: an ending has at least one character
        bool Accepted = false;
    };
};

// Every label before the last one is a run of label characters.
bool LeadingLabelsSound(std::u16string_view domain) {
    const size_t lastDot = domain.rfind(u'.');
    std::u16string_view rest = domain.substr(0, lastDot);
    for (;;) {
        const size_t dot = rest.find(u'.');
        const std::u16string_view label = rest.substr(0, dot);
        if (label.empty() || !AllOf(label, IsLabelChar)) {
            return false;
        }
        if (dot == std::u16string_view::npos) {
            return true;
        }
        rest.remove_prefix(dot + 1);
    }
}

}  // namespace

std::u16string_view AcceptedEmail(std::u16string_view Candidate) {
    const std::u16string_view address = TrimText(Candidate);
    const size_t at = address.find(u'@');
    if (at == std::u16string_view::npos || at == 0) {
        return {};
    }
    const std::u16string_view local = address.substr(0, at);
    const std::u16string_view domain = address.substr(at + 1);
    if (!AllOf(local, IsLocalChar)) {
        return {};
    }

    if (const auto verdict = TEndingVerdicts::Lookup(domain)) {
        return *verdict && LeadingLabelsSound(domain) ? address : std::u16string_view();
    }
    return IsAcceptedEnding(DomainEnding(domain)) ? address : std::u16string_view();
}

std::u16string CheckEmail(std::u16string_view Candidate) {
    return std::u16string(AcceptedEmail(Candidate));
}

}  // namespace mercaro
