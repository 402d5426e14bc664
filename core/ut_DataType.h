// The plain records that the search and harvest pipelines, the screens and the plug-ins
// pass to each other. Value types: copying copies every field, texts start empty and
// integers 0. The slot form that crosses the plug-in boundary is in plugin_abi.h; the
// conversions live in ut_PluginAbi.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace mercaro {

struct RSearchRecord {
    std::u16string Title;
    std::u16string Url;
    std::u16string CompanyName;
    std::u16string CompanyRemark;
    std::u16string SearchEngine;
    std::u16string LXRName;
    std::u16string LXRZW;
    std::u16string Tel;
    std::u16string MobileTel;
    std::u16string Fax;
    std::u16string EMail;
    std::u16string Address;
    int32_t CheckHttp = 0;
    int32_t SearchEngineType = 0;
    int32_t ResultType = 0;
    std::u16string SearchEngineCode;
    std::u16string KeywordCode;

    bool operator==(const RSearchRecord&) const = default;
};

struct RHttpFilterInfo {
    std::u16string TitleBBH;
    std::u16string TitleBH;
    std::u16string HttpBBH;
    std::u16string HttpBH;
    std::u16string ContentBBH;
    std::u16string ContentBH;
    int32_t FilterType = 0;

    bool operator==(const RHttpFilterInfo&) const = default;
};

struct RKeywordInfo {
    std::u16string KeywordCode;
    std::u16string ShowText;
    std::u16string Keyword;
    std::u16string KeyGroup;
    std::u16string KeyAnyWords;
    std::u16string Include;
    std::u16string NotInclude;
    std::u16string LimiteWebSite;
    int32_t ResultType = 0;
    int32_t KeywordType = 0;
    RHttpFilterInfo FilterInfo;

    bool operator==(const RKeywordInfo&) const = default;
};

struct RSearchEngineInfo {
    std::u16string SearchEngineCode;
    std::u16string SearchEngineName;
    std::u16string SearchEngineFileName;
    std::u16string SearchEngineFileVerNo;
    int32_t TimeOut = 0;
    int32_t SearchStartRecord = 0;
    int32_t SearchEndRecord = 0;
    int32_t SearchMaxRecord = 0;
    int32_t ThreadCount = 0;
    // An engine of the local catalogue: its plug-in is one of this machine's, not a download
    // from the catalogue service.
    bool LocalPlugin = false;

    bool operator==(const RSearchEngineInfo&) const = default;
};

struct RSearchEngineKeywordInfo {
    RSearchEngineInfo SearchEngineInfo;
    RKeywordInfo KeywordInfo;

    bool operator==(const RSearchEngineKeywordInfo&) const = default;
};

struct RCustomerRecord {
    std::u16string CustomerCode;
    std::u16string CustomerName;
    std::u16string HomePage;
    std::u16string EMails;
    int32_t Row = 0;  // grid row, counted from 1

    bool operator==(const RCustomerRecord&) const = default;
};

struct RUserInfo {
    std::u16string UserName;
    std::u16string LoginAccount;
    // Held in memory for the session only; never written or logged.
    std::u16string LoginPassword;
};

}  // namespace mercaro
