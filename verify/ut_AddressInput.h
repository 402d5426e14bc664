// The addresses a verification starts from, read from what users have at hand: a plain list
// (one a line), or a table, tab-separated or CSV (RFC 4180 quoting), with a column whose
// header names e-mail ("email", "emails", "e-mail", "EMail", "邮箱", ...), which covers every
// output of `mercaro harvest` and the e-mail screen's exports. A cell may hold several
// addresses joined by commas, semicolons or blanks. Without such a header every cell that
// holds an "@" counts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mercaro {

// One entry per distinct address (ASCII case-blind), in input order, the first spelling kept.
// The text is UTF-8, or UTF-16 with its byte-order mark.
std::vector<std::string> ReadAddressInput(std::string_view Bytes);

}  // namespace mercaro
