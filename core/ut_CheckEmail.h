// The second filter of harvested addresses: a candidate the address scan or the spelled-out
// forms found is kept whole or dropped, never cut. It is kept when it is one address of the
// harvest's character classes whose domain ends in a real top-level domain (the public
// suffix list, and the endings it no longer has), and not a file name that only looks like an
// address ("logo@2x.png" is dropped, as the ending is the real one). No state; safe on any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace mercaro {

// The address to keep from a harvested candidate, or the empty text to drop it.
std::u16string CheckEmail(std::u16string_view Candidate);
// The same judgement as a view into Candidate, for callers that copy only what is new.
std::u16string_view AcceptedEmail(std::u16string_view Candidate);

}  // namespace mercaro
