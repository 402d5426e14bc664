// The reference plug-in's exports. Each one catches everything and answers with its empty
// result, because no exception may cross into the host; none keeps state between calls,
// so workers may call them concurrently.
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/ut_PluginAbi.h"
#include "core/ut_Text.h"
#include "mercaro/plugin_abi.h"
#include "plugins/sengine_al/ut_SEngineAl.h"

namespace {

// An environment variable (when set and not empty) wins over the build-time default, so one
// build can be pointed at another demo server; it is read on every call, so a change made
// while the plug-in is loaded takes effect at once.
std::u16string Setting(const char* variable, std::string_view fallback) {
    const char* value = std::getenv(variable);
    return mercaro::Utf8ToText(value != nullptr && *value != '\0' ? std::string_view(value)
                                                                  : fallback);
}

std::u16string EngineSearchEndpoint() {
    return Setting("SENGINE_AL_ENDPOINT", SENGINE_AL_DEFAULT_ENDPOINT);
}

std::u16string EngineDisplayName() {
    return Setting("SENGINE_AL_NAME", SENGINE_AL_DEFAULT_NAME);
}

void AssignOut(MrcBStr* out, std::u16string_view text) {
    mrc_bstr_assign(out, reinterpret_cast<const MrcChar*>(text.data()),
                    static_cast<uint32_t>(text.size()));
}

MrcPointerList* ToPointerList(const std::vector<mercaro::RSearchRecord>& hits) {
    struct ListGuard {
        MrcPointerList* List;
        ~ListGuard() { mrc_pointer_list_destroy(List); }
    } guard{mrc_pointer_list_new()};
    if (guard.List == nullptr) {
        throw std::bad_alloc();
    }
    for (const mercaro::RSearchRecord& hit : hits) {
        MrcSearchRecord* record = mercaro::NewAbiSearchRecord(hit);
        if (mrc_pointer_list_add(guard.List, record) == 0) {
            mrc_search_record_free(record);
            throw std::bad_alloc();
        }
    }
    MrcPointerList* list = guard.List;
    guard.List = nullptr;
    return list;
}

}  // namespace

MRC_PLUGIN_EXPORT void GetSearchEngineName(MrcBStr* name) {
    try {
        AssignOut(name, EngineDisplayName());
    } catch (...) {
    }
}

MRC_PLUGIN_EXPORT int32_t GetCheckHttp(void) {
    return 0;
}

MRC_PLUGIN_EXPORT void GetURLEncodeType(MrcBStr* encoding) {
    try {
        AssignOut(encoding, u"utf-8");
    } catch (...) {
    }
}

MRC_PLUGIN_EXPORT void GetEncodeType(MrcBStr* encoding) {
    try {
        AssignOut(encoding, u"utf-8");
    } catch (...) {
    }
}

MRC_PLUGIN_EXPORT int32_t GetSearchHttps(MrcStringList** list, int32_t iStartRecord,
                                         int32_t iEndRecord, MrcBStr keyword) {
    try {
        if (list == nullptr || *list == nullptr) {
            return 0;
        }
        const auto urls = mercaro::sengine_al::SearchPageUrls(
            mercaro::sengine_al::SearchUrlTemplate(EngineSearchEndpoint()), iStartRecord,
            iEndRecord, mercaro::BStrToText(keyword));
        for (const std::u16string& url : urls) {
            const auto* units = reinterpret_cast<const MrcChar*>(url.data());
            // A gap would shift every later page, so stop at the first address refused.
            if (mrc_string_list_add(*list, units, static_cast<int32_t>(url.size())) < 0) {
                break;
            }
        }
    } catch (...) {
    }
    return 0;
}

MRC_PLUGIN_EXPORT MrcPointerList* DecodeSearchPage(MrcBStr page) {
    try {
        return ToPointerList(mercaro::sengine_al::DecodeResultPage(mercaro::BStrToText(page)));
    } catch (...) {
        // Whatever went wrong, the host gets a page without hits.
        return mrc_pointer_list_new();
    }
}
