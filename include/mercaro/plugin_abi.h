/*
 * Mercaro search-engine plug-in ABI.
 *
 * The one header a plug-in needs. Plain C, C linkage. Every block that crosses the
 * boundary (transfer texts, shared texts, hit records, lists and their item arrays) is
 * allocated and freed with the C library's malloc/free, so the host and every plug-in
 * share one heap; use the inline helpers below rather than touching the layouts.
 *
 * Values in this header are never renumbered; a change of layout raises
 * MRC_PLUGIN_ABI_VERSION.
 */
#ifndef MERCARO_PLUGIN_ABI_H
#define MERCARO_PLUGIN_ABI_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define MRC_PLUGIN_ABI_VERSION 1
/* Raised when optional exports are added; layouts and values stay as they are. 1: the engine
 * settings, request headers and page classification exports below; 2: GetUrlsEncoded;
 * 3: GetRetryDelay. */
#define MRC_PLUGIN_ABI_MINOR 3

#ifdef __cplusplus
#define MRC_EXTERN_C extern "C"
#define MRC_SLOT alignas(void*)
#define MRC_STATIC_ASSERT static_assert
#define MRC_INLINE inline
#else
#define MRC_EXTERN_C
#define MRC_SLOT _Alignas(void*)
#define MRC_STATIC_ASSERT _Static_assert
#define MRC_INLINE static inline
#endif

/* Marks a plug-in export: C linkage, default visibility (everything else is hidden). */
#define MRC_PLUGIN_EXPORT MRC_EXTERN_C __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
/* The helpers below are C and cast as C does. A C++ includer that warns about C casts would
 * be told about this header's code rather than its own (g++ is quiet inside extern "C",
 * clang is not), so the warning is off up to the end of the header, for C++ only. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#endif

/* One UTF-16 code unit. */
typedef uint16_t MrcChar;

/* ---------------------------------------------------------------------------------------
 * Transfer text: length-prefixed UTF-16. The pointer designates the first code unit; the
 * 32-bit byte length stands just before it and a zero unit just after the text. A null
 * pointer is the empty text. Either side may free what the other allocated.
 * ------------------------------------------------------------------------------------- */
typedef MrcChar* MrcBStr;

MRC_INLINE MrcBStr mrc_bstr_alloc(const MrcChar* units, uint32_t length) {
    if (length > (UINT32_MAX - 6u) / 2u) {
        return NULL;
    }
    unsigned char* block = (unsigned char*)malloc(4u + (size_t)length * 2u + 2u);
    if (!block) {
        return NULL;
    }
    const uint32_t bytes = length * 2u;
    memcpy(block, &bytes, 4);
    MrcChar* text = (MrcChar*)(void*)(block + 4);
    if (length) {
        memcpy(text, units, (size_t)length * 2u);
    }
    text[length] = 0;
    return text;
}

MRC_INLINE uint32_t mrc_bstr_length(const MrcChar* text) {
    if (!text) {
        return 0;
    }
    uint32_t bytes;
    memcpy(&bytes, (const unsigned char*)(const void*)text - 4, 4);
    return bytes / 2u;
}

MRC_INLINE void mrc_bstr_free(MrcBStr text) {
    if (text) {
        free((unsigned char*)(void*)text - 4);
    }
}

/* Assigns a new transfer text to *out, freeing the one it held. */
MRC_INLINE void mrc_bstr_assign(MrcBStr* out, const MrcChar* units, uint32_t length) {
    if (!out) {
        return;
    }
    MrcBStr fresh = length ? mrc_bstr_alloc(units, length) : NULL;
    mrc_bstr_free(*out);
    *out = fresh;
}

/* ---------------------------------------------------------------------------------------
 * Shared text: reference-counted UTF-16 with a 12-byte header in front of the first unit:
 * 16-bit code page (1200), 16-bit element size (2), 32-bit reference count (-1: a constant
 * never freed), 32-bit length in code units; a zero unit follows the text. Null is empty.
 * ------------------------------------------------------------------------------------- */
typedef MrcChar* MrcSText;

