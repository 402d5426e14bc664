// The harvest's rows as a CRM imports them: a CSV whose column names are those the import of
// HubSpot or of Salesforce maps by itself, and vCard 4.0 (RFC 6350), one card per company,
// which address books and CRMs read alike. No Qt: the e-mail screen and the command line
// write the same files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "results/ut_EmailGrid.h"

namespace mercaro {

enum class TCrmFormat { HubSpot, Salesforce, VCard };

// "hubspot", "salesforce" or "vcard" (letter case ignored); nothing for any other name.
std::optional<TCrmFormat> ParseCrmFormat(std::string_view Name);

// The file of the grid's rows in Format, UTF-8 without a byte-order mark, CR LF lines:
// - HubSpot and Salesforce: a header line, then one line per address of a row that has a
//   company or a website (a row without an address has a line of its own without it), each with the
//   row's company, website, first phone and fax, and (HubSpot) its first LinkedIn and Facebook
//   page. A number is written as it is (E.164), any other cell kept from running as a formula
//   (SpreadsheetExportCell).
// - vCard: one card per row that has a company or a website: FN and ORG (the company, else
//   the website), EMAIL per address, TEL per phone, fax and WhatsApp number as tel: URIs, URL
//   for the website, WhatsApp's link and each profile; text escaped, lines folded at 75
//   octets.
std::string CrmFileBytes(const TEmailGrid& Grid, TCrmFormat Format);

// Writes it to FileName, replacing it once complete. Throws EExportError.
void ExportCrmFile(const TEmailGrid& Grid, TCrmFormat Format,
                   const std::filesystem::path& FileName);

// One vCard content line folded as RFC 6350 asks: at most 75 octets a line, never inside a
// UTF-8 character, each continuation starting with a space; every line ends with CR LF.
std::string FoldVCardLine(std::string_view Line);

// A vCard text value escaped: backslash, comma, semicolon and line breaks.
std::string EscapeVCardText(std::string_view Text);

}  // namespace mercaro
