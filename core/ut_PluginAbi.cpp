#include "core/ut_PluginAbi.h"

#include <limits>
#include <new>

namespace mercaro {

namespace {

const MrcChar* Units(std::u16string_view text) {
    return reinterpret_cast<const MrcChar*>(text.data());
}

std::u16string FromUnits(const MrcChar* units, size_t length) {
    if (units == nullptr || length == 0) {
        return {};
    }
    return {reinterpret_cast<const char16_t*>(units), length};
}

void SetSText(MrcSText& slot, std::u16string_view text) {
    mrc_stext_release(slot);
    slot = nullptr;
    slot = TextToSText(text);
}

}  // namespace

TBStr::TBStr(std::u16string_view text) {
    if (text.empty()) {
        return;
    }
    if (text.size() > std::numeric_limits<uint32_t>::max() / 4) {
        throw std::bad_alloc();
    }
    p_ = mrc_bstr_alloc(Units(text), static_cast<uint32_t>(text.size()));
    if (p_ == nullptr) {
        throw std::bad_alloc();
    }
}

TBStr& TBStr::operator=(TBStr&& other) noexcept {
    if (this != &other) {
        mrc_bstr_free(p_);
        p_ = other.p_;
        other.p_ = nullptr;
    }
    return *this;
}

MrcBStr* TBStr::Out() {
    mrc_bstr_free(p_);
    p_ = nullptr;
    return &p_;
}

std::u16string TBStr::ToText() const {
    return BStrToText(p_);
}

std::u16string BStrToText(const MrcChar* text) {
    return FromUnits(text, mrc_bstr_length(text));
}

std::u16string STextToText(MrcSText text) {
    const int32_t length = mrc_stext_length(text);
    return length > 0 ? FromUnits(text, static_cast<size_t>(length)) : std::u16string();
}

MrcSText TextToSText(std::u16string_view text) {
    if (text.empty()) {
        return nullptr;
    }
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2)) {
        throw std::bad_alloc();
    }
    MrcSText s = mrc_stext_new(Units(text), static_cast<int32_t>(text.size()));
    if (s == nullptr) {
        throw std::bad_alloc();
    }
    return s;
}

RSearchRecord SearchRecordFromAbi(const MrcSearchRecord& r) {
    RSearchRecord out;
    out.Title = STextToText(r.Title);
    out.Url = STextToText(r.Url);
    out.CompanyName = STextToText(r.CompanyName);
    out.CompanyRemark = STextToText(r.CompanyRemark);
    out.SearchEngine = STextToText(r.SearchEngine);
    out.LXRName = STextToText(r.LXRName);
    out.LXRZW = STextToText(r.LXRZW);
    out.Tel = STextToText(r.Tel);
    out.MobileTel = STextToText(r.MobileTel);
    out.Fax = STextToText(r.Fax);
    out.EMail = STextToText(r.EMail);
    out.Address = STextToText(r.Address);
    out.CheckHttp = r.CheckHttp;
    out.SearchEngineType = r.SearchEngineType;
    out.ResultType = r.ResultType;
    out.SearchEngineCode = STextToText(r.SearchEngineCode);
    out.KeywordCode = STextToText(r.KeywordCode);
    return out;
}

RHttpFilterInfo HttpFilterInfoFromAbi(const MrcHttpFilterInfo& f) {
    RHttpFilterInfo out;
    out.TitleBBH = STextToText(f.TitleBBH);
    out.TitleBH = STextToText(f.TitleBH);
    out.HttpBBH = STextToText(f.HttpBBH);
    out.HttpBH = STextToText(f.HttpBH);
    out.ContentBBH = STextToText(f.ContentBBH);
    out.ContentBH = STextToText(f.ContentBH);
    out.FilterType = f.FilterType;
    return out;
}

RKeywordInfo KeywordInfoFromAbi(const MrcKeywordInfo& k) {
    RKeywordInfo out;
    out.KeywordCode = STextToText(k.KeywordCode);
    out.ShowText = STextToText(k.ShowText);
    out.Keyword = STextToText(k.Keyword);
    out.KeyGroup = STextToText(k.KeyGroup);
    out.KeyAnyWords = STextToText(k.KeyAnyWords);
    out.Include = STextToText(k.Include);
    out.NotInclude = STextToText(k.NotInclude);
    out.LimiteWebSite = STextToText(k.LimiteWebSite);
    out.ResultType = k.ResultType;
    out.KeywordType = k.KeywordType;
    out.FilterInfo = HttpFilterInfoFromAbi(k.FilterInfo);
    return out;
}

MrcSearchRecord* NewAbiSearchRecord(const RSearchRecord& r) {
    MrcSearchRecord* out = mrc_search_record_new();
    if (out == nullptr) {
        throw std::bad_alloc();
    }
    try {
        SetSText(out->Title, r.Title);
        SetSText(out->Url, r.Url);
        SetSText(out->CompanyName, r.CompanyName);
        SetSText(out->CompanyRemark, r.CompanyRemark);
        SetSText(out->SearchEngine, r.SearchEngine);
        SetSText(out->LXRName, r.LXRName);
        SetSText(out->LXRZW, r.LXRZW);
        SetSText(out->Tel, r.Tel);
        SetSText(out->MobileTel, r.MobileTel);
        SetSText(out->Fax, r.Fax);
        SetSText(out->EMail, r.EMail);
        SetSText(out->Address, r.Address);
        out->CheckHttp = r.CheckHttp;
        out->SearchEngineType = r.SearchEngineType;
        out->ResultType = r.ResultType;
        SetSText(out->SearchEngineCode, r.SearchEngineCode);
        SetSText(out->KeywordCode, r.KeywordCode);
    } catch (...) {
        mrc_search_record_free(out);
        throw;
    }
    return out;
}

