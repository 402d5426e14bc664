// Phone, fax and WhatsApp numbers as a company page writes them: the country a national
// number is read for, the check and E.164 form of a number (libphonenumber), and the numbers
// a label names in a page's visible text. Free functions, safe on any thread; text is UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mercaro::contacts {

// The region ("DE", "GB") a two-letter country code or ccTLD stands for ("de", "uk"); empty
// for anything that names no region with phone numbers (".eu", "com", "Germany").
std::string PhoneRegionOf(std::string_view Country);

// The region national numbers of a site are read for, the first that names one: the country
// of the site's schema.org address, the site's ccTLD (Host may carry a port), the page's
// language ("de-AT" gives AT, "ja" gives JP). Empty: only numbers with a country code count.
std::string SitePhoneRegion(std::string_view SchemaCountry, std::string_view Host,
                            std::string_view PageLanguage);

// Numbers one page has read at most from its text, and as many from its links and schema.org
// data: a company page writes a few dozen, and a page made of numbers costs no more than this.
inline constexpr size_t kMostNumberReads = 2000;

// Text as one number in E.164 ("+862155550000"): an explicit country code ("+49", "0049")
// wins over Region. Nothing when the text is no valid number for its country, or has the
// shape of a date.
std::optional<std::string> PhoneE164(std::string_view Text, const std::string& Region);

// True for a value PhoneE164 writes: "+", digits, a valid number that is its own E.164 form.
bool IsE164Phone(std::string_view Value);

// What the label in front of a number says it is; a label "Tel/Fax" says both.
struct RNumberLabels {
    bool Phone = false;
    bool Fax = false;
    bool WhatsApp = false;

    [[nodiscard]] bool Any() const { return Phone || Fax || WhatsApp; }
};

// The labels that end just before Pos in Text ("Tel.: ", "电话：", "Fax / Telefon "), read
// backwards over separators and the filler words of a label ("Nr.", "number", "(0)").
RNumberLabels LabelsBefore(std::string_view Text, size_t Pos);

struct RTextNumber {
    // Byte offset of the number in the text.
    size_t Pos = 0;
    std::string E164;
    RNumberLabels Labels;
};

// The numbers of visible text that a label names, valid for their country (Region for a
// national one), in text order. Numbers with no label in front of them (order numbers,
// register numbers, IBANs, postcodes, prices) are left alone; a number written right after a
// labelled one ("Tel. 030 1234 / 030 5678") takes its labels. Reads at most kMostNumberReads.
std::vector<RTextNumber> FindLabelledNumbers(std::string_view Text, const std::string& Region);

}  // namespace mercaro::contacts
