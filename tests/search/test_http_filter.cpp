// A hit's acceptance under a job's settings: the six word lists, the host-form test, and the
// record a worker hands over. Workers are made but never started; their messages go to a
// callback target on the test's thread.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ut_MessageTarget.h"
#include "core/ut_Text.h"
#include "search/ut_HttpFilter.h"
#include "search/ut_HttpSearchEngine.h"

namespace mercaro {
namespace {

TEST(TopLevelDomainText, HoldsTheFixedListOfEndings) {
    const std::u16string_view text = TopLevelDomainText();
    EXPECT_EQ(text.size(), 1230u);
    EXPECT_TRUE(text.starts_with(u"(\\.ad|"));
    EXPECT_TRUE(text.ends_with(u"\\.中国\\/\")+"));
    size_t names = 0;
    for (size_t at = text.find(u"\\."); at != std::u16string_view::npos;
         at = text.find(u"\\.", at + 1)) {
        ++names;
    }
    EXPECT_EQ(names, 243u);
}

struct THostCase {
    std::u16string Url;
    bool Passes;
};

TEST(HasCompanyHostForm, KeepsACompanyLabelWithItsEndings) {
    const THostCase cases[] = {
        {u"www.brightfield.com", true},
        {u"brightfield.com", true},
        {u"http://www.brightfield.com/en/index.html", true},
        {u"brightfield.co.uk", true},
        {u"www.brightfield.co.uk/about", true},
        {u"shop.brightfield.com", false},
        {u"east.shop.brightfield.com", false},
        {u"a.b.brightfield.com", true},   // one-letter labels start endings (".ad", ".ba")
        {u"WWW.BRIGHTFIELD.COM", false},  // upper-case labels are never endings
        {u"brightfield.c", true},         // the start of an ending counts as one
        {u"brightfield.公司", true},
        {u"brightfield.example", false},  // "example" is no ending
        {u"", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HasCompanyHostForm(c.Url), c.Passes) << TextToUtf8(c.Url);
    }
}

TEST(FilterWordLists, BlankTextImposesNothingButEmptyWordsDo) {
    EXPECT_FALSE(MakeFilterWordList(u"").has_value());
    EXPECT_FALSE(MakeFilterWordList(u"   \t").has_value());
    const TFilterWordList lonePair = MakeFilterWordList(u"\"\"");
    ASSERT_TRUE(lonePair.has_value());
    // An inclusion list whose words are all empty fails every field.
    EXPECT_TRUE(FailsWordPair(std::nullopt, lonePair, u"anything"));
    EXPECT_FALSE(FailsWordPair(lonePair, std::nullopt, u"anything"));
    EXPECT_FALSE(FailsWordPair(std::nullopt, std::nullopt, u"anything"));
}

// A hit's acceptance under a job's settings, and what a worker of that job hands over.
class WorkerExamination : public ::testing::Test {
protected:
    void SetUp() override {
        target_ = std::make_shared<TCallbackMessageTarget>([this](TMessage& msg) {
            ASSERT_EQ(msg.Msg, WM_SEARCH_RECORD);
            auto record = msg.TakePayload<RSearchRecord>();
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(msg.LParam, reinterpret_cast<std::intptr_t>(record.get()));
            kept_.push_back(*record);
        });
    }

    void SetFilter(const RHttpFilterInfo& filter) {
        job_.FilterInfo = filter;
        job_.FilterLists = THttpFilterLists(filter);
    }

    // True when the job accepts the hit.
    bool Examine(const RSearchRecord& hit) const { return AcceptSearchHit(job_, hit).has_value(); }

    // A worker of the job (never started) offered the hit; true when it delivered.
    bool Append(const RSearchRecord& hit) {
        TRecordBudget budget(1);
        ThreadSearchRecord worker(std::make_shared<const RSearchJobSettings>(job_),
                                  u"http://127.0.0.1:9/page", nullptr, target_, budget);
        return worker.SearchRecordAppend(hit);
    }

    static RSearchRecord Hit(std::u16string title, std::u16string url, std::u16string remark,
                             int32_t checkHttp = 0) {
        RSearchRecord hit;
        hit.Title = std::move(title);
        hit.Url = std::move(url);
        hit.CompanyRemark = std::move(remark);
        hit.CheckHttp = checkHttp;
        return hit;
    }