namespace {

void FillFilter(MrcHttpFilterInfo& out, const RHttpFilterInfo& f) {
    SetSText(out.TitleBBH, f.TitleBBH);
    SetSText(out.TitleBH, f.TitleBH);
    SetSText(out.HttpBBH, f.HttpBBH);
    SetSText(out.HttpBH, f.HttpBH);
    SetSText(out.ContentBBH, f.ContentBBH);
    SetSText(out.ContentBH, f.ContentBH);
    out.FilterType = f.FilterType;
}

void ReleaseFilter(MrcHttpFilterInfo& f) {
    for (MrcSText* s :
         {&f.TitleBBH, &f.TitleBH, &f.HttpBBH, &f.HttpBH, &f.ContentBBH, &f.ContentBH}) {
        mrc_stext_release(*s);
        *s = nullptr;
    }
}

void ReleaseKeyword(MrcKeywordInfo& k) {
    for (MrcSText* s : {&k.KeywordCode, &k.ShowText, &k.Keyword, &k.KeyGroup, &k.KeyAnyWords,
                        &k.Include, &k.NotInclude, &k.LimiteWebSite}) {
        mrc_stext_release(*s);
        *s = nullptr;
    }
    ReleaseFilter(k.FilterInfo);
}

}  // namespace

TAbiKeywordInfo::TAbiKeywordInfo(const RKeywordInfo& k) {
    try {
        SetSText(info_.KeywordCode, k.KeywordCode);
        SetSText(info_.ShowText, k.ShowText);
        SetSText(info_.Keyword, k.Keyword);
        SetSText(info_.KeyGroup, k.KeyGroup);
        SetSText(info_.KeyAnyWords, k.KeyAnyWords);
        SetSText(info_.Include, k.Include);
        SetSText(info_.NotInclude, k.NotInclude);
        SetSText(info_.LimiteWebSite, k.LimiteWebSite);
        info_.ResultType = k.ResultType;
        info_.KeywordType = k.KeywordType;
        FillFilter(info_.FilterInfo, k.FilterInfo);
    } catch (...) {
        ReleaseKeyword(info_);
        throw;
    }
}

TAbiKeywordInfo::~TAbiKeywordInfo() {
    ReleaseKeyword(info_);
}

TAbiHttpFilterInfo::TAbiHttpFilterInfo(const RHttpFilterInfo& f) {
    try {
        FillFilter(info_, f);
    } catch (...) {
        ReleaseFilter(info_);
        throw;
    }
}

TAbiHttpFilterInfo::~TAbiHttpFilterInfo() {
    ReleaseFilter(info_);
}

THostStringList::THostStringList() : object_{{nullptr}, this}, variable_(&object_.Base) {
    static const MrcStringListVtbl vtbl = {&THostStringList::Add};
    object_.Base.Vtbl = &vtbl;
}

int32_t THostStringList::Add(MrcStringList* self, const MrcChar* units, int32_t length) noexcept {
    // The list the plug-in holds is the Base member of our Object, its first member.
    auto* object = reinterpret_cast<Object*>(self);
    if (object == nullptr || length < 0 || (units == nullptr && length > 0)) {
        return -1;
    }
    try {
        TStringList& items = object->Owner->Items;
        items.push_back(FromUnits(units, static_cast<size_t>(length)));
        return static_cast<int32_t>(items.size() - 1);
    } catch (...) {
        return -1;
    }
}

std::vector<RSearchRecord> TakeSearchRecords(MrcPointerList* list) {
    std::vector<RSearchRecord> out;
    if (list == nullptr) {
        return out;
    }
    struct ListGuard {
        MrcPointerList* List;
        ~ListGuard() { mrc_pointer_list_destroy(List); }
    } guard{list};
    if (list->Count <= 0 || list->Items == nullptr) {
        return out;
    }
    out.reserve(static_cast<size_t>(list->Count));
    for (int32_t i = 0; i < list->Count; ++i) {
        auto* record = static_cast<MrcSearchRecord*>(list->Items[i]);
        list->Items[i] = nullptr;
        if (record == nullptr) {
            continue;
        }
        struct RecordGuard {
            MrcSearchRecord* Record;
            ~RecordGuard() { mrc_search_record_free(Record); }
        } recordGuard{record};
        out.push_back(SearchRecordFromAbi(*record));
    }
    return out;
}

std::string EngineSettingVariable(std::u16string_view EngineCode, std::u16string_view Setting) {
    std::string name = "MERCARO_ENGINE_" + TextToUtf8(EngineCode) + "_" + TextToUtf8(Setting);
    for (char& ch : name) {
        if (ch >= 'a' && ch <= 'z') {
            ch = static_cast<char>(ch - 'a' + 'A');
        }
    }
    return name;
}

}  // namespace mercaro
