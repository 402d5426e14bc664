#include "plugins/sengine_al/ut_SEngineAl.h"

#include "core/ut_RegExpr.h"
#include "core/ut_TextHelper.h"
#include "plugins/sengine_al/ut_HtmlToText.h"

namespace mercaro::sengine_al {

namespace {

constexpr std::u16string_view kKeywordMark = u"#KeyWord#";
constexpr std::u16string_view kStartMark = u"#SearchStartRecord#";

// d / 40 rounded away from zero when there is a remainder: a range ending 1 to 39 records
// below its start still asks for the page at the start.
int64_t PageCount(int32_t iStartRecord, int32_t iEndRecord) {
    const int64_t d = static_cast<int64_t>(iEndRecord) - iStartRecord;
    return d % kPageSize == 0 ? d / kPageSize : d / kPageSize + 1;
}

const TRegExpr& ResultBlock() {
    static const TRegExpr re(
        u"<[Dd][Ii][Vv]><[Hh]3>.*?<[Dd][Ii][Vv] [Cc][Ll][Aa][Ss][Ss]=\"[Rr][Ee][Ss]\">");
    return re;
}

const TRegExpr& TitleElement() {
    static const TRegExpr re(u"<[Hh]3>.*?</[Hh]3>");
    return re;
}

const TRegExpr& UrlSpan() {
    static const TRegExpr re(u"<span class=url>.*?</span>");
    return re;
}

const TRegExpr& AbstractDiv() {
    static const TRegExpr re(u"<div class=\"abstr\".*?</div>");
    return re;
}

}  // namespace

std::u16string SearchUrlTemplate(std::u16string_view endpoint) {
    std::u16string out(endpoint);
    out += u"/search?vc=al&n=40&ei=UTF-8&b=#SearchStartRecord#&p=#KeyWord#";
    return out;
}

TStringList SearchPageUrls(std::u16string_view urlTemplate, int32_t iStartRecord,
                           int32_t iEndRecord, std::u16string_view keyword) {
    TStringList urls;
    if (TrimText(keyword).empty() || iStartRecord < 0) {
        return urls;
    }
    if (urlTemplate.find(kKeywordMark) == std::u16string_view::npos) {
        return urls;
    }
    const int64_t pages = PageCount(iStartRecord, iEndRecord);
    if (pages <= 0) {
        return urls;
    }
    // The keyword goes in first, so a keyword holding the start mark gets the number too.
    const std::u16string withKeyword = ReplaceAllText(urlTemplate, kKeywordMark, keyword);
    for (int64_t c = 0; c < pages; ++c) {
        urls.push_back(
            ReplaceAllText(withKeyword, kStartMark, IntToText(iStartRecord + kPageSize * c)));
    }
    return urls;
}

std::vector<RSearchRecord> DecodeResultPage(std::u16string_view page) {
    std::vector<RSearchRecord> hits;
    ResultBlock().ForEachMatch(page, [&](const TRegExprMatch& m) {
        const std::u16string_view block = page.substr(m.Pos, m.Length);
        RSearchRecord hit;
        hit.Url = HtmlToText(UrlSpan().FirstMatch(block));
        if (TrimText(hit.Url).empty()) {
            return true;
        }
        hit.Title = HtmlToText(TitleElement().FirstMatch(block));
        hit.CompanyRemark = std::u16string(TrimText(HtmlToText(AbstractDiv().FirstMatch(block))));
        hits.push_back(std::move(hit));
        return true;
    });
    return hits;
}

}  // namespace mercaro::sengine_al
