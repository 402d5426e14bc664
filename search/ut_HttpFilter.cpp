#include "search/ut_HttpFilter.h"

#include <algorithm>

#include "core/ut_TextHelper.h"
#include "core/ut_UrlHelper.h"
#include "search/ut_SearchKeyword.h"

namespace mercaro {

namespace {

// 243 endings, each written as "\." and the name; searched as plain text, never compiled.
constexpr std::u16string_view kTopLevelDomains =
    u"(\\.ad|\\.ae|\\.af|\\.ag|\\.ai|\\.al|\\.am|\\.an|\\.ao|\\.aq|\\.ar|\\.as|\\.at|\\.au|"
    u"\\.aw|\\.az|\\.ba|\\.bb|\\.bd|\\.be|\\.bf|\\.bg|\\.bh|\\.biz|\\.bi|\\.bj|\\.bm|\\.bn|"
    u"\\.bo|\\.br|\\.bs|\\.bt|\\.bv|\\.bw|\\.by|\\.bz|\\.ca|\\.cc|\\.cf|\\.cg|\\.ch|\\.ci|"
    u"\\.ck|\\.cl|\\.cm|\\.cn|\\.com|\\.co|\\.cq|\\.cr|\\.cu|\\.cv|\\.cx|\\.cy|\\.cz|\\.de|"
    u"\\.dj|\\.dk|\\.dm|\\.do|\\.dz|\\.ec|\\.ee|\\.eg|\\.eh|\\.es|\\.et|\\.ev|\\.fi|\\.fj|"
    u"\\.fk|\\.fm|\\.fo|\\.fr|\\.ga|\\.gb|\\.gd|\\.ge|\\.gf|\\.gh|\\.gi|\\.gl|\\.gm|\\.gn|"
    u"\\.gp|\\.gr|\\.gt|\\.gu|\\.gw|\\.gy|\\.hk|\\.hm|\\.hn|\\.hr|\\.ht|\\.hu|\\.id|\\.ie|"
    u"\\.il|\\.info|\\.in|\\.io|\\.iq|\\.ir|\\.is|\\.it|\\.jm|\\.jo|\\.jp|\\.ke|\\.kg|\\.kh|"
    u"\\.ki|\\.km|\\.kn|\\.kp|\\.kr|\\.kw|\\.ky|\\.kz|\\.la|\\.lb|\\.lc|\\.li|\\.lk|\\.lr|"
    u"\\.ls|\\.lt|\\.lu|\\.lv|\\.ly|\\.ma|\\.mc|\\.md|\\.mg|\\.mh|\\.ml|\\.mm|\\.mn|\\.mobi|"
    u"\\.mo|\\.mp|\\.mq|\\.mr|\\.ms|\\.mt|\\.mv|\\.mw|\\.mx|\\.my|\\.mz|\\.name|\\.na|\\.nc|"
    u"\\.net|\\.ne|\\.nf|\\.ng|\\.ni|\\.nl|\\.no|\\.np|\\.nr|\\.nt|\\.nu|\\.nz|\\.om|\\.org|"
    u"\\.pa|\\.pe|\\.pf|\\.pg|\\.ph|\\.pk|\\.pl|\\.pm|\\.pn|\\.pr|\\.pt|\\.pw|\\.py|\\.qa|"
    u"\\.re|\\.ro|\\.ru|\\.rw|\\.sa|\\.sb|\\.sc|\\.sd|\\.se|\\.sg|\\.sh|\\.si|\\.sj|\\.sk|"
    u"\\.sl|\\.sm|\\.sn|\\.so|\\.sr|\\.st|\\.su|\\.sy|\\.sz|\\.tc|\\.td|\\.tf|\\.tg|\\.th|"
    u"\\.tj|\\.tk|\\.tm|\\.tn|\\.to|\\.tp|\\.tr|\\.tt|\\.tv|\\.tw|\\.tz|\\.ua|\\.ug|\\.uk|"
    u"\\.us|\\.uy|\\.va|\\.vc|\\.ve|\\.vg|\\.vn|\\.vu|\\.wf|\\.ws|\\.ye|\\.yu|\\.za|\\.zm|"
    u"\\.zr|\\.zw|\\.公司|\\.网络|\\.中国\\/\")+";

// A label is an ending, or the start of one, when "." and the label occur in the list.
bool IsEnding(std::u16string_view label) {
    for (size_t at = kTopLevelDomains.find(label, 1); at != std::u16string_view::npos;
         at = kTopLevelDomains.find(label, at + 1)) {
        if (kTopLevelDomains[at - 1] == u'.') {
            return true;
        }
    }
    return false;
}

}  // namespace

TFilterWordList MakeFilterWordList(std::u16string_view Text) {
    if (TrimText(Text).empty()) {
        return std::nullopt;
    }
    return SplitWords(Text);
}

bool ContainsAnyWord(const TStringList& Words, std::u16string_view Field) {
    for (const std::u16string& word : Words) {
        if (!word.empty() && PosNoCase(word, Field) > 0) {
            return true;
        }
    }
    return false;
}

bool FailsWordPair(const TFilterWordList& Exclude, const TFilterWordList& Include,
                   std::u16string_view Field) {
    if (Exclude && ContainsAnyWord(*Exclude, Field)) {
        return true;
    }
    return Include && !ContainsAnyWord(*Include, Field);
}

THttpFilterLists::THttpFilterLists(const RHttpFilterInfo& FilterInfo)
    : TitleBBH(MakeFilterWordList(FilterInfo.TitleBBH)),
      TitleBH(MakeFilterWordList(FilterInfo.TitleBH)),
      HttpBBH(MakeFilterWordList(FilterInfo.HttpBBH)),
      HttpBH(MakeFilterWordList(FilterInfo.HttpBH)),
      ContentBBH(MakeFilterWordList(FilterInfo.ContentBBH)),
      ContentBH(MakeFilterWordList(FilterInfo.ContentBH)) {}

bool THttpFilterLists::Removes(std::u16string_view Title, std::u16string_view Url,
                               std::u16string_view Remark) const {
    return FailsWordPair(TitleBBH, TitleBH, Title) || FailsWordPair(HttpBBH, HttpBH, Url) ||
           FailsWordPair(ContentBBH, ContentBH, Remark);
}

std::u16string_view TopLevelDomainText() {
    return kTopLevelDomains;
}

bool HasCompanyHostForm(std::u16string_view Url) {
    std::u16string host = GetUrlHost(Url);
    host = ReplaceAllText(host, u"http://", u"");
    host = ReplaceAllText(host, u"www.", u"");
    TStringList labels;
    SplitText(labels, host, u".");
    const auto ordinary = std::count_if(labels.begin(), labels.end(),
                                        [](const std::u16string& l) { return !IsEnding(l); });
    return ordinary <= 1;
}

}  // namespace mercaro
