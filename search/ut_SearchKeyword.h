// What the texts of a keyword set mean: the word-splitting rule shared by the query, the
// result-page filter and the filter on the rows shown, the query text an engine receives,
// and how the keyword and filter dialogs turn their edit boxes into the records.
#pragma once

#include <string>
#include <string_view>

#include "core/ut_DataType.h"
#include "core/ut_Text.h"

namespace mercaro {

// Words of a keyword or filter text. Runs of characters up to U+0020 separate words; a word
// that starts with a double quote runs to the next single (not doubled) quote, a doubled
// quote inside standing for one, or to the end when none closes it. Empty words come out
// as they are (a lone pair of quotes); every user of the list skips them.
TStringList SplitWords(std::u16string_view Text);

// The single query text for an engine: Keyword as it stands, the KeyGroup phrase in double
// quotes, "site:" LimiteWebSite, the KeyAnyWords joined with " OR ", "+" before every
// Include word and "-" before every NotInclude word; blanks between the parts, the whole
// trimmed. No escaping: the plug-in and the downloader encode the address.
std::u16string BuildSearchKeyword(const RKeywordInfo& KeywordInfo);

// The text that stands for a keyword set: the first non-empty of Keyword, KeyGroup and
// KeyAnyWords.
std::u16string KeywordShowText(const RKeywordInfo& KeywordInfo);

// The five edit boxes of the keyword dialog, as typed.
struct RKeywordTexts {
    std::u16string Keyword;
    std::u16string KeyGroup;
    std::u16string KeyAnyWords;
    std::u16string Include;
    std::u16string NotInclude;
};

// The keyword dialog's result: each box trimmed of characters up to U+0020 replaces its
// field (KeywordType becomes 0 when a field changes), the set is no longer tied to a site,
// its result type is 0 and ShowText is recomputed. KeywordCode and FilterInfo stay.
RKeywordInfo ApplyKeywordTexts(RKeywordInfo KeywordInfo, const RKeywordTexts& Texts);

// The filter dialog's result: each of its six edit boxes, as typed (passed in Texts, whose
// FilterType is not read), trimmed of characters up to U+0020 replaces its field;
// FilterType becomes 0 when a field changes.
RHttpFilterInfo ApplyFilterTexts(RHttpFilterInfo FilterInfo, const RHttpFilterInfo& Texts);

}  // namespace mercaro
