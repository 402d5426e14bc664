#include <gtest/gtest.h>

#include <string>

#include "core/ut_PluginAbi.h"
#include "mercaro/plugin_abi.h"

namespace mercaro {
namespace {

TEST(TransferText, CarriesLengthAndNullIsEmpty) {
    const TBStr empty(u"");
    EXPECT_EQ(empty.Get(), nullptr);
    EXPECT_EQ(mrc_bstr_length(nullptr), 0u);

    const std::u16string withNul(u"a\0b中", 4);
    const TBStr text(withNul);
    EXPECT_EQ(mrc_bstr_length(text.Get()), 4u);
    EXPECT_EQ(text.ToText(), withNul);  // an embedded zero does not cut the text
    EXPECT_EQ(text.Get()[4], 0);        // but a terminator follows it
}

TEST(TransferText, OutParameterReplacesWhatWasHeld) {
    TBStr value(u"old");
    MrcBStr* out = value.Out();
    EXPECT_EQ(*out, nullptr);
    const std::u16string fresh = u"new";
    mrc_bstr_assign(out, reinterpret_cast<const MrcChar*>(fresh.data()), 3);
    EXPECT_EQ(value.ToText(), u"new");
    mrc_bstr_assign(out, nullptr, 0);
    EXPECT_EQ(value.Get(), nullptr);
}

TEST(SharedText, HeaderAndReferenceCounting) {
    MrcSText s = TextToSText(u"héllo");
    ASSERT_NE(s, nullptr);
    const MrcSTextHeader* h = mrc_stext_header(s);
    EXPECT_EQ(h->CodePage, 1200);
    EXPECT_EQ(h->ElemSize, 2);
    EXPECT_EQ(h->RefCount, 1);
    EXPECT_EQ(h->Length, 5);
    EXPECT_EQ(s[5], 0);

    EXPECT_EQ(mrc_stext_addref(s), s);
    EXPECT_EQ(h->RefCount, 2);
    mrc_stext_release(s);
    // One reference left: still alive (the analyzer cannot follow the count).
    EXPECT_EQ(STextToText(s), u"héllo");  // NOLINT(clang-analyzer-unix.Malloc)
    mrc_stext_release(s);                 // freed here; ASan checks there is no leak

    EXPECT_EQ(TextToSText(u""), nullptr);
    EXPECT_EQ(STextToText(nullptr), u"");
}

TEST(SharedText, ConstantIsNeverFreed) {
    struct {
        MrcSTextHeader Header{MRC_STEXT_CODEPAGE, 2, MRC_STEXT_CONSTANT, 2};
        MrcChar Units[3]{'o', 'k', 0};
    } constant;
    MrcSText s = constant.Units;
    mrc_stext_addref(s);
    mrc_stext_release(s);
    mrc_stext_release(s);  // a free of stack memory would be caught by ASan
    EXPECT_EQ(constant.Header.RefCount, MRC_STEXT_CONSTANT);
    EXPECT_EQ(STextToText(s), u"ok");
}

TEST(SearchRecordAbi, FreshRecordIsEmptyAndRoundTripsEveryField) {
    MrcSearchRecord* fresh = mrc_search_record_new();
    // The analyzer does not see that a failed assertion here has nothing to free.
    ASSERT_NE(fresh, nullptr);  // NOLINT(clang-analyzer-unix.Malloc)
    fresh->Title = TextToSText(u"Only the four");
    fresh->Url = TextToSText(u"www.a.test");
    const RSearchRecord partial = SearchRecordFromAbi(*fresh);
    EXPECT_EQ(partial.CheckHttp, 0);
    EXPECT_EQ(partial.SearchEngineType, 0);
    EXPECT_EQ(partial.ResultType, 0);
    EXPECT_EQ(partial.KeywordCode, u"");
    EXPECT_EQ(partial.Title, u"Only the four");
    mrc_search_record_free(fresh);

    RSearchRecord full;
    std::u16string* texts[] = {&full.Title,
                               &full.Url,
                               &full.CompanyName,
                               &full.CompanyRemark,
                               &full.SearchEngine,
                               &full.LXRName,
                               &full.LXRZW,
                               &full.Tel,
                               &full.MobileTel,
                               &full.Fax,
                               &full.EMail,
                               &full.Address,
                               &full.SearchEngineCode,
                               &full.KeywordCode};
    int i = 0;
    for (auto* t : texts) {
        *t = u"field " + std::u16string(1, char16_t(u'A' + i++)) + u" 中";
    }
    full.CheckHttp = 1;
    full.SearchEngineType = -7;
    full.ResultType = 1;
    MrcSearchRecord* abi = NewAbiSearchRecord(full);
    EXPECT_EQ(abi->SearchEngineType, -7);
    EXPECT_EQ(STextToText(abi->KeywordCode), full.KeywordCode);
    EXPECT_EQ(SearchRecordFromAbi(*abi), full);
    mrc_search_record_free(abi);
}

TEST(KeywordAbi, SlotFormsRoundTrip) {
    RKeywordInfo k;
    k.ShowText = u"led lamp";
    k.Keyword = u"led";
    k.NotInclude = u"cheap";
    k.ResultType = 1;
    k.KeywordType = 3;
    k.FilterInfo.TitleBBH = u"toy";
    k.FilterInfo.ContentBH = u"factory";
    k.FilterInfo.FilterType = 2;
    const TAbiKeywordInfo abi(k);
    EXPECT_EQ(KeywordInfoFromAbi(abi.Get()), k);
    TAbiHttpFilterInfo filter(k.FilterInfo);
    EXPECT_EQ(HttpFilterInfoFromAbi(*filter.Get()), k.FilterInfo);
}

TEST(HostStringList, AddThroughTheTableKeepsOrder) {
    THostStringList list;
    MrcStringList* object = *list.Variable();
    const std::u16string a = u"http://127.0.0.1/a", b = u"第二";
    EXPECT_EQ(mrc_string_list_add(object, reinterpret_cast<const MrcChar*>(a.data()), 18), 0);
    EXPECT_EQ(mrc_string_list_add(object, reinterpret_cast<const MrcChar*>(b.data()), 2), 1);
    EXPECT_EQ(mrc_string_list_add(object, nullptr, 0), 2);   // an empty entry is still one
    EXPECT_EQ(mrc_string_list_add(object, nullptr, 5), -1);  // refused, nothing stored
    EXPECT_EQ(mrc_string_list_add(object, reinterpret_cast<const MrcChar*>(a.data()), -1), -1);
    EXPECT_EQ(list.Items, (TStringList{a, b, u""}));
}

TEST(TakeSearchRecords, TakesEveryRecordSkipsNullsAndFreesTheList) {
    EXPECT_TRUE(TakeSearchRecords(nullptr).empty());

    MrcPointerList* list = mrc_pointer_list_new();
    ASSERT_NE(list, nullptr);  // NOLINT(clang-analyzer-unix.Malloc): nothing to free when null
    for (int i = 0; i < 40; ++i) {
        RSearchRecord r;
        r.Title = u"hit " + IntToText(i);
        ASSERT_TRUE(mrc_pointer_list_add(list, NewAbiSearchRecord(r)));
    }
    ASSERT_TRUE(mrc_pointer_list_add(list, nullptr));
    const auto records = TakeSearchRecords(list);  // ASan reports any record left behind
    ASSERT_EQ(records.size(), 40u);
    EXPECT_EQ(records.front().Title, u"hit 0");
    EXPECT_EQ(records.back().Title, u"hit 39");

    MrcPointerList* empty = mrc_pointer_list_new();
    EXPECT_TRUE(TakeSearchRecords(empty).empty());
}

}  // namespace
}  // namespace mercaro
