// Request and answer as the Wikidata Query Service documents them (wikidata.org,
// "Wikidata:SPARQL query service/Wikidata Query Help", "Wikidata:SPARQL query service/
// query limits" and the User-Agent policy of meta.wikimedia.org): the query as the "query"
// parameter of a GET, format=json; items by wdt:P31/wdt:P279* of business (Q4830453),
// company (Q783794) or enterprise (Q6881511), country P17 with its ISO 3166-1 alpha-2 code
// P297, industry P452, official website P856, phone number P1329, e-mail address P968
// (a mailto: IRI), street address P6375; labels and descriptions through SERVICE wikibase:label.
// String literals follow SPARQL 1.1 (w3.org/TR/sparql11-query, ECHAR). The answer is a SPARQL 1.1
// JSON result (w3.org/TR/sparql11-results-json): head.vars and results.bindings, each binding
// {"type", "value"}. The service answers 429 to too many queries, 403 to a request without
// a User-Agent, 400 to a malformed query and 500 with a TimeoutException past its 60 s.
#include "plugins/sengine_wikidata/ut_WikidataEngine.h"

#include <array>
#include <nlohmann/json.hpp>
#include <set>

#include "core/ut_TextHelper.h"

namespace mercaro::wikidata {

using namespace json_engine;

namespace {

constexpr std::array kSettings{
    RSettingDescription{u"Country", u"Countries (ISO codes, e.g. DE,AT)",
                        u"国家（ISO 代码，如 DE,AT）", u"", false, true},
    RSettingDescription{u"Contact", u"Contact for the User-Agent (required by the service)",
                        u"User-Agent 中的联系方式（服务要求）", u"", false, false},
    RSettingDescription{u"Language", u"Language of the labels besides English",
                        u"除英语外的标签语言", u"en", false, false},
    RSettingDescription{u"Endpoint", u"Service address", u"服务地址", kDefaultEndpoint, false,
                        false},
};

// A language code as the label service takes it ("de", "zh-hans"), else nullopt.
std::optional<std::u16string> LanguageCode(std::u16string_view Text) {
    const std::u16string code = AsciiLowerCase(TrimText(Text));
    if (code.empty() || code.size() > 12 || code.front() == u'-') {
        return std::nullopt;
    }
    for (const char16_t ch : code) {
        if (!((ch >= u'a' && ch <= u'z') || ch == u'-')) {
            return std::nullopt;
        }
    }
    return code;
}

std::u16string Quoted(std::u16string_view Text) {
    return u"\"" + SparqlString(Text) + u"\"";
}

std::u16string BindingValue(const nlohmann::json& Binding, const char* Variable) {
    if (!Binding.is_object()) {
        return {};
    }
    const auto cell = Binding.find(Variable);
    return cell == Binding.end() ? std::u16string() : JsonText(*cell, "value");
}

const nlohmann::json* Bindings(const nlohmann::json& Answer) {
    if (!Answer.is_object()) {
        return nullptr;
    }
    const auto head = Answer.find("head");
    const auto results = Answer.find("results");
    if (head == Answer.end() || !head->is_object() || results == Answer.end() ||
        !results->is_object()) {
        return nullptr;
    }
    const auto bindings = results->find("bindings");
    return bindings != results->end() && bindings->is_array() ? &*bindings : nullptr;
}

// The first line of a plain-text error answer, kept short.
std::u16string FirstLine(std::u16string_view Page) {
    constexpr std::size_t kMaxDetail = 200;
    const std::u16string_view line = TrimText(Page.substr(0, Page.find_first_of(u"\r\n")));
    return std::u16string(line.substr(0, kMaxDetail));
}

std::u16string WithDetail(const std::u16string& Status, std::u16string_view Detail) {
    return Detail.empty() ? Status : Status + u": " + std::u16string(Detail);
}

}  // namespace

std::u16string SparqlString(std::u16string_view Text) {
    return EscapedLiteral(Text, u"\n\r\t\b\f");
}

std::u16string WikidataQuery(const TSettingValues& Values, std::u16string_view Keyword) {
    const std::u16string_view keyword = TrimText(Keyword);
    const auto countries = CountryCodes(SettingValue(Values, u"Country"));
    const std::u16string languageSetting = SettingValue(Values, u"Language");
    const auto language = LanguageCode(languageSetting.empty() ? u"en" : languageSetting);
    if (keyword.empty() || !countries || !language) {
        return {};
    }
    std::u16string codes;
    for (const std::u16string& country : *countries) {
        codes += Quoted(country) + u" ";
    }
    const std::u16string match = u"), LCASE(" + Quoted(keyword) + u")))";
    const std::u16string languages = *language == u"en" ? u"en" : *language + u",en";
    return u"SELECT DISTINCT ?item ?itemLabel ?itemDescription ?website ?phone ?email ?address "
           u"WHERE {\n"
           u"  VALUES ?code { " +
           codes +
           u"}\n"
           u"  ?country wdt:P297 ?code .\n"
           u"  ?item wdt:P17 ?country ;\n"
           u"        wdt:P856 ?website .\n"
           u"  VALUES ?class { wd:Q4830453 wd:Q783794 wd:Q6881511 }\n"
           u"  ?item wdt:P31/wdt:P279* ?class .\n"
           u"  { ?item rdfs:label ?text . }\n"
           u"  UNION { ?item schema:description ?text . }\n"
           u"  UNION { ?item wdt:P452/rdfs:label ?text . }\n"
           u"  FILTER(CONTAINS(LCASE(STR(?text)" +
           match +
           u"\n"
           u"  OPTIONAL { ?item wdt:P1329 ?phone . }\n"
           u"  OPTIONAL { ?item wdt:P968 ?email . }\n"
           u"  OPTIONAL { ?item wdt:P6375 ?address . }\n"
           u"  SERVICE wikibase:label { bd:serviceParam wikibase:language " +
           Quoted(languages) +
           u" . }\n"
           u"}\n"
           u"LIMIT " +
           IntToText(kMaxRows);
}

std::span<const RSettingDescription> TWikidataEngine::Settings() const {
    return kSettings;
}

TStringList TWikidataEngine::PageUrls(const TSettingValues& Values, int32_t Start, int32_t End,
                                      std::u16string_view Keyword) const {
    TStringList urls;
    const std::u16string query = WikidataQuery(Values, Keyword);
    if (query.empty() || PageIndexes(Start, End, kMaxRows, 1).empty()) {
        return urls;
    }
    urls.push_back(EndpointBase(SettingValue(Values, u"Endpoint")) + u"?query=" +
                   QueryValue(query) + u"&format=json");
    return urls;
}

TStringList TWikidataEngine::RequestHeaders(const TSettingValues& Values) const {
    return AcceptAndContactHeaders(u"Accept: application/sparql-results+json",
                                   SettingValue(Values, u"Contact"));
}

std::vector<RSearchRecord> TWikidataEngine::DecodePage(std::u16string_view Page) const {
    std::vector<RSearchRecord> rows;
    const auto answer = ParseJson(Page);
    const nlohmann::json* bindings = answer ? Bindings(*answer) : nullptr;
    if (bindings == nullptr) {
        return rows;
    }
    // An item with several websites, phones or addresses comes once per combination: the
    // first is its row.
    std::set<std::u16string> seen;
    for (const nlohmann::json& binding : *bindings) {
        const std::u16string item = BindingValue(binding, "item");
        if (!item.empty() && !seen.insert(item).second) {
            continue;
        }
        const std::u16string name = BindingValue(binding, "itemLabel");
        auto row =
            Hit(name, BindingValue(binding, "website"), BindingValue(binding, "itemDescription"));
        if (!row) {
            continue;
        }
        row->CompanyName = name;
        row->Tel = BindingValue(binding, "phone");
        std::u16string email = BindingValue(binding, "email");
        constexpr std::u16string_view kMailto = u"mailto:";
        if (email.starts_with(kMailto)) {
            email.erase(0, kMailto.size());
        }
        row->EMail = std::move(email);
        row->Address = BindingValue(binding, "address");
        rows.push_back(std::move(*row));
    }
    return rows;
}

RPageVerdict TWikidataEngine::ClassifyPage(std::u16string_view Page, int32_t HttpStatus) const {
    const std::u16string status = u"HTTP " + IntToText(HttpStatus);
    switch (HttpStatus) {
        case 429:
        case 504:
            return {TPageKind::RateLimited, WithDetail(status, FirstLine(Page))};
        case 403:
            return {TPageKind::Blocked,
                    WithDetail(status + u": the service wants a User-Agent with a contact "
                                        u"(the Contact setting)",
                               FirstLine(Page))};
        case 400:
            return {TPageKind::Blocked, WithDetail(status, FirstLine(Page))};
        case 500:
            if (Page.find(u"TimeoutException") != std::u16string_view::npos) {
                return {TPageKind::RateLimited, status + u": the query timed out"};
            }
            break;
        default:
            break;
    }
    if (HttpStatus != 0 && (HttpStatus < 200 || HttpStatus >= 300)) {
        return StatusVerdict(HttpStatus);
    }
    const auto answer = ParseJson(Page);
    if (!answer || Bindings(*answer) == nullptr) {
        return {TPageKind::Unreadable, u"not a SPARQL JSON result"};
    }
    return HitsVerdict(DecodePage(Page).size());
}

}  // namespace mercaro::wikidata
