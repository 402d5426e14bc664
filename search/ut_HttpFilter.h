// The include and exclude word tests that both the result-page workers and the filter on
// the rows shown apply, and the workers' test of a hit's host name form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/ut_DataType.h"
#include "core/ut_Text.h"

namespace mercaro {

// The words of one filter text, or nothing when the text is blank (it then imposes no
// condition). A text of empty words only (a lone pair of quotes) is a list all the same.
using TFilterWordList = std::optional<TStringList>;

TFilterWordList MakeFilterWordList(std::u16string_view Text);

// True when a non-empty word of the list occurs in Field, ASCII letters compared without
// case.
bool ContainsAnyWord(const TStringList& Words, std::u16string_view Field);

// True when Field fails one pair of a filter: a word of Exclude occurs in it, or Include
// exists and none of its words occurs in it.
bool FailsWordPair(const TFilterWordList& Exclude, const TFilterWordList& Include,
                   std::u16string_view Field);

// The six word lists of a filter, split once and applied to many hits or rows.
struct THttpFilterLists {
    THttpFilterLists() = default;
    explicit THttpFilterLists(const RHttpFilterInfo& FilterInfo);

    // The tests in their order: title, address, description; exclusion before inclusion.
    [[nodiscard]] bool Removes(std::u16string_view Title, std::u16string_view Url,
                               std::u16string_view Remark) const;

    TFilterWordList TitleBBH, TitleBH, HttpBBH, HttpBH, ContentBBH, ContentBH;
};

// The fixed list of domain-name endings the host-form test searches, as plain text.
std::u16string_view TopLevelDomainText();

// The host-form test: false when the host of Url, with "http://" and "www." taken out, has
// more than one label that is neither a domain-name ending nor the start of one
// (case-sensitive), that is a host with more than a company label and its endings.
bool HasCompanyHostForm(std::u16string_view Url);

}  // namespace mercaro