typedef struct MrcSTextHeader {
    uint16_t CodePage;
    uint16_t ElemSize;
    int32_t RefCount;
    int32_t Length;
} MrcSTextHeader;

MRC_STATIC_ASSERT(sizeof(MrcSTextHeader) == 12, "shared text header is 12 bytes");

#define MRC_STEXT_CODEPAGE 1200
#define MRC_STEXT_CONSTANT (-1)

MRC_INLINE MrcSTextHeader* mrc_stext_header(MrcSText text) {
    return (MrcSTextHeader*)(void*)((unsigned char*)(void*)text - sizeof(MrcSTextHeader));
}

/* A new shared text with one reference; null for the empty text or when memory runs out. */
MRC_INLINE MrcSText mrc_stext_new(const MrcChar* units, int32_t length) {
    if (length <= 0 || (size_t)length > (SIZE_MAX - sizeof(MrcSTextHeader) - 2u) / 2u) {
        return NULL;
    }
    unsigned char* block =
        (unsigned char*)malloc(sizeof(MrcSTextHeader) + (size_t)length * 2u + 2u);
    if (!block) {
        return NULL;
    }
    MrcSTextHeader header = {MRC_STEXT_CODEPAGE, 2, 1, length};
    memcpy(block, &header, sizeof header);
    MrcChar* text = (MrcChar*)(void*)(block + sizeof(MrcSTextHeader));
    memcpy(text, units, (size_t)length * 2u);
    text[length] = 0;
    return text;
}

MRC_INLINE int32_t mrc_stext_length(MrcSText text) {
    return text ? mrc_stext_header(text)->Length : 0;
}

/* Drops one reference; frees the block when the count reaches 0. Constants stay. */
MRC_INLINE void mrc_stext_release(MrcSText text) {
    if (!text) {
        return;
    }
    MrcSTextHeader* header = mrc_stext_header(text);
    if (header->RefCount == MRC_STEXT_CONSTANT) {
        return;
    }
    if (__atomic_sub_fetch(&header->RefCount, 1, __ATOMIC_ACQ_REL) == 0) {
        /* A constant never gets here; the analyzer cannot follow RefCount to see it. */
        free(header); /* NOLINT(clang-analyzer-unix.Malloc) */
    }
}

MRC_INLINE MrcSText mrc_stext_addref(MrcSText text) {
    if (text && mrc_stext_header(text)->RefCount != MRC_STEXT_CONSTANT) {
        __atomic_add_fetch(&mrc_stext_header(text)->RefCount, 1, __ATOMIC_RELAXED);
    }
    return text;
}

/* Releases what *slot holds and stores a new shared text there. */
MRC_INLINE void mrc_stext_assign(MrcSText* slot, const MrcChar* units, int32_t length) {
    MrcSText fresh = mrc_stext_new(units, length);
    mrc_stext_release(*slot);
    *slot = fresh;
}

/* ---------------------------------------------------------------------------------------
 * Records in slot form: one pointer-width slot per field, texts as shared-text references,
 * integers as 32-bit values at the start of their slot.
 * ------------------------------------------------------------------------------------- */
typedef struct MrcSearchRecord {
    MrcSText Title;
    MrcSText Url;
    MrcSText CompanyName;
    MrcSText CompanyRemark;
    MrcSText SearchEngine;
    MrcSText LXRName;
    MrcSText LXRZW;
    MrcSText Tel;
    MrcSText MobileTel;
    MrcSText Fax;
    MrcSText EMail;
    MrcSText Address;
    MRC_SLOT int32_t CheckHttp;
    MRC_SLOT int32_t SearchEngineType;
    MRC_SLOT int32_t ResultType;
    MRC_SLOT MrcSText SearchEngineCode;
    MrcSText KeywordCode;
} MrcSearchRecord;

