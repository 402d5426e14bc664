// The finders of phones and profiles on a page: the first line is the site's host, the rest the
// page. Every number found is a valid one in E.164, every profile is written canonically and
// names its own kind, no find comes twice, and a fax is never also a phone. Each line of the
// input, read as a link, gives a profile that reads back as itself.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "contacts/ut_ContactFinders.h"
#include "contacts/ut_ContactLinks.h"
#include "contacts/ut_PhoneNumbers.h"
#include "core/ut_Text.h"
#include "fuzz/fuzz_support.h"

namespace {

bool IsNumberKind(mercaro::TFindKind Kind) {
    using enum mercaro::TFindKind;
    return Kind == Phone || Kind == Fax || Kind == WhatsApp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace mercaro;
    using namespace mercaro::contacts;
    std::string_view input = fuzz::Bytes(Data, Size);
    const std::u16string host = Utf8ToText(fuzz::TakeLine(input));
    const std::u16string html = Utf8ToText(input);

    const RPageContacts found =
        FindPageContacts({.Html = html, .Url = u"", .SiteHost = host, .SiteCountry = {}});
    std::set<std::pair<TFindKind, std::u16string>> seen;
    std::set<std::u16string> faxes;
    for (const RContactFind& find : found.Finds) {
        fuzz::Require(seen.emplace(find.Kind, find.Value).second, "each find comes once");
        const std::string value = TextToUtf8(find.Value);
        if (IsNumberKind(find.Kind)) {
            fuzz::Require(IsE164Phone(value), "a number is valid and in E.164");
        } else if (IsProfileKind(find.Kind)) {
            const std::optional<RProfileLink> profile = CanonicalProfile(value);
            fuzz::Require(profile && profile->Url == value && profile->Kind == find.Kind,
                          "a profile is canonical and of its kind");
        } else {
            fuzz::Require(value.find('@') != std::string::npos, "an e-mail address has its @");
        }
        if (find.Kind == TFindKind::Fax) {
            faxes.insert(find.Value);
        }
    }
    for (const RContactFind& find : found.Finds) {
        fuzz::Require(find.Kind != TFindKind::Phone || !faxes.contains(find.Value),
                      "a fax is never a phone");
    }
    fuzz::Require(
        found.SchemaCountry.empty() || PhoneRegionOf(found.SchemaCountry) == found.SchemaCountry,
        "the schema.org country is a region");

    std::string_view lines = input;
    while (!lines.empty()) {
        const std::string_view line = fuzz::TakeLine(lines);
        if (const std::optional<RProfileLink> profile = CanonicalProfile(line)) {
            fuzz::Require(IsCanonicalProfile(profile->Url), "a canonical profile reads back");
        }
        if (const std::optional<std::string> number = WhatsAppLinkNumber(line)) {
            fuzz::Require(number->size() > 1 && number->front() == '+',
                          "a WhatsApp link gives + and digits");
        }
    }
    return 0;
}
