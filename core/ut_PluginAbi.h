// The C++ side of the plug-in ABI (plugin_abi.h): transfer and shared texts as RAII values,
// records converted between their C++ and slot forms, the host's string list and the
// taking-over of a plug-in's result list. Used by the host and by plug-ins written in C++.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ut_DataType.h"
#include "core/ut_Text.h"
#include "mercaro/plugin_abi.h"

namespace mercaro {

// The largest record number a search may ask an engine for: the bound of the screen's number
// boxes and of the command line's --start and --end. The plug-in makes one address per page of
// the range, so an unbounded range is an unbounded list.
inline constexpr int32_t kMaxSearchRecord = 1'000'000;

// Owns one transfer text.
class TBStr {
public:
    TBStr() = default;
    explicit TBStr(std::u16string_view text);
    ~TBStr() { mrc_bstr_free(p_); }
    TBStr(TBStr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    TBStr& operator=(TBStr&& other) noexcept;
    TBStr(const TBStr&) = delete;
    TBStr& operator=(const TBStr&) = delete;

    [[nodiscard]] MrcBStr Get() const { return p_; }
    // For an out-parameter export: frees what is held and hands out the variable.
    MrcBStr* Out();
    [[nodiscard]] std::u16string ToText() const;

private:
    MrcBStr p_ = nullptr;
};

std::u16string BStrToText(const MrcChar* text);
std::u16string STextToText(MrcSText text);
// A shared text with one reference (null for the empty text). Throws std::bad_alloc.
MrcSText TextToSText(std::u16string_view text);

// Slot form -> value. The slot record stays the caller's.
RSearchRecord SearchRecordFromAbi(const MrcSearchRecord& record);
RKeywordInfo KeywordInfoFromAbi(const MrcKeywordInfo& info);
RHttpFilterInfo HttpFilterInfoFromAbi(const MrcHttpFilterInfo& info);

// Value -> a new heap record in slot form, freed with mrc_search_record_free.
// Throws std::bad_alloc.
MrcSearchRecord* NewAbiSearchRecord(const RSearchRecord& record);

// Slot forms that own their texts, for passing keyword and filter records by value.
class TAbiKeywordInfo {
public:
    explicit TAbiKeywordInfo(const RKeywordInfo& info);
    ~TAbiKeywordInfo();
    TAbiKeywordInfo(const TAbiKeywordInfo&) = delete;
    TAbiKeywordInfo& operator=(const TAbiKeywordInfo&) = delete;
    [[nodiscard]] const MrcKeywordInfo& Get() const { return info_; }

private:
    MrcKeywordInfo info_{};
};

class TAbiHttpFilterInfo {
public:
    explicit TAbiHttpFilterInfo(const RHttpFilterInfo& info);
    ~TAbiHttpFilterInfo();
    TAbiHttpFilterInfo(const TAbiHttpFilterInfo&) = delete;
    TAbiHttpFilterInfo& operator=(const TAbiHttpFilterInfo&) = delete;
    MrcHttpFilterInfo* Get() { return &info_; }

private:
    MrcHttpFilterInfo info_{};
};

// The host's string list: a plug-in appends through Add; the host reads Items.
class THostStringList {
public:
    THostStringList();
    THostStringList(const THostStringList&) = delete;
    THostStringList& operator=(const THostStringList&) = delete;

    // The variable a plug-in's GetSearchHttps receives the address of.
    MrcStringList** Variable() { return &variable_; }
    TStringList Items;

private:
    struct Object {
        MrcStringList Base;
        THostStringList* Owner;
    };
    static int32_t Add(MrcStringList* self, const MrcChar* units, int32_t length) noexcept;
    Object object_;
    MrcStringList* variable_;
};

// Takes every record out of a plug-in's result list, frees them and destroys the list.
// A null list gives no records.
std::vector<RSearchRecord> TakeSearchRecords(MrcPointerList* list);

// "MERCARO_ENGINE_BRAVE_APIKEY": the environment variable whose value an engine plug-in takes
// for its setting (here engine BRAVE's ApiKey) ahead of the host's; the host needs the name
// to know what a plug-in may have put into an address.
std::string EngineSettingVariable(std::u16string_view EngineCode, std::u16string_view Setting);

}  // namespace mercaro