#define MRC_SLOT_SIZE sizeof(void*)
MRC_STATIC_ASSERT(sizeof(MrcSearchRecord) == 17 * MRC_SLOT_SIZE, "hit record has 17 slots");
MRC_STATIC_ASSERT(offsetof(MrcSearchRecord, Title) == 0 * MRC_SLOT_SIZE, "slot 1");
MRC_STATIC_ASSERT(offsetof(MrcSearchRecord, Url) == 1 * MRC_SLOT_SIZE, "slot 2");
MRC_STATIC_ASSERT(offsetof(MrcSearchRecord, CompanyName) == 2 * MRC_SLOT_SIZE, "slot 3");
MRC_STATIC_ASSERT(offsetof(MrcSearchRecord, CompanyRemark) == 3 * MRC_SLOT_SIZE, "slot 4");
MRC_STATIC_ASSERT(offsetof(MrcSearchRecord, SearchEngine) == 4 * MRC_SLOT_SIZE, "slot 5");
MRC_STATIC_ASSERT(offsetof(MrcSearchRecord, LXRName) == 5 * MRC_SLOT_SIZE, "slot 6");
MRC_STATIC_ASSERT(offsetof(MrcSearchRecord, LXRZW) == 6 * MRC_SLOT_SIZE, "slot 7");
MRC_STATIC_ASSERT(offsetof(MrcSearchRecord, Tel) == 7 * MRC_SLOT_SIZE, "slot 8");
MRC_STATIC_ASSERT(offsetof(MrcSearchRecord, MobileTel) == 8 * MRC_SLOT_SIZE, "slot 9");
MRC_STATIC_ASSERT(offsetof(MrcSearchRecord, Fax) == 9 * MRC_SLOT_SIZE, "slot 10");
MRC_STATIC_ASSERT(offsetof(MrcSearchRecord, EMail) == 10 * MRC_SLOT_SIZE, "slot 11");
MRC_STATIC_ASSERT(offsetof(MrcSearchRecord, Address) == 11 * MRC_SLOT_SIZE, "slot 12");
MRC_STATIC_ASSERT(offsetof(MrcSearchRecord, CheckHttp) == 12 * MRC_SLOT_SIZE, "slot 13");
MRC_STATIC_ASSERT(offsetof(MrcSearchRecord, SearchEngineType) == 13 * MRC_SLOT_SIZE, "slot 14");
MRC_STATIC_ASSERT(offsetof(MrcSearchRecord, ResultType) == 14 * MRC_SLOT_SIZE, "slot 15");
MRC_STATIC_ASSERT(offsetof(MrcSearchRecord, SearchEngineCode) == 15 * MRC_SLOT_SIZE, "slot 16");
MRC_STATIC_ASSERT(offsetof(MrcSearchRecord, KeywordCode) == 16 * MRC_SLOT_SIZE, "slot 17");

typedef struct MrcHttpFilterInfo {
    MrcSText TitleBBH;
    MrcSText TitleBH;
    MrcSText HttpBBH;
    MrcSText HttpBH;
    MrcSText ContentBBH;
    MrcSText ContentBH;
    MRC_SLOT int32_t FilterType;
} MrcHttpFilterInfo;

MRC_STATIC_ASSERT(sizeof(MrcHttpFilterInfo) == 7 * MRC_SLOT_SIZE, "filter record has 7 slots");
MRC_STATIC_ASSERT(offsetof(MrcHttpFilterInfo, FilterType) == 6 * MRC_SLOT_SIZE, "slot 7");

typedef struct MrcKeywordInfo {
    MrcSText KeywordCode;
    MrcSText ShowText;
    MrcSText Keyword;
    MrcSText KeyGroup;
    MrcSText KeyAnyWords;
    MrcSText Include;
    MrcSText NotInclude;
    MrcSText LimiteWebSite;
    MRC_SLOT int32_t ResultType;
    MRC_SLOT int32_t KeywordType;
    MrcHttpFilterInfo FilterInfo;
} MrcKeywordInfo;

MRC_STATIC_ASSERT(sizeof(MrcKeywordInfo) == 17 * MRC_SLOT_SIZE, "keyword record has 17 slots");
MRC_STATIC_ASSERT(offsetof(MrcKeywordInfo, ResultType) == 8 * MRC_SLOT_SIZE, "slot 9");
MRC_STATIC_ASSERT(offsetof(MrcKeywordInfo, KeywordType) == 9 * MRC_SLOT_SIZE, "slot 10");
MRC_STATIC_ASSERT(offsetof(MrcKeywordInfo, FilterInfo) == 10 * MRC_SLOT_SIZE, "slot 11");

