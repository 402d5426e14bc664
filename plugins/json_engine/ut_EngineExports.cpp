#include "plugins/json_engine/ut_EngineExports.h"

#include <new>

#include "core/ut_PluginAbi.h"

namespace mercaro::json_engine {

namespace {

void AssignOut(MrcBStr* Out, std::u16string_view Text) {
    if (Out != nullptr) {
        mrc_bstr_assign(Out, reinterpret_cast<const MrcChar*>(Text.data()),
                        static_cast<uint32_t>(Text.size()));
    }
}

// Appends in order and stops at the first line refused: a gap would shift later pages.
void AddAll(MrcStringList** List, const TStringList& Lines) {
    if (List == nullptr || *List == nullptr) {
        return;
    }
    for (const std::u16string& line : Lines) {
        if (mrc_string_list_add(*List, reinterpret_cast<const MrcChar*>(line.data()),
                                static_cast<int32_t>(line.size())) < 0) {
            break;
        }
    }
}

MrcPointerList* ToPointerList(const std::vector<RSearchRecord>& Hits) {
    struct ListGuard {
        MrcPointerList* List;
        ~ListGuard() { mrc_pointer_list_destroy(List); }
    } guard{mrc_pointer_list_new()};
    if (guard.List == nullptr) {
        throw std::bad_alloc();
    }
    for (const RSearchRecord& hit : Hits) {
        MrcSearchRecord* record = NewAbiSearchRecord(hit);
        if (mrc_pointer_list_add(guard.List, record) == 0) {
            mrc_search_record_free(record);
            throw std::bad_alloc();
        }
    }
    MrcPointerList* list = guard.List;
    guard.List = nullptr;
    return list;
}

MrcBStr NewBStr(std::u16string_view Text) {
    return Text.empty() ? nullptr
                        : mrc_bstr_alloc(reinterpret_cast<const MrcChar*>(Text.data()),
                                         static_cast<uint32_t>(Text.size()));
}

}  // namespace

THostSettings& HostSettings() {
    static THostSettings settings;
    return settings;
}

void ExportSearchEngineName(const TEngine& Engine, MrcBStr* Name) {
    try {
        AssignOut(Name, Engine.DisplayName());
    } catch (...) {
    }
}

void ExportUtf8(MrcBStr* Encoding) {
    try {
        AssignOut(Encoding, u"utf-8");
    } catch (...) {
    }
}

int32_t ExportMaxThreadCount(const TEngine& Engine) {
    return Engine.MaxThreadCount();
}

int32_t ExportSearchHttps(const TEngine& Engine, MrcStringList** List, int32_t Start, int32_t End,
                          MrcBStr Keyword) {
    try {
        const TSettingValues values = EffectiveSettings(Engine, HostSettings().Get());
        if (!MissingSetting(Engine, values).empty()) {
            return 0;
        }
        AddAll(List, Engine.PageUrls(values, Start, End, BStrToText(Keyword)));
    } catch (...) {
    }
    return 0;
}

MrcPointerList* ExportDecodeSearchPage(const TEngine& Engine, MrcBStr Page) {
    try {
        return ToPointerList(Engine.DecodePage(BStrToText(Page)));
    } catch (...) {
        return mrc_pointer_list_new();
    }
}

void ExportEngineCode(const TEngine& Engine, MrcBStr* Code) {
    try {
        AssignOut(Code, Engine.Code());
    } catch (...) {
    }
}

int32_t ExportSettingInfo(const TEngine& Engine, int32_t Index, MrcSettingInfo* Info) {
    try {
        const auto settings = Engine.Settings();
        if (Info == nullptr || Index < 0 || static_cast<std::size_t>(Index) >= settings.size()) {
            return 0;
        }
        const RSettingDescription& setting = settings[static_cast<std::size_t>(Index)];
        mrc_setting_info_clear(Info);
        Info->Name = NewBStr(setting.Name);
        Info->Label = NewBStr(setting.Label);
        Info->LabelChinese = NewBStr(setting.LabelChinese);
        Info->DefaultValue = NewBStr(setting.DefaultValue);
        Info->Flags = (setting.Secret ? MRC_SETTING_SECRET : 0) |
                      (setting.Required ? MRC_SETTING_REQUIRED : 0);
        return 1;
    } catch (...) {
        return 0;
    }
}

void ExportSetEngineSettings(int32_t Count, const MrcBStr* Names, const MrcBStr* Values) {
    try {
        TSettingValues values;
        for (int32_t i = 0; Names != nullptr && Values != nullptr && i < Count; ++i) {
            values.insert_or_assign(BStrToText(Names[i]), BStrToText(Values[i]));
        }
        HostSettings().Replace(std::move(values));
    } catch (...) {
    }
}

void ExportMissingSetting(const TEngine& Engine, MrcBStr* Name) {
    try {
        AssignOut(Name, MissingSetting(Engine, EffectiveSettings(Engine, HostSettings().Get())));
    } catch (...) {
    }
}

void ExportRequestHeaders(const TEngine& Engine, MrcStringList** List) {
    try {
        AddAll(List, Engine.RequestHeaders(EffectiveSettings(Engine, HostSettings().Get())));
    } catch (...) {
    }
}

int32_t ExportClassifySearchPage(const TEngine& Engine, MrcBStr Page, int32_t HttpStatus,
                                 MrcBStr* Detail) {
    try {
        const RPageVerdict verdict = Engine.ClassifyPage(BStrToText(Page), HttpStatus);
        AssignOut(Detail, verdict.Detail);
        return static_cast<int32_t>(verdict.Kind);
    } catch (...) {
        return MRC_PAGE_UNKNOWN;
    }
}

int32_t ExportRetryDelay(const TEngine& Engine, int32_t HttpStatus, MrcBStr Headers,
                         MrcBStr StatusPage, MrcBStr* StatusUrl) {
    try {
        std::u16string statusUrl;
        const int32_t seconds =
            Engine.RetryDelay(EffectiveSettings(Engine, HostSettings().Get()), HttpStatus,
                              BStrToText(Headers), BStrToText(StatusPage), statusUrl);
        AssignOut(StatusUrl, statusUrl);
        return seconds;
    } catch (...) {
        return -1;
    }
}

}  // namespace mercaro::json_engine
