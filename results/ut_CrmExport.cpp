/*
 * Turns the grid's rows into the bytes of a CRM import file. Both formats of CrmFileBytes start
 * from Companies, which copies what they need of each row, so nothing after it reads the grid.
 * CrmCsv then walks a table of columns whose functions make one cell from a company and one
 * address, while VCards writes content lines that FoldVCardLine wraps and ends. A row with neither
 * title nor website is left out by both, even when it has addresses.
 */
#include "results/ut_CrmExport.h"

#include <array>
#include <span>
#include <vector>

#include "core/ut_ExportFormats.h"
#include "core/ut_ExportText.h"
#include "core/ut_Text.h"
#include "core/ut_TextHelper.h"
#include "core/ut_UrlHelper.h"

namespace mercaro {

namespace {

constexpr size_t kVCardLineOctets = 75;

// What a CRM file holds of one grid row.
struct RCompany {
    std::u16string Name;
    std::u16string Website;
    // As RowFinds gives them: finds from a directory are among them, and the values are not
    // trimmed yet.
    std::vector<RFind> Finds;

    // Trims each value and skips blank ones, so callers get no empty strings. Repeats stay: an
    // address found twice gives two entries.
    [[nodiscard]] std::vector<std::u16string> Values(TFindKind Kind) const {
        std::vector<std::u16string> values;
        for (const RFind& find : Finds) {
            if (find.Kind == Kind && !TrimText(find.Value).empty()) {
                values.emplace_back(TrimText(find.Value));
            }
        }
        return values;
    }
    [[nodiscard]] std::u16string First(TFindKind Kind) const {
        std::vector<std::u16string> values = Values(Kind);
        return values.empty() ? std::u16string() : std::move(values.front());
    }
};

std::vector<RCompany> Companies(const TEmailGrid& Grid) {
    std::vector<RCompany> companies;
    for (int32_t row = 1; row <= Grid.DataRowCount(); ++row) {
        // Cell returns a temporary and TrimText only a view into it, so the calls must stay in one
        // expression; a view kept in a variable would outlive its text.
        companies.push_back(
            {.Name = CutToWidth(TrimText(Grid.Cell(TEmailGrid::kTitleCol, row)), kExportCellWidth),
             .Website =
                 CutToWidth(TrimText(Grid.Cell(TEmailGrid::kWebsiteCol, row)), kExportCellWidth),
             .Finds = Grid.RowFinds(row)});
    }
    return companies;
}

// A number as the finders write it: "+" and digits. Such a cell is written as it is, where a
// spreadsheet's quote would reach the CRM as part of the number.
bool IsE164(std::u16string_view Value) {
    // At least three characters, so +49 passes and +4 does not. A space fails too: +49 30 is
    // treated as ordinary text.
    if (Value.size() < 3 || Value.front() != u'+') {
        return false;
    }
    for (const char16_t c : Value.substr(1)) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

// The domain a company is known by: the website's host in lower case, without "www.".
std::u16string CompanyDomain(std::u16string_view Website) {
    if (TrimText(Website).empty()) {
        return {};
    }
    std::u16string host = AsciiLowerCase(GetUrlHost(TrimText(Website)));
    if (host.starts_with(u"www.")) {
        host.erase(0, 4);
    }
    return host;
}

// The website as a link: an address written without a scheme is an http: one.
std::u16string WebsiteLink(std::u16string_view Website) {
    const std::u16string_view website = TrimText(Website);
    if (website.empty()) {
        return {};
    }
    // Only the scheme test uses the lower-case copy; the website goes out in its own case, since a
    // path may depend on it.
    const std::u16string lower = AsciiLowerCase(website);
    if (lower.starts_with(u"http://") || lower.starts_with(u"https://")) {
        return std::u16string(website);
    }
    return u"http://" + std::u16string(website);
}

// The CSV columns of a CRM: the name its import maps, and what of a company and one of its
// addresses goes in.
struct RCrmColumn {
    std::string_view Name;
    // A plain function pointer, so an entry must be a lambda without captures. Email is the
    // address of the current line, empty for a company without one.
    std::u16string (*Cell)(const RCompany& Company, const std::u16string& Email);
};

// HubSpot matches a column to the property of the same label (letter case aside); a company
// needs "Company domain name", a contact "Email":
// https://knowledge.hubspot.com/crm-setup/set-up-your-import-file
constexpr RCrmColumn kHubSpotColumns[] = {
    {"Company name", [](const RCompany& C, const std::u16string&) { return C.Name; }},
    {"Company domain name",
     [](const RCompany& C, const std::u16string&) { return CompanyDomain(C.Website); }},
    {"Website URL",
     [](const RCompany& C, const std::u16string&) { return WebsiteLink(C.Website); }},
    {"Email", [](const RCompany&, const std::u16string& E) { return E; }},
    {"Phone number",
     [](const RCompany& C, const std::u16string&) { return C.First(TFindKind::Phone); }},
    {"Fax number",
     [](const RCompany& C, const std::u16string&) { return C.First(TFindKind::Fax); }},
    {"LinkedIn company page",
     [](const RCompany& C, const std::u16string&) { return C.First(TFindKind::LinkedIn); }},
    {"Facebook company page",
     [](const RCompany& C, const std::u16string&) { return C.First(TFindKind::Facebook); }},
};

// The labels the Data Import Wizard maps to account and contact fields by itself ("Field
// Mapping for Other Data Sources and Organization Import"):
// https://help.salesforce.com/s/articleView?id=xcloud.field_mapping_for_other_data_sources_and_organization_import.htm&language=en_US&type=5
constexpr RCrmColumn kSalesforceColumns[] = {
    {"Account Name", [](const RCompany& C, const std::u16string&) { return C.Name; }},
    {"Website", [](const RCompany& C, const std::u16string&) { return WebsiteLink(C.Website); }},
    {"Account Phone",
     [](const RCompany& C, const std::u16string&) { return C.First(TFindKind::Phone); }},
    {"Account Fax",
     [](const RCompany& C, const std::u16string&) { return C.First(TFindKind::Fax); }},
    {"Email", [](const RCompany&, const std::u16string& E) { return E; }},
    {"Business Phone",
     [](const RCompany& C, const std::u16string&) { return C.First(TFindKind::Phone); }},
    {"Business Fax",
     [](const RCompany& C, const std::u16string&) { return C.First(TFindKind::Fax); }},
};

std::string CsvLine(const std::vector<std::string>& Fields) {
    std::string line;
    for (size_t i = 0; i < Fields.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        line += CsvField(Fields[i]);
    }
    return line + "\r\n";
}

std::string CrmCsv(const TEmailGrid& Grid, std::span<const RCrmColumn> Columns) {
    std::vector<std::string> header;
    for (const RCrmColumn& column : Columns) {
        header.emplace_back(column.Name);
    }
    std::string text = CsvLine(header);
    for (const RCompany& company : Companies(Grid)) {
        if (company.Name.empty() && company.Website.empty()) {
            continue;
        }
        std::vector<std::u16string> emails = company.Values(TFindKind::Email);
        // One empty address makes the loop below run once: a company with two addresses gives two
        // lines, one with none a single line with an empty Email cell.
        if (emails.empty()) {
            emails.emplace_back();
        }
        for (const std::u16string& email : emails) {
            std::vector<std::string> fields;
            for (const RCrmColumn& column : Columns) {
                const std::u16string cell = column.Cell(company, email);
                fields.push_back(TextToUtf8(IsE164(cell) ? cell : SpreadsheetExportCell(cell)));
            }
            text += CsvLine(fields);
        }
    }
    return text;
}

// Content lines must pass through here, because folding also adds the CR LF; text appended to Card
// directly would run into the next line.
void AddLine(std::string& Card, std::string_view Line) {
    Card += FoldVCardLine(Line);
}

std::string VCards(const TEmailGrid& Grid) {
    std::string text;
    for (const RCompany& company : Companies(Grid)) {
        // A vCard must have an FN, so the website stands in for a missing company name.
        const std::u16string& name = company.Name.empty() ? company.Website : company.Name;
        if (name.empty()) {
            continue;
        }
        const std::string escaped = EscapeVCardText(TextToUtf8(name));
        AddLine(text, "BEGIN:VCARD");
        AddLine(text, "VERSION:4.0");
        AddLine(text, "FN:" + escaped);
        AddLine(text, "ORG:" + escaped);
        for (const std::u16string& email : company.Values(TFindKind::Email)) {
            AddLine(text, "EMAIL;TYPE=work:" + EscapeVCardText(TextToUtf8(email)));
        }
        constexpr std::array<std::pair<TFindKind, std::string_view>, 3> kNumbers = {{
            {TFindKind::Phone, "TEL;TYPE=\"work,voice\";VALUE=uri:"},
            {TFindKind::Fax, "TEL;TYPE=\"work,fax\";VALUE=uri:"},
            {TFindKind::WhatsApp, "TEL;TYPE=\"cell,text\";VALUE=uri:"},
        }};
        for (const auto& [kind, property] : kNumbers) {
            for (const std::u16string& number : company.Values(kind)) {
                // Asked for as a Phone whatever the kind, since TEL needs a tel: URI and the
                // WhatsApp kind would give a web link; that link follows below as a URL. A value
                // without digits gives no line.
                const std::u16string link = FindLink(TFindKind::Phone, number);
                if (!link.empty()) {
                    AddLine(text, std::string(property) + TextToUtf8(link));
                }
            }
        }
        if (const std::u16string website = WebsiteLink(company.Website); !website.empty()) {
            AddLine(text, "URL;TYPE=work:" + TextToUtf8(website));
        }
        // Walks Finds itself, not Values, so that links of different kinds keep the order in which
        // they were found.
        for (const RFind& find : company.Finds) {
            if (find.Kind == TFindKind::WhatsApp || IsProfileKind(find.Kind)) {
                if (const std::u16string link = FindLink(find.Kind, find.Value); !link.empty()) {
                    AddLine(text, "URL:" + TextToUtf8(link));
                }
            }
        }
        AddLine(text, "END:VCARD");
    }
    return text;
}

}  // namespace

std::optional<TCrmFormat> ParseCrmFormat(std::string_view Name) {
    const std::string name = AsciiLowerCase(Name);
    if (name == "hubspot") {
        return TCrmFormat::HubSpot;
    }
    if (name == "salesforce") {
        return TCrmFormat::Salesforce;
    }
    if (name == "vcard") {
        return TCrmFormat::VCard;
    }
    return std::nullopt;
}

std::string FoldVCardLine(std::string_view Line) {
    std::string folded;
    size_t room = kVCardLineOctets;
    // A 200-octet ASCII line is cut into 75, 74 and 51 octets; with their leading spaces the last
    // two lines measure 75 and 52.
    while (Line.size() > room) {
        // Back to the start of the character the cut would split.
        size_t cut = room;
        // UTF-8 continuation bytes have the top bits 10. When a three-byte character starts at
        // index 74, cut steps back from 75 to 74 and the whole character moves to the next line.
        while (cut > 0 && (static_cast<unsigned char>(Line[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        folded.append(Line.substr(0, cut));
        folded += "\r\n ";
        Line.remove_prefix(cut);
        // A continuation line's leading space is one of its octets.
        room = kVCardLineOctets - 1;
    }
    folded.append(Line);
    folded += "\r\n";
    return folded;
}

std::string EscapeVCardText(std::string_view Text) {
    std::string escaped;
    // A single pass, so a backslash added here is not escaped again, as it would be by replacing
    // one character after another.
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        switch (c) {
            case '\\':
            case ',':
            case ';':
                escaped += '\\';
                escaped += c;
                break;
            case '\r':
                // CR LF is one line break: without skipping the LF it would be escaped as a second
                // one.
                if (i + 1 < Text.size() && Text[i + 1] == '\n') {
                    ++i;
                }
                escaped += "\\n";
                break;
            case '\n':
                escaped += "\\n";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string CrmFileBytes(const TEmailGrid& Grid, TCrmFormat Format) {
    switch (Format) {
        case TCrmFormat::HubSpot:
            return CrmCsv(Grid, kHubSpotColumns);
        case TCrmFormat::Salesforce:
            return CrmCsv(Grid, kSalesforceColumns);
        // Leaves the switch for the return below; a new format without a case of its own would
        // also come out as vCards.
        case TCrmFormat::VCard:
            break;
    }
    return VCards(Grid);
}

void ExportCrmFile(const TEmailGrid& Grid, TCrmFormat Format,
                   const std::filesystem::path& FileName) {
    // The bytes are complete before the file is touched, so a failure while building them leaves
    // an existing file as it was.
    WriteFileReplacing(FileName, CrmFileBytes(Grid, Format));
}

}  // namespace mercaro