/* A hit record with every text null and every integer 0, or null when memory runs out. */
MRC_INLINE MrcSearchRecord* mrc_search_record_new(void) {
    return (MrcSearchRecord*)calloc(1, sizeof(MrcSearchRecord));
}

/* Releases the record's texts and the record. */
MRC_INLINE void mrc_search_record_free(MrcSearchRecord* record) {
    if (!record) {
        return;
    }
    MrcSText* texts[] = {&record->Title,
                         &record->Url,
                         &record->CompanyName,
                         &record->CompanyRemark,
                         &record->SearchEngine,
                         &record->LXRName,
                         &record->LXRZW,
                         &record->Tel,
                         &record->MobileTel,
                         &record->Fax,
                         &record->EMail,
                         &record->Address,
                         &record->SearchEngineCode,
                         &record->KeywordCode};
    for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
        mrc_stext_release(*texts[i]);
    }
    free(record);
}

/* ---------------------------------------------------------------------------------------
 * The string list the host passes to GetSearchHttps. The plug-in appends with Add through
 * the list's function table and never removes or reorders entries.
 * ------------------------------------------------------------------------------------- */
typedef struct MrcStringList MrcStringList;

typedef struct MrcStringListVtbl {
    /* Appends a copy of the text; returns its index, or -1 when it could not be stored. */
    int32_t (*Add)(MrcStringList* self, const MrcChar* units, int32_t length);
} MrcStringListVtbl;

struct MrcStringList {
    const MrcStringListVtbl* Vtbl;
};

MRC_INLINE int32_t mrc_string_list_add(MrcStringList* list, const MrcChar* units, int32_t length) {
    return (list && list->Vtbl && list->Vtbl->Add) ? list->Vtbl->Add(list, units, length) : -1;
}

/* ---------------------------------------------------------------------------------------
 * The pointer list DecodeSearchPage returns: a count, the items and a destroy function in
 * its table. The caller takes the records out (setting each item it took to null), frees
 * them with mrc_search_record_free and destroys the list, which frees what is left in it.
 * ------------------------------------------------------------------------------------- */
typedef struct MrcPointerList MrcPointerList;

typedef struct MrcPointerListVtbl {
    void (*Destroy)(MrcPointerList* self);
} MrcPointerListVtbl;

struct MrcPointerList {
    const MrcPointerListVtbl* Vtbl;
    int32_t Count;
    int32_t Capacity;
    void** Items;
};

/* The standard pointer list: malloc'd object and array; Destroy frees remaining records. */
MRC_INLINE void mrc_pointer_list_destroy_records(MrcPointerList* self) {
    if (!self) {
        return;
    }
    for (int32_t i = 0; i < self->Count; ++i) {
        mrc_search_record_free((MrcSearchRecord*)self->Items[i]);
    }
    free(self->Items);
    free(self);
}

MRC_INLINE MrcPointerList* mrc_pointer_list_new(void) {
    static const MrcPointerListVtbl vtbl = {mrc_pointer_list_destroy_records};
    MrcPointerList* list = (MrcPointerList*)calloc(1, sizeof(MrcPointerList));
    if (list) {
        list->Vtbl = &vtbl;
    }
    return list;
}

/* Appends an item; returns 0 when memory runs out (the item is not taken then). */
MRC_INLINE int mrc_pointer_list_add(MrcPointerList* list, void* item) {
    if (list->Count == list->Capacity) {
        const int32_t capacity = list->Capacity ? list->Capacity * 2 : 16;
        void** items = (void**)realloc(list->Items, (size_t)capacity * sizeof(void*));
        if (!items) {
            return 0;
        }
        list->Items = items;
        list->Capacity = capacity;
    }
    list->Items[list->Count++] = item;
    return 1;
}

MRC_INLINE void mrc_pointer_list_destroy(MrcPointerList* list) {
    if (list && list->Vtbl && list->Vtbl->Destroy) {
        list->Vtbl->Destroy(list);
    }
}

