#define PCRE2_CODE_UNIT_WIDTH 16
#include "core/ut_RegExpr.h"

#include <pcre2.h>

namespace mercaro {

namespace {

struct MatchDataDeleter {
    void operator()(pcre2_match_data* md) const { pcre2_match_data_free(md); }
};

// One small match block per thread: only the whole match's offsets are read.
pcre2_match_data* ThreadMatchData() {
    thread_local const std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
        pcre2_match_data_create(1, nullptr));
    return data.get();
}

std::string ErrorText(int code) {
    PCRE2_UCHAR buffer[256];
    const int n = pcre2_get_error_message(code, buffer, 256);
    std::string out;
    for (int i = 0; i < n; ++i) {
        out.push_back(buffer[i] < 0x80 ? static_cast<char>(buffer[i]) : '?');
    }
    return out;
}

}  // namespace

struct TRegExpr::Impl {
    pcre2_code* Code = nullptr;
    ~Impl() { pcre2_code_free(Code); }
};

TRegExpr::TRegExpr(std::u16string_view pattern, bool caseInsensitive)
    : impl_(std::make_unique<Impl>()) {
    uint32_t options = PCRE2_DOTALL;
    if (caseInsensitive) {
        options |= PCRE2_CASELESS;
    }
    int error = 0;
    PCRE2_SIZE offset = 0;
    impl_->Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                options, &error, &offset, nullptr);
    if (impl_->Code == nullptr) {
        throw ERegExprError("pattern does not compile at offset " + std::to_string(offset) + ": " +
                            ErrorText(error));
    }
    // JIT is an optimisation only: without it the interpreter gives the same matches.
    (void)pcre2_jit_compile(impl_->Code, PCRE2_JIT_COMPLETE);
}

TRegExpr::~TRegExpr() = default;
TRegExpr::TRegExpr(TRegExpr&&) noexcept = default;
TRegExpr& TRegExpr::operator=(TRegExpr&&) noexcept = default;

RRegExprSearch TRegExpr::Search(std::u16string_view subject, size_t start) const {
    if (start > subject.size()) {
        return {};
    }
    pcre2_match_data* md = ThreadMatchData();
    if (md == nullptr) {
        throw std::bad_alloc();
    }
    const int rc = pcre2_match(impl_->Code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                               subject.size(), start, 0, md, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) {
        return {};
    }
    if (rc < 0) {
        // Resource limits (backtracking, JIT stack) on hostile input: no match for the page,
        // rather than failing the whole page, but said.
        return {.Match = std::nullopt, .LimitHit = true};
    }
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    return {.Match = TRegExprMatch{ov[0], ov[1] - ov[0]}};
}

std::u16string TRegExpr::ReplaceAll(std::u16string_view subject,
                                    std::u16string_view replacement) const {
    std::u16string out;
    size_t copied = 0;
    bool matched = false;
    ForEachMatch(subject, [&](const TRegExprMatch& m) {
        if (!matched) {
            out.reserve(subject.size());
        }
        matched = true;
        out.append(subject.substr(copied, m.Pos - copied));
        out.append(replacement);
        copied = m.Pos + m.Length;
        return true;
    });
    if (!matched) {
        return std::u16string(subject);
    }
    out.append(subject.substr(copied));
    return out;
}

std::u16string TRegExpr::FirstMatch(std::u16string_view subject) const {
    const auto m = Find(subject);
    return m ? std::u16string(subject.substr(m->Pos, m->Length)) : std::u16string();
}

}  // namespace mercaro
