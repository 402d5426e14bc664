// Perl-style regular expressions over UTF-16 text on PCRE2's 16-bit library.
// Engine defaults of the system: case-sensitive, "." matches every character including
// line breaks, "^"/"$" only at the ends of the text. A compiled pattern is immutable and
// may be shared by any number of threads; matching keeps its scratch data per thread.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mercaro {

struct TRegExprMatch {
    size_t Pos = 0;     // 0-based code unit offset of the whole match
    size_t Length = 0;  // in code units
};

// One search: its match, or none; LimitHit when a resource limit of the engine (backtracking,
// JIT stack) ended it, which hostile input can reach and which every caller but a comparison
// takes for no match.
struct RRegExprSearch {
    std::optional<TRegExprMatch> Match;
    bool LimitHit = false;
};

class ERegExprError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TRegExpr {
public:
    // Throws ERegExprError when the pattern does not compile.
    explicit TRegExpr(std::u16string_view pattern, bool caseInsensitive = false);
    ~TRegExpr();
    TRegExpr(TRegExpr&&) noexcept;
    TRegExpr& operator=(TRegExpr&&) noexcept;
    TRegExpr(const TRegExpr&) = delete;
    TRegExpr& operator=(const TRegExpr&) = delete;

    // The leftmost match that starts at or after `start`.
    [[nodiscard]] RRegExprSearch Search(std::u16string_view subject, size_t start = 0) const;
    [[nodiscard]] std::optional<TRegExprMatch> Find(std::u16string_view subject,
                                                    size_t start = 0) const {
        return Search(subject, start).Match;
    }

    // Calls fn(match) for every match from left to right, each search starting where the
    // previous match ended (one unit further after an empty match). fn returns false to stop.
    // False when a resource limit ended the walk before the end of the text.
    template <class Fn>
    bool ForEachMatch(std::u16string_view subject, Fn&& fn) const {
        size_t start = 0;
        while (start <= subject.size()) {
            const RRegExprSearch found = Search(subject, start);
            if (!found.Match) {
                return !found.LimitHit;
            }
            if (!fn(*found.Match)) {
                return true;
            }
            start = found.Match->Pos + (found.Match->Length == 0 ? 1 : found.Match->Length);
        }
        return true;
    }

    // Every match replaced by `replacement`, taken literally (no group references).
    [[nodiscard]] std::u16string ReplaceAll(std::u16string_view subject,
                                            std::u16string_view replacement) const;

    // The first whole match, or the empty text.
    [[nodiscard]] std::u16string FirstMatch(std::u16string_view subject) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace mercaro