/* ---------------------------------------------------------------------------------------
 * The eleven exports the host looks up by these names. A plug-in exports those it needs.
 * No export lets an exception or error escape; each returns its empty result instead.
 * ------------------------------------------------------------------------------------- */
typedef void (*MrcGetSearchEngineNameFn)(MrcBStr* name);
typedef int32_t (*MrcGetCheckHttpFn)(void);
typedef void (*MrcGetURLEncodeTypeFn)(MrcBStr* encoding);
typedef void (*MrcGetEncodeTypeFn)(MrcBStr* encoding);
typedef int32_t (*MrcGetSubmitTypeFn)(void);
typedef int32_t (*MrcGetSearchEngineTypeFn)(void);
/* The engine kinds GetSearchEngineType names (missing: 1). A directory's rows are companies
 * with their own websites (OpenStreetMap, Wikidata): the host never holds them against its
 * list of sites that are no company's. */
#define MRC_ENGINE_TYPE_WEB 1
#define MRC_ENGINE_TYPE_DIRECTORY 2
typedef void (*MrcGetCookieUrlFunFn)(MrcBStr* url);
typedef int32_t (*MrcGetMaxThreadCountFn)(void);
typedef int32_t (*MrcGetSearchHttpsFn)(MrcStringList** list, int32_t iStartRecord,
                                       int32_t iEndRecord, MrcBStr keyword);
typedef MrcPointerList* (*MrcDecodeSearchPageFn)(MrcBStr page);
typedef void (*MrcGetKeywordByKeywordInfoFn)(MrcSText* result, MrcKeywordInfo keywordInfo,
                                             MrcHttpFilterInfo* filterInfo);

/* ---------------------------------------------------------------------------------------
 * Optional exports (minor version 1). A host looks each one up by name and does without it
 * when it is missing, so a plug-in built against minor version 0 keeps working; a plug-in
 * exports them only when its engine has settings of its own (an address, an API key), needs
 * request headers or can tell a refusal from a page of hits.
 * ------------------------------------------------------------------------------------- */

/* The engine's short code in capitals, e.g. "BRAVE": the <CODE> of the environment variables
 * MERCARO_ENGINE_<CODE>_<SETTING> (setting name in capitals) that override the settings the
 * host hands in, and the word a host names the engine by in a message. */
typedef void (*MrcGetEngineCodeFn)(MrcBStr* code);

/* Flags of one setting. */
#define MRC_SETTING_SECRET 1   /* mask it in a dialog; never log or show its value */
#define MRC_SETTING_REQUIRED 2 /* no page addresses while it has no value */

/* One setting as a host shows it in a settings dialog. The plug-in assigns the texts (null
 * for an empty one); the host frees each with mrc_bstr_free, also when the call returns 0. */
typedef struct MrcSettingInfo {
    MrcBStr Name;         /* the key of SetEngineSettings, e.g. "ApiKey" */
    MrcBStr Label;        /* caption in English */
    MrcBStr LabelChinese; /* caption in Chinese; null: use Label */
    MrcBStr DefaultValue; /* used when neither the host nor the environment gives one */
    MRC_SLOT int32_t Flags;
} MrcSettingInfo;

MRC_STATIC_ASSERT(sizeof(MrcSettingInfo) == 5 * MRC_SLOT_SIZE, "setting record has 5 slots");
MRC_STATIC_ASSERT(offsetof(MrcSettingInfo, Flags) == 4 * MRC_SLOT_SIZE, "slot 5");

/* Frees the texts of a setting record and nulls them. */
MRC_INLINE void mrc_setting_info_clear(MrcSettingInfo* info) {
    if (!info) {
        return;
    }
    mrc_bstr_free(info->Name);
    mrc_bstr_free(info->Label);
    mrc_bstr_free(info->LabelChinese);
    mrc_bstr_free(info->DefaultValue);
    info->Name = info->Label = info->LabelChinese = info->DefaultValue = NULL;
}

/* Fills *info (which the host passes zeroed) with setting number `index` (from 0) and
 * returns 1, or returns 0 past the last setting. The order is the dialog's order. */