    std::shared_ptr<TCallbackMessageTarget> target_;
    RSearchJobSettings job_;
    std::vector<RSearchRecord> kept_;
};

struct TFilterCase {
    const char* Name;
    RHttpFilterInfo Filter;
    RSearchRecord Hit;
    bool Kept;
};

RHttpFilterInfo Filter(std::u16string titleBH, std::u16string titleBBH, std::u16string httpBH,
                       std::u16string httpBBH, std::u16string contentBH,
                       std::u16string contentBBH) {
    RHttpFilterInfo f;
    f.TitleBH = std::move(titleBH);
    f.TitleBBH = std::move(titleBBH);
    f.HttpBH = std::move(httpBH);
    f.HttpBBH = std::move(httpBBH);
    f.ContentBH = std::move(contentBH);
    f.ContentBBH = std::move(contentBBH);
    return f;
}

TEST_F(WorkerExamination, AppliesTheSixWordLists) {
    const auto hit = [](const char16_t* title, const char16_t* url, const char16_t* remark) {
        return Hit(title, url, remark);
    };
    const TFilterCase cases[] = {
        {"no filter", {}, hit(u"Lamp maker", u"www.a.example", u"lamps"), true},
        {"title include, either word", Filter(u"red blue", u"", u"", u"", u"", u""),
         hit(u"Blue lamps", u"x.example", u""), true},
        {"title include, neither word", Filter(u"red blue", u"", u"", u"", u"", u""),
         hit(u"Green lamps", u"x.example", u""), false},
        {"title include phrase needs the whole phrase",
         Filter(u"\"red blue\"", u"", u"", u"", u"", u""), hit(u"Red lamps, blue", u"x", u""),
         false},
        {"title include phrase present", Filter(u"\"red blue\"", u"", u"", u"", u"", u""),
         hit(u"RED BLUE lamps", u"x", u""), true},
        {"title exclude, any case", Filter(u"", u"shop", u"", u"", u"", u""),
         hit(u"Lamp Shop", u"x", u""), false},
        {"address exclude", Filter(u"", u"", u"", u"alibaba", u"", u""),
         hit(u"t", u"www.AliBaba.example/x", u"made by us"), false},
        {"address exclude does not look at the description",
         Filter(u"", u"", u"", u"alibaba", u"", u""), hit(u"t", u"www.a.example", u"alibaba"),
         true},
        {"description exclude", Filter(u"", u"", u"", u"", u"", u"alibaba"),
         hit(u"t", u"www.a.example", u"sold on alibaba"), false},
        {"description exclude does not look at the address",
         Filter(u"", u"", u"", u"", u"", u"alibaba"), hit(u"t", u"alibaba.example", u"x"), true},
        {"address include", Filter(u"", u"", u".example", u"", u"", u""),
         hit(u"t", u"www.a.test", u""), false},
        {"description include", Filter(u"", u"", u"", u"", u"factory", u""),
         hit(u"t", u"a", u"A FACTORY outlet"), true},
        {"blank include imposes nothing", Filter(u"   ", u"", u"", u"", u"", u""),
         hit(u"t", u"a", u""), true},
        {"empty quoted include drops everything", Filter(u"\"\"", u"", u"", u"", u"", u""),
         hit(u"t", u"a", u""), false},
        {"exclusion wins over inclusion", Filter(u"lamp", u"cheap", u"", u"", u"", u""),
         hit(u"cheap lamp", u"a", u""), false},
    };
    for (const auto& c : cases) {
        SetFilter(c.Filter);
        EXPECT_EQ(Examine(c.Hit), c.Kept) << c.Name;
    }
}

TEST_F(WorkerExamination, HostFormTestOnlyForWebsitesWithTheCheckFlag) {
    struct TCase {
        const char* Name;
        int32_t ResultType;
        int32_t CheckHttp;
        std::u16string Url;
        bool Kept;
    };
    const TCase cases[] = {
        {"www company com", 0, 1, u"www.brightfield.com", true},
        {"shop company com", 0, 1, u"shop.brightfield.com", false},
        {"three ordinary labels", 0, 1, u"east.shop.brightfield.com", false},
        {"capitals", 0, 1, u"WWW.BRIGHTFIELD.COM", false},
        {"company co uk", 0, 1, u"brightfield.co.uk", true},
        {"check flag 0 skips the test", 0, 0, u"shop.brightfield.com", true},
        {"check flag 2 skips the test", 0, 2, u"shop.brightfield.com", true},
        {"web pages skip the test", 1, 1, u"shop.brightfield.com", true},
    };
    for (const auto& c : cases) {
        job_.ResultType = c.ResultType;
        EXPECT_EQ(Examine(Hit(u"t", c.Url, u"", c.CheckHttp)), c.Kept) << c.Name;
    }
}

TEST_F(WorkerExamination, HandsOverANewRecordFilledFromTheHitAndTheJob) {
    job_.CheckHttp = 1;
    job_.SearchEngineType = 4;
    job_.SearchEngineName = u"engine";
    job_.KeywordName = u"led";
    job_.SearchEngineCode = u"code-not-passed";
    job_.KeywordCode = u"kcode-not-passed";

    RSearchRecord hit = Hit(u"Title", u"http://www.maker.example/products/a.html", u"remark");
    hit.CompanyName = u"Maker";
    hit.SearchEngine = u"se";
    hit.LXRName = u"n";
    hit.LXRZW = u"z";
    hit.Tel = u"t";
    hit.MobileTel = u"m";
    hit.Fax = u"f";
    hit.EMail = u"e";
    hit.Address = u"a";
    hit.SearchEngineType = 99;
    hit.SearchEngineCode = u"from the plug-in";
    hit.KeywordCode = u"from the plug-in";

    job_.ResultType = 0;
    RSearchRecord expected = hit;
    expected.Url = u"www.maker.example";
    expected.CheckHttp = 1;
    expected.SearchEngineType = 4;
    expected.ResultType = 0;
    expected.SearchEngineCode = u"engine";
    expected.KeywordCode = u"led";
    EXPECT_EQ(AcceptSearchHit(job_, hit), expected);
    // A worker hands over exactly that record.
    ASSERT_TRUE(Append(hit));
    ASSERT_EQ(kept_.size(), 1u);
    EXPECT_EQ(kept_.back(), expected);

    job_.ResultType = 1;
    const std::optional<RSearchRecord> page = AcceptSearchHit(job_, hit);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->Url, hit.Url);  // web pages keep the whole address
    EXPECT_EQ(page->ResultType, 1);
}

TEST_F(WorkerExamination, ADroppedHitIsNotHandedOver) {
    SetFilter(Filter(u"", u"shop", u"", u"", u"", u""));
    EXPECT_TRUE(Append(Hit(u"Lamp Shop", u"www.a.example", u"")));
    EXPECT_TRUE(kept_.empty());
}

TEST_F(WorkerExamination, ReportsAReceiverThatIsGone) {
    target_->Close();
    EXPECT_FALSE(Append(Hit(u"t", u"www.a.example", u"")));
    EXPECT_TRUE(kept_.empty());
}

}  // namespace
}  // namespace mercaro
