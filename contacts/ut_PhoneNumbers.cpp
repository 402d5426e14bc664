/*
 * Finds phone, fax and WhatsApp numbers in page text and turns them into E.164 with
 * libphonenumber. FindLabelledNumbers cuts number-like runs out of the text, asks LabelsBefore
 * what stands in front of each, and hands only labelled runs to PhoneE164. That function refuses
 * text of the wrong length or shape before ParseE164 does the costly parse, and remembers results
 * per thread. National numbers need a region, which SitePhoneRegion derives from the site's
 * country, host or language; with an empty region only numbers that carry a country code can pass.
 */
#include "contacts/ut_PhoneNumbers.h"

#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

#include "core/ut_Text.h"

namespace mercaro::contacts {

namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

// The library owns this one shared instance, so callers must not delete it.
const PhoneNumberUtil& Util() {
    return *PhoneNumberUtil::GetInstance();
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A byte that may belong to a word: an ASCII letter or any byte of a non-ASCII character.
bool IsWordByte(char c) {
    return IsAsciiLetter(c) || static_cast<unsigned char>(c) >= 0x80;
}

enum class TLabel { Phone, Fax, WhatsApp };

// EndsWithWord folds the page's ASCII letters to lower case and compares them with Word byte by
// byte, so an entry with an ASCII capital would never match. Accented capitals are not folded:
// "TÉLÉPHONE" on a page becomes "tÉlÉphone", which is why that spelling has its own entry.
struct RLabelWord {
    std::string_view Word;  // ASCII letters in lower case; other letters as written
    TLabel Label;
};

// The words a company page writes in front of its numbers, in the languages of the markets.
// Cyrillic capitals are written out, since letter case is folded for ASCII alone.
constexpr std::array kLabelWords{
    RLabelWord{"tel", TLabel::Phone},
    RLabelWord{"tél", TLabel::Phone},
    RLabelWord{"telephone", TLabel::Phone},
    RLabelWord{"téléphone", TLabel::Phone},
    RLabelWord{"tÉlÉphone", TLabel::Phone},
    RLabelWord{"telefon", TLabel::Phone},
    RLabelWord{"telefonnummer", TLabel::Phone},
    RLabelWord{"telefono", TLabel::Phone},
    RLabelWord{"teléfono", TLabel::Phone},
    RLabelWord{"telefone", TLabel::Phone},
    RLabelWord{"telefoon", TLabel::Phone},
    RLabelWord{"phone", TLabel::Phone},
    RLabelWord{"ph", TLabel::Phone},
    RLabelWord{"fon", TLabel::Phone},
    RLabelWord{"mobile", TLabel::Phone},
    RLabelWord{"mobil", TLabel::Phone},
    RLabelWord{"mob", TLabel::Phone},
    RLabelWord{"mobiel", TLabel::Phone},
    RLabelWord{"cell", TLabel::Phone},
    RLabelWord{"celular", TLabel::Phone},
    RLabelWord{"cellulare", TLabel::Phone},
    RLabelWord{"móvil", TLabel::Phone},
    RLabelWord{"movil", TLabel::Phone},
    RLabelWord{"portable", TLabel::Phone},
    RLabelWord{"handy", TLabel::Phone},
    RLabelWord{"hotline", TLabel::Phone},
    RLabelWord{"call", TLabel::Phone},
    RLabelWord{"gsm", TLabel::Phone},
    RLabelWord{"tlf", TLabel::Phone},
    RLabelWord{"t", TLabel::Phone},
    RLabelWord{"m", TLabel::Phone},
    RLabelWord{"电话", TLabel::Phone},
    RLabelWord{"電話", TLabel::Phone},
    RLabelWord{"手机", TLabel::Phone},
    RLabelWord{"手機", TLabel::Phone},
    RLabelWord{"热线", TLabel::Phone},
    RLabelWord{"座机", TLabel::Phone},
    RLabelWord{"電話番号", TLabel::Phone},
    RLabelWord{"携帯", TLabel::Phone},
    RLabelWord{"телефон", TLabel::Phone},
    RLabelWord{"Телефон", TLabel::Phone},
    RLabelWord{"ТЕЛЕФОН", TLabel::Phone},
    RLabelWord{"тел", TLabel::Phone},
    RLabelWord{"Тел", TLabel::Phone},
    RLabelWord{"ТЕЛ", TLabel::Phone},
    RLabelWord{"моб", TLabel::Phone},
    RLabelWord{"Моб", TLabel::Phone},
    RLabelWord{"fax", TLabel::Fax},
    RLabelWord{"telefax", TLabel::Fax},
    RLabelWord{"f", TLabel::Fax},
    RLabelWord{"传真", TLabel::Fax},
    RLabelWord{"傳真", TLabel::Fax},
    RLabelWord{"факс", TLabel::Fax},
    RLabelWord{"Факс", TLabel::Fax},
    RLabelWord{"ФАКС", TLabel::Fax},
    RLabelWord{"ファックス", TLabel::Fax},
    RLabelWord{"ファクス", TLabel::Fax},
    RLabelWord{"whatsapp", TLabel::WhatsApp},
};

// Words between a label and its number that say nothing about the kind ("Tel.-Nr.:",
// "Phone number:", "Telefon Zentrale:"), and the words that join two labels ("Tel. und Fax").
constexpr std::array<std::string_view, 30> kFillerWords{
    "nr",   "no",   "number", "num",    "nummer",   "numéro", "número", "numero",  "номер", "号码",
    "號碼", "番号", "direct", "direkt", "zentrale", "main",   "office", "ufficio", "fixe",  "fix",
    "us",   "int",  "intl",   "and",    "und",      "or",     "oder",   "et",      "y",     "e"};

// Separators around labels and numbers: blanks, ":", "：", ".", "-", "/", "(", ")", "|", "#".
size_t SeparatorSizeBefore(std::string_view Text, size_t End) {
    // Returns the byte length of the separator that ends at End, or 0 when none does, so that
    // callers can step back by the result.
    if (End == 0) {
        return 0;
    }
    static constexpr std::string_view kSingle = " \t\r\n:.-/()|#,&+*";
    if (kSingle.find(Text[End - 1]) != std::string_view::npos) {
        return 1;
    }
    // These take several bytes in UTF-8 and are compared whole, so that stepping back over one
    // never stops in the middle of a character.
    for (const std::string_view wide : {"：", "／", "·"}) {
        if (End >= wide.size() && Text.substr(End - wide.size(), wide.size()) == wide) {
            return wide.size();
        }
    }
    return 0;
}

// True when Text ends with Word at End and Word stands as a word there.
bool EndsWithWord(std::string_view Text, size_t End, std::string_view Word) {
    // Keeps the unsigned subtraction below from wrapping when the word is longer than the text
    // before End.
    if (End < Word.size()) {
        return false;
    }
    const size_t start = End - Word.size();
    for (size_t i = 0; i < Word.size(); ++i) {
        const char c = Text[start + i];
        // Only ASCII letters get the lower-case bit; setting it on the bytes of a UTF-8 character
        // would turn them into different ones.
        if ((IsAsciiLetter(c) ? static_cast<char>(c | 0x20) : c) != Word[i]) {
            return false;
        }
    }
    // Words of letters with case stand alone; the CJK labels are written without blanks.
    const bool cased =
        IsAsciiLetter(Word.front()) || (static_cast<unsigned char>(Word.front()) & 0xE0U) == 0xC0U;
    // The byte before a cased word must not belong to a word: "Hotel" ends with "tel" but the "o"
    // in front rules it out. A lead byte of 0xC0 to 0xDF marks the accented Latin and Cyrillic
    // entries as cased; the CJK entries start with a higher byte and match right after other
    // characters.
    return !cased || start == 0 || !IsWordByte(Text[start - 1]);
}

// Text from Begin to End holds only separators and filler words.
bool OnlySeparators(std::string_view Text, size_t Begin, size_t End) {
    while (End > Begin) {
        if (const size_t sep = SeparatorSizeBefore(Text, End); sep > 0) {
            End -= sep;
            continue;
        }
        const auto filler = std::ranges::find_if(
            kFillerWords, [&](std::string_view Word) { return EndsWithWord(Text, End, Word); });
        // A filler that would reach back past Begin takes bytes from what stands before the range,
        // so it does not count.
        if (filler == kFillerWords.end() || End - filler->size() < Begin) {
            return false;
        }
        End -= filler->size();
    }
    return true;
}

// Digits, blanks and the punctuation numbers are written with.
bool IsNumberByte(char c) {
    return IsDigit(c) || c == ' ' || c == '-' || c == '.' || c == '/' || c == '(' || c == ')';
}

// Splits the text into digit groups and accepts exactly three, joined by one and the same
// separator out of "-", "." and "/". "12.05.2024" and "2024-05-12" are dates; "030.12.34" is not,
// as its first group has three digits. A blank, bracket or "+" anywhere makes it no date.
bool IsDateShape(std::string_view Text) {
    std::vector<std::string_view> groups;
    char separator = 0;
    size_t start = 0;
    // Runs one step past the last character, so that the end of the text closes the last group as
    // a separator would.
    for (size_t i = 0; i <= Text.size(); ++i) {
        if (i == Text.size() || !IsDigit(Text[i])) {
            if (i < Text.size() && Text[i] != '-' && Text[i] != '.' && Text[i] != '/') {
                return false;
            }
            if (i < Text.size()) {
                if (separator != 0 && separator != Text[i]) {
                    return false;
                }
                separator = Text[i];
            }
            // An empty group, from a leading, trailing or doubled separator, means this is no
            // date.
            if (i == start) {
                return false;
            }
            groups.push_back(Text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (groups.size() != 3) {
        return false;
    }
    // Called only on groups of at most four digits, as the size checks come first; a longer group
    // could overflow the int.
    const auto value = [](std::string_view Group) {
        int number = 0;
        for (const char c : Group) {
            number = number * 10 + (c - '0');
        }
        return number;
    };
    const auto isYear = [&](std::string_view Group) {
        return Group.size() == 2 ||
               (Group.size() == 4 && value(Group) >= 1900 && value(Group) <= 2099);
    };
    const auto isDayOrMonth = [&](std::string_view Group) {
        return Group.size() <= 2 && value(Group) >= 1 && value(Group) <= 31;
    };
    // The year may come first only with four digits; at the end two are enough. Day and month are
    // not told apart, so both orders pass and each may go up to 31.
    return (groups[0].size() == 4 && isYear(groups[0]) && isDayOrMonth(groups[1]) &&
            isDayOrMonth(groups[2])) ||
           (isDayOrMonth(groups[0]) && isDayOrMonth(groups[1]) && isYear(groups[2]));
}

size_t DigitCount(std::string_view Text) {
    return static_cast<size_t>(std::ranges::count_if(Text, IsDigit));
}

std::optional<std::string> ParseE164(std::string_view Text, const std::string& Region) {
    std::string number(Text);
    // Without a region the library knows no international dialling prefix, so "0049 30..." is
    // rewritten as "+49 30...". With a region the text goes to the parser unchanged.
    if (Region.empty() && number.starts_with("00")) {
        number.replace(0, 2, "+");
    }
    PhoneNumber parsed;
    // "ZZ" is the library's unknown region: parsing then fails unless the number starts with "+"
    // and a country code. A number that parses must also be valid for its country, not merely of a
    // possible length.
    if (Util().Parse(number, Region.empty() ? "ZZ" : Region, &parsed) !=
            PhoneNumberUtil::NO_PARSING_ERROR ||
        !Util().IsValidNumber(parsed)) {
        return std::nullopt;
    }
    std::string e164;
    Util().Format(parsed, PhoneNumberUtil::E164, &e164);
    return e164;
}

}  // namespace

std::string PhoneRegionOf(std::string_view Country) {
    if (Country.size() != 2 || !IsAsciiLetter(Country[0]) || !IsAsciiLetter(Country[1])) {
        return {};
    }
    std::string region(Country);
    for (char& c : region) {
        // Clearing this bit makes an ASCII letter upper case; it is correct only because both
        // characters were checked to be letters above.
        c = static_cast<char>(c & ~0x20);
    }
    if (region == "UK") {
        region = "GB";
    }
    // The library gives country code 0 for a region it does not know, which filters out letter
    // pairs such as "EU".
    return Util().GetCountryCodeForRegion(region) != 0 ? region : std::string();
}

std::string SitePhoneRegion(std::string_view SchemaCountry, std::string_view Host,
                            std::string_view PageLanguage) {
    if (std::string region = PhoneRegionOf(SchemaCountry); !region.empty()) {
        return region;
    }
    // Cuts off a port: "example.de:8080" becomes "example.de". Without a colon, find gives npos
    // and min keeps the whole host.
    std::string_view host = Host.substr(0, std::min(Host.find(':'), Host.size()));
    while (!host.empty() && host.back() == '.') {
        host.remove_suffix(1);
    }
    if (const size_t dot = host.rfind('.'); dot != std::string_view::npos) {
        if (std::string region = PhoneRegionOf(host.substr(dot + 1)); !region.empty()) {
            return region;
        }
    }
    // "de-AT", "zh_Hans_CN": a region subtag names the country; else the language's own.
    std::vector<std::string_view> tags;
    // The loop runs at least once, even for an empty language, so tags.front() below always
    // exists.
    for (size_t start = 0; start <= PageLanguage.size();) {
        const size_t end = std::min(PageLanguage.find_first_of("-_", start), PageLanguage.size());
        tags.push_back(PageLanguage.substr(start, end - start));
        start = end + 1;
    }
    // Starts at the second tag because the first is a language, not a country: "uk" is Ukrainian
    // and must reach the table as UA, while PhoneRegionOf would read it as GB. A script tag such
    // as "Hans" fails the two-letter check and is passed over.
    for (size_t i = 1; i < tags.size(); ++i) {
        if (std::string region = PhoneRegionOf(tags[i]); !region.empty()) {
            return region;
        }
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kLanguages{{
        {"zh", "CN"}, {"de", "DE"}, {"fr", "FR"}, {"it", "IT"}, {"es", "ES"}, {"en", "US"},
        {"pt", "BR"}, {"ja", "JP"}, {"ru", "RU"}, {"ar", "AE"}, {"hi", "IN"}, {"nl", "NL"},
        {"pl", "PL"}, {"tr", "TR"}, {"ko", "KR"}, {"vi", "VN"}, {"th", "TH"}, {"id", "ID"},
        {"cs", "CZ"}, {"sv", "SE"}, {"da", "DK"}, {"fi", "FI"}, {"el", "GR"}, {"hu", "HU"},
        {"ro", "RO"}, {"uk", "UA"}, {"he", "IL"}, {"nb", "NO"}, {"ms", "MY"}, {"bg", "BG"},
    }};
    const std::string language = AsciiLowerCase(tags.front());
    const auto found = std::ranges::find_if(
        kLanguages, [&](const auto& Entry) { return Entry.first == language; });
    return found != kLanguages.end() ? std::string(found->second) : std::string();
}

std::optional<std::string> PhoneE164(std::string_view Text, const std::string& Region) {
    while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) {
        Text.remove_prefix(1);
    }
    while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t')) {
        Text.remove_suffix(1);
    }
    const size_t digits = DigitCount(Text);
    // These cheap checks come before the cache, so text refused here is neither stored nor parsed.
    if (digits < 6 || digits > 17 || Text.size() > 40 || IsDateShape(Text)) {
        return std::nullopt;
    }
    // The pages of a site repeat their footer: each thread keeps the numbers it has read
    // lately, since libphonenumber's parse costs far more than the rest of a page's reading.
    constexpr size_t kMostRemembered = 4096;
    thread_local std::unordered_map<std::string, std::optional<std::string>> remembered;
    // The region is part of the key because the same national digits give different numbers in
    // different countries. Refusals are remembered too, as an empty optional.
    std::string key = Region + ' ' + std::string(Text);
    if (const auto found = remembered.find(key); found != remembered.end()) {
        return found->second;
    }
    // A full cache is emptied as a whole, which bounds its memory; the numbers dropped are simply
    // parsed again.
    if (remembered.size() >= kMostRemembered) {
        remembered.clear();
    }
    return remembered.emplace(std::move(key), ParseE164(Text, Region)).first->second;
}

bool IsE164Phone(std::string_view Value) {
    if (Value.size() < 2 || Value.front() != '+' ||
        !std::ranges::all_of(Value.substr(1), IsDigit)) {
        return false;
    }
    // Reads the value again without a region and demands the identical text back, so a number that
    // parses but would be written differently is refused.
    const std::optional<std::string> again = PhoneE164(Value, {});
    return again && *again == Value;
}

RNumberLabels LabelsBefore(std::string_view Text, size_t Pos) {
    // A label stands this close to its number; farther words belong to something else.
    constexpr size_t kReach = 48;
    constexpr int kMostLabels = 4;
    RNumberLabels labels;
    // A Pos past the end of the text is taken as its end.
    size_t end = std::min(Pos, Text.size());
    const size_t limit = end > kReach ? end - kReach : 0;
    // Each round steps back over one separator, label or filler, and anything else ends the
    // search. For "Tel/Fax: " it passes the blank and colon, reads "Fax", passes the slash and
    // reads "Tel", so both flags are set.
    for (int found = 0; found < kMostLabels && end > limit;) {
        if (const size_t sep = SeparatorSizeBefore(Text, end); sep > 0) {
            end -= sep;
            continue;
        }
        const RLabelWord* best = nullptr;
        for (const RLabelWord& word : kLabelWords) {
            if (EndsWithWord(Text, end, word.Word) &&
                (best == nullptr || word.Word.size() > best->Word.size())) {
                best = &word;
            }
        }
        if (best != nullptr) {
            labels.Phone = labels.Phone || best->Label == TLabel::Phone;
            labels.Fax = labels.Fax || best->Label == TLabel::Fax;
            labels.WhatsApp = labels.WhatsApp || best->Label == TLabel::WhatsApp;
            end -= best->Word.size();
            ++found;
            continue;
        }
        const auto filler = std::ranges::find_if(
            kFillerWords, [&](std::string_view Word) { return EndsWithWord(Text, end, Word); });
        if (filler == kFillerWords.end()) {
            break;
        }
        end -= filler->size();
    }
    return labels;
}

std::vector<RTextNumber> FindLabelledNumbers(std::string_view Text, const std::string& Region) {
    std::vector<RTextNumber> numbers;
    // Where the last labelled number ended, and its labels, for the numbers listed after it.
    size_t lastEnd = std::string_view::npos;
    RNumberLabels lastLabels;
    size_t reads = 0;
    size_t i = 0;
    while (i < Text.size() && reads < kMostNumberReads) {
        const char c = Text[i];
        // A "+" or "(" opens a number only when a digit or "+" follows, so loose punctuation is
        // skipped.
        const bool opens = IsDigit(c) || ((c == '+' || c == '(') && i + 1 < Text.size() &&
                                          (IsDigit(Text[i + 1]) || Text[i + 1] == '+'));
        // A number stands on its own: not inside a word ("DE123456789"), a code or an address.
        // CJK text writes it right after its label, without a blank.
        const char before = i == 0 ? ' ' : Text[i - 1];
        const bool alone = !(IsAsciiLetter(before) || IsDigit(before) || before == '@' ||
                             before == '_' || before == '=' || before == '%');
        if (!opens || !alone) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        // Two blanks in a row end a number, which keeps neighbouring columns apart. A "+" is no
        // number byte, so a second international number starts a run of its own.
        while (end < Text.size() && IsNumberByte(Text[end]) &&
               !(Text[end] == ' ' && Text[end - 1] == ' ')) {
            ++end;
        }
        // Remembers where the run stopped before its trailing blanks and punctuation are trimmed,
        // both for the glued test and for where the scan goes on.
        const size_t next = end;
        while (end > i && !IsDigit(Text[end - 1]) && Text[end - 1] != ')') {
            --end;
        }
        // Glued to letters or to "%", "€", ... : part of something else ("12345678abc").
        const bool glued = next == end && end < Text.size() &&
                           (IsWordByte(Text[end]) || Text[end] == '%' || Text[end] == '@');
        const std::string_view candidate = Text.substr(i, end - i);
        if (!glued && DigitCount(candidate) >= 6) {
            RNumberLabels labels = LabelsBefore(Text, i);
            // In "Tel. 030 1234567, 030 7654321" the second run finds digits instead of a label
            // behind its comma. It starts two bytes after lastEnd with only separators between, so
            // it takes the first one's labels.
            if (!labels.Any() && lastEnd != std::string_view::npos && lastEnd <= i &&
                i - lastEnd <= 8 && OnlySeparators(Text, lastEnd, i)) {
                labels = lastLabels;
            }
            if (labels.Any()) {
                std::vector<std::pair<size_t, std::string_view>> parts{{i, candidate}};
                ++reads;
                // The whole run is tried first, since a slash may stand inside one number. Only
                // when that is refused is it cut at each slash, and pieces that are no valid
                // number are dropped below.
                if (!PhoneE164(candidate, Region) &&
                    candidate.find('/') != std::string_view::npos) {
                    // "030 1234567 / 030 7654321": two numbers; "0721/123456" is one.
                    parts.clear();
                    size_t start = 0;
                    while (start <= candidate.size()) {
                        const size_t slash = std::min(candidate.find('/', start), candidate.size());
                        parts.emplace_back(i + start, candidate.substr(start, slash - start));
                        start = slash + 1;
                    }
                }
                for (const auto& [pos, part] : parts) {
                    if (std::optional<std::string> e164 = PhoneE164(part, Region)) {
                        numbers.push_back({.Pos = pos, .E164 = std::move(*e164), .Labels = labels});
                    }
                }
                // Set even when no part proved valid, so a list of numbers keeps its labels past a
                // bad entry. A number that inherited its labels passes them on in the same way.
                lastEnd = end;
                lastLabels = labels;
            }
        }
        // Goes on behind the whole run, so the tail of a refused number is not read as a new one.
        // For "(+49) 30..." the run is just the bracket, and the scan takes up the number at "+".
        i = std::max(next, i + 1);
    }
    return numbers;
}

}  // namespace mercaro::contacts