typedef int32_t (*MrcGetSettingInfoFn)(int32_t index, MrcSettingInfo* info);

/* Replaces every setting the plug-in holds from the host with `count` name/value pairs (the
 * arrays and texts stay the host's; the plug-in copies them). Called before GetSearchHttps
 * and again whenever the user changes a setting; a name the plug-in does not know is
 * ignored, an empty value is no value. Safe while workers call the other exports. */
typedef void (*MrcSetEngineSettingsFn)(int32_t count, const MrcBStr* names, const MrcBStr* values);

/* Assigns to *name the name of the first required setting without a value after the
 * environment, the host's settings and the defaults are applied (null when none is
 * missing). While one is missing GetSearchHttps adds no address; the host can say
 * "the BRAVE engine needs its ApiKey setting" from this name and GetEngineCode. */
typedef void (*MrcGetMissingSettingFn)(MrcBStr* name);

/* Appends to the list the request headers, one "Name: value" line each, that the host sends
 * with every result-page request of this plug-in (an API key header, Accept). A line may
 * hold a secret: the host passes it to the transfer only, never to a log or a message. */
typedef void (*MrcGetRequestHeadersFn)(MrcStringList** list);

/* What a downloaded result page is. Values are never renumbered. */
typedef enum MrcPageClass {
    MRC_PAGE_UNKNOWN = 0,      /* the plug-in cannot tell (or does not classify) */
    MRC_PAGE_RESULTS = 1,      /* the engine answered with hits */
    MRC_PAGE_EMPTY = 2,        /* the engine answered: no hits for this query or page */
    MRC_PAGE_KEY_REFUSED = 3,  /* refused: the key (or other credential) is missing or wrong */
    MRC_PAGE_RATE_LIMITED = 4, /* refused: too many requests, or the quota is used up */
    MRC_PAGE_BLOCKED = 5,      /* refused otherwise: captcha, consent page, format disabled */
    MRC_PAGE_UNREADABLE = 6    /* an answer not in the expected format: markup or JSON changed */
} MrcPageClass;

/* Classifies one downloaded page. `httpStatus` is the status of the answer (0 when the host
 * does not know it); the page is its body, also for a non-2xx answer. Returns an
 * MrcPageClass value and may assign to *detail (when detail is not null) a short text of the
 * engine's own (its error code or message) for the host's message; never a key. */
typedef int32_t (*MrcClassifySearchPageFn)(MrcBStr page, int32_t httpStatus, MrcBStr* detail);

/* ---------------------------------------------------------------------------------------
 * Optional export (minor version 2).
 * ------------------------------------------------------------------------------------- */

/* Returns 1 when the addresses GetSearchHttps adds are percent-encoded already: the plug-in
 * encoded the keyword as a query component (RFC 3986), so "&", "=", "+", "#" and "%" in it
 * reach the engine as typed. The host then sends them as they stand (escaping only what is
 * not visible ASCII) instead of percent-encoding them by GetURLEncodeType, which would
 * encode each "%" once more. Missing or 0: the host encodes them as before. */
typedef int32_t (*MrcGetUrlsEncodedFn)(void);

/* ---------------------------------------------------------------------------------------
 * Optional export (minor version 3).
 * ------------------------------------------------------------------------------------- */

/* How many seconds the host waits before it asks for the same result page again after an
 * answer with `httpStatus` (the host asks after a 429 or a 504 only), or -1: not again.
 * `headers` are the header lines of that answer as received ("Name: value", each ended by
 * CR LF), e.g. a Retry-After. A plug-in whose service tells the wait on a page of its own
 * returns -1 and assigns that page's address to *statusUrl (when statusUrl is not null);
 * the host downloads it and asks once more with its body as `statusPage` (null the first
 * time). The host bounds both the wait and the number of tries; missing: no second try. */
typedef int32_t (*MrcGetRetryDelayFn)(int32_t httpStatus, MrcBStr headers, MrcBStr statusPage,
                                      MrcBStr* statusUrl);

#ifdef __cplusplus
#pragma GCC diagnostic pop
}
#endif

#endif /* MERCARO_PLUGIN_ABI_H */
