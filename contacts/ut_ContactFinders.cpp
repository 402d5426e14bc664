#include "contacts/ut_ContactFinders.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <utility>

#include "contacts/ut_ContactLinks.h"
#include "contacts/ut_PhoneNumbers.h"
#include "core/ut_Text.h"

namespace mercaro::contacts {

namespace {

using TJson = nlohmann::ordered_json;

// Microdata items held open at once, and JSON-LD nesting read; deeper ones are not contacts.
constexpr size_t kMostOpenItems = 16;
constexpr int kMostJsonDepth = 24;

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

void AppendUtf8(std::string& Out, char32_t Code) {
    if (Code < 0x80) {
        Out += static_cast<char>(Code);
    } else if (Code < 0x800) {
        Out += static_cast<char>(0xC0 | (Code >> 6));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
        Out += static_cast<char>(0xE0 | (Code >> 12));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else if (Code < 0x110000) {
        Out += static_cast<char>(0xF0 | (Code >> 18));
        Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    }
}

// The character a named or numeric entity at Text[0] ("&amp;", "&#43;") stands for, and its
// length; nothing for a lone "&".
std::optional<std::pair<char32_t, size_t>> ReadEntity(std::string_view Text) {
    const size_t semicolon = Text.find(';');
    if (semicolon == std::string_view::npos || semicolon < 2 || semicolon > 10) {
        return std::nullopt;
    }
    const std::string_view name = Text.substr(1, semicolon - 1);
    if (name[0] == '#') {
        const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        char32_t code = 0;
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty()) {
            return std::nullopt;
        }
        for (const char c : digits) {
            const int value = (c >= '0' && c <= '9')          ? c - '0'
                              : hex && (c >= 'a' && c <= 'f') ? c - 'a' + 10
                              : hex && (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                              : -1;
            if (value < 0 || code > 0x10FFFF) {
                return std::nullopt;
            }
            code = code * (hex ? 16U : 10U) + static_cast<char32_t>(value);
        }
        return std::pair{code, semicolon + 1};
    }
    static constexpr std::array<std::pair<std::string_view, char32_t>, 8> kNamed{{
        {"amp", U'&'},
        {"lt", U'<'},
        {"gt", U'>'},
        {"quot", U'"'},
        {"apos", U'\''},
        {"nbsp", U' '},
        {"plus", U'+'},
        {"ndash", U'-'},
    }};
    const auto found =
        std::ranges::find_if(kNamed, [&](const auto& Entry) { return Entry.first == name; });
    if (found == kNamed.end()) {
        return std::nullopt;
    }
    return std::pair{found->second, semicolon + 1};
}

// Blanks, dashes and full-width characters a page writes numbers with, as the plain ones.
std::optional<char32_t> PlainForm(char32_t Code) {
    if (Code == 0xA0 || Code == 0x2007 || Code == 0x2009 || Code == 0x202F || Code == 0x3000) {
        return U' ';
    }
    if (Code >= 0x2010 && Code <= 0x2015) {
        return U'-';
    }
    if (Code >= 0xFF01 && Code <= 0xFF5E) {
        return Code - 0xFEE0;  // the full-width forms of ASCII: "０２１－５５５５", "："
    }
    return std::nullopt;
}

// The code point of the UTF-8 sequence at Text[0] and its length (a stray byte stands alone).
std::pair<char32_t, size_t> ReadUtf8(std::string_view Text) {
    const auto lead = static_cast<unsigned char>(Text[0]);
    const size_t size = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (size == 1 || Text.size() < size) {
        return {lead, 1};
    }
    char32_t code = lead & (0x7FU >> size);
    for (size_t i = 1; i < size; ++i) {
        code = (code << 6) | (static_cast<unsigned char>(Text[i]) & 0x3FU);
    }
    return {code, size};
}

// Text of the page with its entities decoded, runs of blanks as one, and the blanks, dashes
// and digits of PlainForm written plainly, appended to Out.
void AppendDecoded(std::string& Out, std::string_view Text) {
    size_t i = 0;
    while (i < Text.size()) {
        // Plain ASCII goes over as it stands, a run at a time.
        size_t plain = i;
        while (plain < Text.size() && Text[plain] != '&' && !IsBlank(Text[plain]) &&
               static_cast<unsigned char>(Text[plain]) < 0x80) {
            ++plain;
        }
        Out.append(Text.substr(i, plain - i));
        i = plain;
        if (i == Text.size()) {
            break;
        }
        char32_t code = static_cast<unsigned char>(Text[i]);
        size_t size = 1;
        if (Text[i] == '&') {
            if (const auto entity = ReadEntity(Text.substr(i))) {
                std::tie(code, size) = *entity;
            }
        } else if (code >= 0x80) {
            std::tie(code, size) = ReadUtf8(Text.substr(i));
        }
        i += size;
        code = PlainForm(code).value_or(code);
        if (code < 0x80 && IsBlank(static_cast<char>(code))) {
            if (!Out.empty() && Out.back() != ' ' && Out.back() != '\n') {
                Out += ' ';
            }
            continue;
        }
        AppendUtf8(Out, code);
    }
}

std::string Decoded(std::string_view Text) {
    std::string out;
    AppendDecoded(out, Text);
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

bool IsBlockTag(std::string_view Name) {
    static constexpr std::array<std::string_view, 34> kBlocks{
        "p",       "div",     "br",     "li",         "ul",  "ol",     "tr",   "td",     "th",
        "table",   "h1",      "h2",     "h3",         "h4",  "h5",     "h6",   "header", "footer",
        "section", "article", "nav",    "address",    "dt",  "dd",     "dl",   "hr",     "form",
        "aside",   "main",    "figure", "blockquote", "pre", "option", "title"};
    return std::ranges::find(kBlocks, Name) != kBlocks.end();
}

bool IsVoidTag(std::string_view Name) {
    static constexpr std::array<std::string_view, 8> kVoid{"meta",  "link", "img",    "br",
                                                           "input", "hr",   "source", "area"};
    return std::ranges::find(kVoid, Name) != kVoid.end();
}

bool StartsWithNoCase(std::string_view Text, std::string_view Prefix) {
    return Text.size() >= Prefix.size() && AsciiLowerCase(Text.substr(0, Prefix.size())) == Prefix;
}

// Where the end tag "</Name" (any letter case) starts from From on; npos when it never does.
size_t FindEndTag(std::string_view Text, std::string_view Name, size_t From) {
    for (size_t i = Text.find("</", From); i != std::string_view::npos;
         i = Text.find("</", i + 2)) {
        const std::string_view name = Text.substr(i + 2, Name.size());
        if (name.size() == Name.size() && std::ranges::equal(name, Name, [](char A, char B) {
                return (IsAsciiLetter(A) ? static_cast<char>(A | 0x20) : A) == B;
            })) {
            return i;
        }
    }
    return std::string_view::npos;
}

struct RAttribute {
    std::string Name;  // lower case
    std::string Value;
};

struct RTag {
    std::string Name;  // lower case
    bool End = false;
    std::vector<RAttribute> Attributes;
    size_t Size = 0;  // from "<" to after ">"

    [[nodiscard]] const std::string* Attribute(std::string_view Key) const {
        const auto found = std::ranges::find_if(
            Attributes, [&](const RAttribute& Attribute) { return Attribute.Name == Key; });
        return found == Attributes.end() ? nullptr : &found->Value;
    }
};

// The tag at Html[0] == '<'; nothing when the "<" opens no tag.
std::optional<RTag> ReadTag(std::string_view Html) {
    RTag tag;
    size_t i = 1;
    if (i < Html.size() && Html[i] == '/') {
        tag.End = true;
        ++i;
    }
    const size_t nameStart = i;
    while (i < Html.size() &&
           (IsAsciiLetter(Html[i]) || (i > nameStart && Html[i] >= '0' && Html[i] <= '9'))) {
        ++i;
    }
    if (i == nameStart) {
        return std::nullopt;
    }
    tag.Name = AsciiLowerCase(Html.substr(nameStart, i - nameStart));
    while (i < Html.size() && Html[i] != '>') {
        if (IsBlank(Html[i]) || Html[i] == '/') {
            ++i;
            continue;
        }
        const size_t keyStart = i;
        while (i < Html.size() && !IsBlank(Html[i]) && Html[i] != '=' && Html[i] != '>' &&
               Html[i] != '/') {
            ++i;
        }
        RAttribute attribute{.Name = AsciiLowerCase(Html.substr(keyStart, i - keyStart)),
                             .Value = {}};
        while (i < Html.size() && IsBlank(Html[i])) {
            ++i;
        }
        if (i < Html.size() && Html[i] == '=') {
            ++i;
            while (i < Html.size() && IsBlank(Html[i])) {
                ++i;
            }
            const bool quoted = i < Html.size() && (Html[i] == '"' || Html[i] == '\'');
            const size_t valueStart = quoted ? i + 1 : i;
            const size_t valueEnd = std::min(
                quoted ? Html.find(Html[i], valueStart) : Html.find_first_of(" \t\r\n\f>", i),
                Html.size());
            i = quoted ? std::min(valueEnd + 1, Html.size()) : valueEnd;
            attribute.Value = Decoded(Html.substr(valueStart, valueEnd - valueStart));
        }
        if (!attribute.Name.empty() && tag.Attributes.size() < 64) {
            tag.Attributes.push_back(std::move(attribute));
        }
    }
    tag.Size = std::min(i + 1, Html.size());
    return tag;
}

// What one page holds for the finders, each part with its place in the page.
struct RPageParts {
    // The visible text, and where each piece of it starts in the page: (text, page) offsets.
    std::string Text;
    std::vector<std::pair<size_t, size_t>> Pieces;
    struct RLink {
        size_t PagePos = 0;
        size_t TextPos = 0;
        std::string Href;
    };
    std::vector<RLink> Links;
    // A schema.org property of the page (microdata or JSON-LD) with its value.
    struct RProperty {
        size_t PagePos = 0;
        std::string Name;
        std::string Value;
    };
    std::vector<RProperty> Properties;
    std::string Language;

    [[nodiscard]] size_t PagePosOf(size_t TextPos) const {
        const auto after = std::ranges::upper_bound(
            Pieces, TextPos, {},
            [](const std::pair<size_t, size_t>& Piece) { return Piece.first; });
        if (after == Pieces.begin()) {
            return 0;
        }
        const auto& piece = *std::prev(after);
        return piece.second + (TextPos - piece.first);
    }
};

// The schema.org name of a JSON-LD key or microdata property: "telephone" for
// "schema:telephone" and "https://schema.org/telephone" too.
std::string_view PropertyName(std::string_view Key) {
    const size_t cut = Key.find_last_of("/:#");
    return cut == std::string_view::npos ? Key : Key.substr(cut + 1);
}

bool IsContactProperty(std::string_view Name) {
    return Name == "telephone" || Name == "faxNumber" || Name == "email" || Name == "sameAs" ||
           Name == "addressCountry";
}

// False for a node that is not the company or one of its contact points: a person (the
// author of a review or an article), a piece of writing, a rating, a web page. The nodes it
// holds are read on their own (an article's publisher is the company again).
bool SpeaksForTheCompany(const TJson& Node) {
    static constexpr std::array<std::string_view, 18> kOthers{
        "Person",      "Review",  "Rating",         "AggregateRating", "Article",     "NewsArticle",
        "BlogPosting", "Comment", "Question",       "Answer",          "ImageObject", "VideoObject",
        "WebPage",     "WebSite", "BreadcrumbList", "ListItem",        "Product",     "JobPosting"};
    const auto found = Node.find("@type");
    if (found == Node.end()) {
        return true;
    }
    bool other = false;
    const auto judge = [&](const TJson& Type) {
        if (Type.is_string()) {
            const std::string type = Type.get<std::string>();
            other = other || std::ranges::find(kOthers, PropertyName(type)) != kOthers.end();
        }
    };
    if (found->is_array()) {
        std::ranges::for_each(*found, judge);
    } else {
        judge(*found);
    }
    return !other;
}

void WalkJson(const TJson& Node, size_t PagePos, int Depth, RPageParts& Parts) {
    if (Depth > kMostJsonDepth) {
        return;
    }
    if (Node.is_array()) {
        for (const TJson& item : Node) {
            WalkJson(item, PagePos, Depth + 1, Parts);
        }
        return;
    }
    if (!Node.is_object()) {
        return;
    }
    const bool company = SpeaksForTheCompany(Node);
    for (const auto& [key, value] : Node.items()) {
        const std::string_view name = PropertyName(key);
        if (company && IsContactProperty(name)) {
            const auto take = [&](const TJson& Item) {
                if (Item.is_string()) {
                    Parts.Properties.push_back({.PagePos = PagePos,
                                                .Name = std::string(name),
                                                .Value = Item.get<std::string>()});
                } else if (name == "addressCountry" && Item.is_object() && Item.contains("name") &&
                           Item["name"].is_string()) {
                    Parts.Properties.push_back({.PagePos = PagePos,
                                                .Name = std::string(name),
                                                .Value = Item["name"].get<std::string>()});
                }
            };
            if (value.is_array()) {
                std::ranges::for_each(value, take);
            } else {
                take(value);
            }
        }
        if (value.is_object() || value.is_array()) {
            WalkJson(value, PagePos, Depth + 1, Parts);
        }
    }
}

void ReadJsonLd(std::string_view Body, size_t PagePos, RPageParts& Parts) {
    // Some pages wrap the data in a comment or CDATA for old browsers.
    for (const std::string_view wrap : {"<!--", "//<![CDATA[", "<![CDATA["}) {
        const size_t start = Body.find_first_not_of(" \t\r\n");
        if (start != std::string_view::npos && Body.substr(start).starts_with(wrap)) {
            Body.remove_prefix(start + wrap.size());
        }
    }
    for (const std::string_view wrap : {"-->", "//]]>", "]]>"}) {
        const size_t end = Body.find_last_not_of(" \t\r\n");
        if (end != std::string_view::npos && Body.substr(0, end + 1).ends_with(wrap)) {
            Body = Body.substr(0, end + 1 - wrap.size());
        }
    }
    const TJson json = TJson::parse(Body, nullptr, false);
    if (!json.is_discarded()) {
        WalkJson(json, PagePos, 0, Parts);
    }
}

// The word an icon in front of a number stands for (class="fa fa-phone"), so that its
// number counts as labelled; empty for any other tag.
std::string_view IconLabel(const RTag& Tag) {
    if (Tag.Name != "i" && Tag.Name != "span" && Tag.Name != "svg" && Tag.Name != "img") {
        return {};
    }
    std::string hints;
    for (const std::string_view key : {"class", "aria-label", "title", "alt"}) {
        if (const std::string* value = Tag.Attribute(key)) {
            hints += AsciiLowerCase(*value);
            hints += ' ';
        }
    }
    if (hints.find("fax") != std::string::npos) {
        return " Fax ";
    }
    if (hints.find("whatsapp") != std::string::npos) {
        return " WhatsApp ";
    }
    if (hints.find("phone") != std::string::npos) {
        return " Tel ";
    }
    return {};
}

class TPageWalker {
public:
    explicit TPageWalker(std::string_view Html) : html_(Html) {}

    RPageParts Walk() {
        parts_.Text.reserve(html_.size() / 2);
        size_t i = 0;
        size_t textStart = 0;
        while (i < html_.size()) {
            const size_t lt = html_.find('<', i);
            if (lt == std::string_view::npos) {
                break;
            }
            i = lt;
            if (html_.substr(i).starts_with("<!--")) {
                AddText(textStart, i);
                const size_t end = html_.find("-->", i + 4);
                i = end == std::string_view::npos ? html_.size() : end + 3;
                textStart = i;
                continue;
            }
            if (i + 1 < html_.size() && (html_[i + 1] == '!' || html_[i + 1] == '?')) {
                AddText(textStart, i);
                i = std::min(html_.find('>', i), html_.size() - 1) + 1;
                textStart = i;
                continue;
            }
            std::optional<RTag> tag = ReadTag(html_.substr(i));
            if (!tag) {
                ++i;
                continue;
            }
            AddText(textStart, i);
            const size_t tagPos = i;
            i += tag->Size;
            if (!tag->End && (tag->Name == "script" || tag->Name == "style")) {
                const size_t close = FindEndTag(html_, tag->Name, i);
                const size_t bodyEnd = close == std::string_view::npos ? html_.size() : close;
                const std::string* type = tag->Attribute("type");
                if (tag->Name == "script" && type != nullptr &&
                    AsciiLowerCase(*type).find("ld+json") != std::string::npos) {
                    ReadJsonLd(html_.substr(i, bodyEnd - i), tagPos, parts_);
                }
                i = close == std::string_view::npos
                        ? html_.size()
                        : std::min(html_.find('>', close), html_.size() - 1) + 1;
            } else {
                HandleTag(*tag, tagPos);
            }
            textStart = i;
        }
        AddText(textStart, html_.size());
        return std::move(parts_);
    }

private:
    struct ROpenItem {
        std::string Property;
        std::string Tag;
        size_t TextStart = 0;
        size_t PagePos = 0;
        int Depth = 1;
    };

    void AddText(size_t Begin, size_t End) {
        if (End <= Begin) {
            return;
        }
        parts_.Pieces.emplace_back(parts_.Text.size(), Begin);
        AppendDecoded(parts_.Text, html_.substr(Begin, End - Begin));
    }

    void Break() {
        if (!parts_.Text.empty() && parts_.Text.back() != '\n') {
            if (parts_.Text.back() == ' ') {
                parts_.Text.back() = '\n';
            } else {
                parts_.Text += '\n';
            }
        }
    }

    void HandleTag(const RTag& Tag, size_t PagePos) {
        if (IsBlockTag(Tag.Name)) {
            Break();
        }
        if (Tag.End) {
            CloseItems(Tag.Name);
            return;
        }
        for (ROpenItem& item : open_) {
            item.Depth += item.Tag == Tag.Name ? 1 : 0;
        }
        if (Tag.Name == "html" && parts_.Language.empty()) {
            if (const std::string* lang = Tag.Attribute("lang")) {
                parts_.Language = *lang;
            }
        }
        const std::string* href = Tag.Attribute("href");
        if (href != nullptr && (Tag.Name == "a" || Tag.Name == "link" || Tag.Name == "area")) {
            parts_.Links.push_back(
                {.PagePos = PagePos, .TextPos = parts_.Text.size(), .Href = *href});
        }
        if (const std::string_view icon = IconLabel(Tag); !icon.empty()) {
            parts_.Pieces.emplace_back(parts_.Text.size(), PagePos);
            parts_.Text += icon;
        }
        if (const std::string* itemprop = Tag.Attribute("itemprop")) {
            OpenItems(Tag, *itemprop, href, PagePos);
        }
    }

    void OpenItems(const RTag& Tag, std::string_view ItemProp, const std::string* Href,
                   size_t PagePos) {
        size_t start = 0;
        while (start < ItemProp.size()) {
            const size_t end = std::min(ItemProp.find(' ', start), ItemProp.size());
            const std::string_view name = PropertyName(ItemProp.substr(start, end - start));
            start = end + 1;
            if (!IsContactProperty(name)) {
                continue;
            }
            const std::string* content = Tag.Attribute("content");
            if (content == nullptr) {
                content = Href;
            }
            if (content != nullptr) {
                parts_.Properties.push_back(
                    {.PagePos = PagePos, .Name = std::string(name), .Value = *content});
            } else if (!IsVoidTag(Tag.Name) && open_.size() < kMostOpenItems) {
                open_.push_back({.Property = std::string(name),
                                 .Tag = Tag.Name,
                                 .TextStart = parts_.Text.size(),
                                 .PagePos = PagePos});
            }
        }
    }

    void CloseItems(std::string_view Name) {
        for (ROpenItem& item : open_) {
            item.Depth -= item.Tag == Name ? 1 : 0;
        }
        while (!open_.empty() && open_.back().Depth <= 0) {
            ROpenItem& item = open_.back();
            std::string value = parts_.Text.substr(item.TextStart);
            std::ranges::replace(value, '\n', ' ');
            parts_.Properties.push_back({.PagePos = item.PagePos,
                                         .Name = std::move(item.Property),
                                         .Value = std::move(value)});
            open_.pop_back();
        }
    }

    std::string_view html_;
    RPageParts parts_;
    std::vector<ROpenItem> open_;
};

std::string PercentDecoded(std::string_view Text) {
    std::string out;
    for (size_t i = 0; i < Text.size(); ++i) {
        const auto hex = [](char c) {
            return (c >= '0' && c <= '9')   ? c - '0'
                   : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                   : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                            : -1;
        };
        if (Text[i] == '%' && i + 2 < Text.size() && hex(Text[i + 1]) >= 0 &&
            hex(Text[i + 2]) >= 0) {
            out += static_cast<char>(hex(Text[i + 1]) * 16 + hex(Text[i + 2]));
            i += 2;
        } else {
            out += Text[i];
        }
    }
    return out;
}

struct RPlacedFind {
    size_t PagePos = 0;
    TFindKind Kind = TFindKind::Phone;
    std::string Value;
};

class TFindList {
public:
    void Add(size_t PagePos, TFindKind Kind, std::string Value) {
        finds_.push_back({.PagePos = PagePos, .Kind = Kind, .Value = std::move(Value)});
    }
    // A number with labels: a fax label makes it a fax alone, never also a phone.
    void AddNumber(size_t PagePos, const RNumberLabels& Labels, const std::string& E164) {
        if (Labels.Fax) {
            Add(PagePos, TFindKind::Fax, E164);
            return;
        }
        if (Labels.Phone) {
            Add(PagePos, TFindKind::Phone, E164);
        }
        if (Labels.WhatsApp) {
            Add(PagePos, TFindKind::WhatsApp, E164);
        }
    }

    std::vector<RContactFind> InPageOrder() {
        std::ranges::stable_sort(finds_, {}, &RPlacedFind::PagePos);
        std::set<std::string> faxes;
        for (const RPlacedFind& find : finds_) {
            if (find.Kind == TFindKind::Fax) {
                faxes.insert(find.Value);
            }
        }
        std::set<std::pair<TFindKind, std::string>> seen;
        std::vector<RContactFind> finds;
        for (RPlacedFind& find : finds_) {
            if ((find.Kind == TFindKind::Phone && faxes.contains(find.Value)) ||
                !seen.emplace(find.Kind, find.Value).second) {
                continue;
            }
            finds.push_back({.Kind = find.Kind, .Value = Utf8ToText(find.Value)});
        }
        return finds;
    }

private:
    std::vector<RPlacedFind> finds_;
};

std::optional<std::string> SchemaEmail(std::string_view Value) {
    std::string_view address = Value;
    if (StartsWithNoCase(address, "mailto:")) {
        address.remove_prefix(7);
    }
    address = address.substr(0, std::min(address.find('?'), address.size()));
    while (!address.empty() && IsBlank(address.front())) {
        address.remove_prefix(1);
    }
    while (!address.empty() && IsBlank(address.back())) {
        address.remove_suffix(1);
    }
    const size_t at = address.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == address.size() ||
        address.find_first_of(" \t<>\"") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(address);
}

// Reads the numbers of a page's links and schema.org data for its region, at most
// kMostNumberReads of them.
class TNumberReader {
public:
    explicit TNumberReader(std::string Region) : region_(std::move(Region)) {}

    std::optional<std::string> Read(std::string_view Number, bool International = false) {
        if (reads_ >= kMostNumberReads) {
            return std::nullopt;
        }
        ++reads_;
        return PhoneE164(Number, International ? std::string() : region_);
    }

private:
    std::string region_;
    size_t reads_ = 0;
};

void AddProperty(const RPageParts::RProperty& Property, TNumberReader& Numbers, TFindList& Finds) {
    if (Property.Name == "telephone" || Property.Name == "faxNumber") {
        std::string_view number = Property.Value;
        if (StartsWithNoCase(number, "tel:")) {
            number.remove_prefix(4);
        }
        if (std::optional<std::string> e164 = Numbers.Read(PercentDecoded(number))) {
            Finds.Add(Property.PagePos,
                      Property.Name == "telephone" ? TFindKind::Phone : TFindKind::Fax,
                      std::move(*e164));
        }
    } else if (Property.Name == "email") {
        if (std::optional<std::string> address = SchemaEmail(Property.Value)) {
            Finds.Add(Property.PagePos, TFindKind::Email, std::move(*address));
        }
    } else if (Property.Name == "sameAs") {
        if (std::optional<RProfileLink> profile = CanonicalProfile(Property.Value)) {
            Finds.Add(Property.PagePos, profile->Kind, std::move(profile->Url));
        }
    }
}

void AddLink(const RPageParts& Parts, const RPageParts::RLink& Link, TNumberReader& Numbers,
             TFindList& Finds) {
    const std::string_view href = Link.Href;
    for (const std::string_view scheme : {"tel:", "callto:"}) {
        if (StartsWithNoCase(href, scheme)) {
            std::string number = PercentDecoded(href.substr(scheme.size()));
            number.erase(std::min(number.find_first_of(";?"), number.size()));
            if (std::optional<std::string> e164 = Numbers.Read(number)) {
                RNumberLabels labels = LabelsBefore(Parts.Text, Link.TextPos);
                labels.Phone = labels.Phone || !labels.WhatsApp;
                Finds.AddNumber(Link.PagePos, labels, *e164);
            }
            return;
        }
    }
    if (const std::optional<std::string> number = WhatsAppLinkNumber(href)) {
        if (std::optional<std::string> e164 = Numbers.Read(*number, true)) {
            Finds.Add(Link.PagePos, TFindKind::WhatsApp, std::move(*e164));
        }
        return;
    }
    if (std::optional<RProfileLink> profile = CanonicalProfile(href)) {
        Finds.Add(Link.PagePos, profile->Kind, std::move(profile->Url));
    }
}

// The site's host, else the host of the page's own address.
std::string SiteHostOf(const RContactPage& Page) {
    if (!Page.SiteHost.empty()) {
        return TextToUtf8(Page.SiteHost);
    }
    const std::string text = TextToUtf8(Page.Url);
    std::string_view rest = text;
    if (const size_t scheme = rest.find("://"); scheme != std::string_view::npos) {
        rest.remove_prefix(scheme + 3);
    }
    return std::string(rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size())));
}

}  // namespace

RPageContacts FindPageContacts(const RContactPage& Page) {
    const std::string html = TextToUtf8(Page.Html);
    const RPageParts parts = TPageWalker(html).Walk();

    RPageContacts contacts;
    for (const RPageParts::RProperty& property : parts.Properties) {
        if (property.Name == "addressCountry" && contacts.SchemaCountry.empty()) {
            std::string_view country = property.Value;
            while (!country.empty() && IsBlank(country.back())) {
                country.remove_suffix(1);
            }
            if (const std::string region = PhoneRegionOf(country); !region.empty()) {
                contacts.SchemaCountry = region;
            }
        }
    }
    const std::string region =
        SitePhoneRegion(contacts.SchemaCountry.empty() ? Page.SiteCountry : contacts.SchemaCountry,
                        SiteHostOf(Page), parts.Language);

    TFindList finds;
    TNumberReader numbers(region);
    for (const RPageParts::RProperty& property : parts.Properties) {
        AddProperty(property, numbers, finds);
    }
    for (const RPageParts::RLink& link : parts.Links) {
        AddLink(parts, link, numbers, finds);
    }
    for (const RTextNumber& number : FindLabelledNumbers(parts.Text, region)) {
        finds.AddNumber(parts.PagePosOf(number.Pos), number.Labels, number.E164);
    }
    contacts.Finds = finds.InPageOrder();
    return contacts;
}

}  // namespace mercaro::contacts
