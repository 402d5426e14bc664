#include "search/ut_SearchKeyword.h"

namespace mercaro {

namespace {

constexpr bool IsSeparator(char16_t c) {
    return c <= u' ';
}

// A quoted word starting at text[pos] (the opening quote); returns the word and moves pos
// past the closing quote, or to the end when the quote is never closed.
std::u16string QuotedWord(std::u16string_view text, size_t& pos) {
    std::u16string word;
    ++pos;
    while (pos < text.size()) {
        const char16_t c = text[pos++];
        if (c != u'"') {
            word.push_back(c);
        } else if (pos < text.size() && text[pos] == u'"') {
            word.push_back(u'"');
            ++pos;
        } else {
            break;
        }
    }
    return word;
}

void AssignTrimmed(std::u16string& field, std::u16string_view typed, int32_t& originType) {
    const std::u16string_view trimmed = TrimText(typed);
    if (field != trimmed) {
        field.assign(trimmed);
        originType = 0;
    }
}

}  // namespace

TStringList SplitWords(std::u16string_view Text) {
    TStringList words;
    size_t pos = 0;
    while (pos < Text.size() && IsSeparator(Text[pos])) {
        ++pos;
    }
    while (pos < Text.size()) {
        if (Text[pos] == u'"') {
            words.push_back(QuotedWord(Text, pos));
        } else {
            const size_t start = pos;
            while (pos < Text.size() && !IsSeparator(Text[pos])) {
                ++pos;
            }
            words.emplace_back(Text.substr(start, pos - start));
        }
        while (pos < Text.size() && IsSeparator(Text[pos])) {
            ++pos;
        }
    }
    return words;
}

std::u16string BuildSearchKeyword(const RKeywordInfo& KeywordInfo) {
    std::u16string query;
    if (!KeywordInfo.Keyword.empty()) {
        query = KeywordInfo.Keyword;
    }
    if (!KeywordInfo.KeyGroup.empty()) {
        query += u" \"" + KeywordInfo.KeyGroup + u"\"";
    }
    if (!KeywordInfo.LimiteWebSite.empty()) {
        query += u" site:" + KeywordInfo.LimiteWebSite;
    }

    std::u16string anyWords;
    for (const std::u16string& word : SplitWords(KeywordInfo.KeyAnyWords)) {
        if (word.empty()) {
            continue;
        }
        if (!anyWords.empty()) {
            anyWords += u" OR ";
        }
        anyWords += word;
    }
    // The blank goes in even without words; the trim at the end only removes it at an edge.
    query += u' ';
    query += anyWords;

    for (const std::u16string& word : SplitWords(KeywordInfo.Include)) {
        if (!word.empty()) {
            query += u" +" + word;
        }
    }
    for (const std::u16string& word : SplitWords(KeywordInfo.NotInclude)) {
        if (!word.empty()) {
            query += u" -" + word;
        }
    }
    return std::u16string(TrimText(query));
}

std::u16string KeywordShowText(const RKeywordInfo& KeywordInfo) {
    for (const std::u16string* text :
         {&KeywordInfo.Keyword, &KeywordInfo.KeyGroup, &KeywordInfo.KeyAnyWords}) {
        if (!text->empty()) {
            return *text;
        }
    }
    return {};
}

RKeywordInfo ApplyKeywordTexts(RKeywordInfo KeywordInfo, const RKeywordTexts& Texts) {
    AssignTrimmed(KeywordInfo.Keyword, Texts.Keyword, KeywordInfo.KeywordType);
    AssignTrimmed(KeywordInfo.KeyGroup, Texts.KeyGroup, KeywordInfo.KeywordType);
    AssignTrimmed(KeywordInfo.KeyAnyWords, Texts.KeyAnyWords, KeywordInfo.KeywordType);
    AssignTrimmed(KeywordInfo.Include, Texts.Include, KeywordInfo.KeywordType);
    AssignTrimmed(KeywordInfo.NotInclude, Texts.NotInclude, KeywordInfo.KeywordType);
    KeywordInfo.LimiteWebSite.clear();
    KeywordInfo.ResultType = 0;
    KeywordInfo.ShowText = KeywordShowText(KeywordInfo);
    return KeywordInfo;
}

RHttpFilterInfo ApplyFilterTexts(RHttpFilterInfo FilterInfo, const RHttpFilterInfo& Texts) {
    AssignTrimmed(FilterInfo.TitleBH, Texts.TitleBH, FilterInfo.FilterType);
    AssignTrimmed(FilterInfo.TitleBBH, Texts.TitleBBH, FilterInfo.FilterType);
    AssignTrimmed(FilterInfo.HttpBH, Texts.HttpBH, FilterInfo.FilterType);
    AssignTrimmed(FilterInfo.HttpBBH, Texts.HttpBBH, FilterInfo.FilterType);
    AssignTrimmed(FilterInfo.ContentBH, Texts.ContentBH, FilterInfo.FilterType);
    AssignTrimmed(FilterInfo.ContentBBH, Texts.ContentBBH, FilterInfo.FilterType);
    return FilterInfo;
}

}  // namespace mercaro
