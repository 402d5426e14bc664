// The contacts beside the e-mail address on one fetched company page: phone and fax numbers
// in E.164, WhatsApp numbers, the company's profiles on LinkedIn, Facebook, Instagram, X and
// YouTube, and the e-mail addresses its schema.org data names. The harvest runs it on every
// page it has fetched, on the crawler's thread; it keeps no state between calls and is safe
// on any thread.
//
// What counts, for each kind:
// - Phone: a "tel:" link, a number written after a label ("Tel", "Phone", "电话", "Telefon",
//   "Téléphone", "Mobile", ...), schema.org "telephone" (JSON-LD or microdata).
// - Fax: the same behind a fax label ("Fax", "Telefax", "传真") or schema.org "faxNumber";
//   a number the page gives as fax is never its phone.
// - WhatsApp: "wa.me/<digits>" and "api.whatsapp.com/send?phone=<digits>" links, a number
//   labelled WhatsApp.
// - Profiles: links and schema.org "sameAs" as contacts/ut_ContactLinks.h writes them.
// - Email: schema.org "email", for the harvest to add what its address scan missed.
// A national number is read for the site's country (SitePhoneRegion) and counts only when
// valid there. Nothing inside <script> (but schema.org JSON-LD), <style> or comments counts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/ut_FindKind.h"

namespace mercaro::contacts {

struct RContactFind {
    TFindKind Kind = TFindKind::Phone;
    std::u16string Value;

    bool operator==(const RContactFind&) const = default;
};

struct RContactPage {
    // The page as the crawl has it, and the address it was fetched by.
    std::u16string_view Html;
    std::u16string_view Url;
    // The site's host name (may carry a port), whose ccTLD tells the country of its numbers;
    // empty: the host of Url.
    std::u16string_view SiteHost;
    // The country an earlier page of the site named in its schema.org address; empty: none.
    std::string SiteCountry;
};

struct RPageContacts {
    // Each distinct find once, in the order the page holds them.
    std::vector<RContactFind> Finds;
    // The two-letter country of the page's schema.org address; empty when it names none.
    std::string SchemaCountry;
};

RPageContacts FindPageContacts(const RContactPage& Page);

}  // namespace mercaro::contacts
