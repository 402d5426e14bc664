// Search-engine plug-ins for the host's tests, built several times with different settings:
//   TEST_PLUGIN_MAX_THREADS   exports GetMaxThreadCount with this value
//   TEST_PLUGIN_CONFIG        exports every configuration export, none with its preset
//   TEST_PLUGIN_DECODE_FAILS  DecodeSearchPage fails on pages that ask for it: returns no
//                             list for "DECODE-NULL", throws for "DECODE-THROW"
// Every build exports GetSearchHttps and DecodeSearchPage with the reference plug-in's
// addresses and markup, and TestPluginSetEndpoint, which the host never looks up: a test
// loads the same file first and points the plug-in at its fake engine.
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ut_PluginAbi.h"
#include "core/ut_Text.h"
#include "mercaro/plugin_abi.h"
#include "plugins/sengine_al/ut_SEngineAl.h"

namespace {

std::mutex endpointMutex;
std::u16string endpoint = u"http://127.0.0.1:9";

std::u16string Endpoint() {
    std::lock_guard lock(endpointMutex);
    return endpoint;
}

[[maybe_unused]] void AssignOut(MrcBStr* out, std::u16string_view text) {
    mrc_bstr_assign(out, reinterpret_cast<const MrcChar*>(text.data()),
                    static_cast<uint32_t>(text.size()));
}

MrcPointerList* ToPointerList(const std::vector<mercaro::RSearchRecord>& hits) {
    MrcPointerList* list = mrc_pointer_list_new();
    for (const mercaro::RSearchRecord& hit : hits) {
        mrc_pointer_list_add(list, mercaro::NewAbiSearchRecord(hit));
    }
    return list;
}

}  // namespace

MRC_PLUGIN_EXPORT void TestPluginSetEndpoint(const char* url) {
    std::lock_guard lock(endpointMutex);
    endpoint = mercaro::Utf8ToText(url);
}

MRC_PLUGIN_EXPORT int32_t GetSearchHttps(MrcStringList** list, int32_t iStartRecord,
                                         int32_t iEndRecord, MrcBStr keyword) {
    const auto urls =
        mercaro::sengine_al::SearchPageUrls(mercaro::sengine_al::SearchUrlTemplate(Endpoint()),
                                            iStartRecord, iEndRecord, mercaro::BStrToText(keyword));
    for (const std::u16string& url : urls) {
        mrc_string_list_add(*list, reinterpret_cast<const MrcChar*>(url.data()),
                            static_cast<int32_t>(url.size()));
    }
    return 0;
}

MRC_PLUGIN_EXPORT MrcPointerList* DecodeSearchPage(MrcBStr page) {
    const std::u16string text = mercaro::BStrToText(page);
#ifdef TEST_PLUGIN_DECODE_FAILS
    if (text.find(u"DECODE-NULL") != std::u16string::npos) {
        return nullptr;
    }
    if (text.find(u"DECODE-THROW") != std::u16string::npos) {
        throw std::runtime_error("this page breaks the decoder");
    }
#endif
    return ToPointerList(mercaro::sengine_al::DecodeResultPage(text));
}

#ifdef TEST_PLUGIN_MAX_THREADS
MRC_PLUGIN_EXPORT int32_t GetMaxThreadCount(void) {
    return TEST_PLUGIN_MAX_THREADS;
}
#endif

#ifdef TEST_PLUGIN_CONFIG
MRC_PLUGIN_EXPORT void GetSearchEngineName(MrcBStr* name) {
    AssignOut(name, u"引擎 one");
}
MRC_PLUGIN_EXPORT int32_t GetCheckHttp(void) {
    return 1;
}
MRC_PLUGIN_EXPORT void GetURLEncodeType(MrcBStr* encoding) {
    AssignOut(encoding, u"gbk");
}
MRC_PLUGIN_EXPORT void GetEncodeType(MrcBStr* encoding) {
    AssignOut(encoding, u"big5");
}
MRC_PLUGIN_EXPORT int32_t GetSubmitType(void) {
    return 1;
}
MRC_PLUGIN_EXPORT int32_t GetSearchEngineType(void) {
    return 7;
}
MRC_PLUGIN_EXPORT void GetCookieUrlFun(MrcBStr* url) {
    AssignOut(url, u"http://127.0.0.1:9/cookie");
}
MRC_PLUGIN_EXPORT void GetKeywordByKeywordInfo(MrcSText* result, MrcKeywordInfo keywordInfo,
                                               MrcHttpFilterInfo* filterInfo) {
    // Echoes the keyword with a mark and moves the title exclusion into the inclusion, so a
    // test sees both directions of the call.
    const std::u16string text = u"q:" + mercaro::STextToText(keywordInfo.Keyword);
    mrc_stext_assign(result, reinterpret_cast<const MrcChar*>(text.data()),
                     static_cast<int32_t>(text.size()));
    const std::u16string moved = mercaro::STextToText(filterInfo->TitleBBH);
    mrc_stext_assign(&filterInfo->TitleBH, reinterpret_cast<const MrcChar*>(moved.data()),
                     static_cast<int32_t>(moved.size()));
    mrc_stext_assign(&filterInfo->TitleBBH, nullptr, 0);
}
#endif
