// Free text helpers shared by the search workers, the site crawler, the screens and the
// plug-in. No state; safe on any thread. Positions are 1-based, 0 means not found.
#pragma once

#include <string>
#include <string_view>

#include "core/ut_Text.h"

namespace mercaro {

// Every occurrence of OldPattern (case-sensitive, left to right, replacements not scanned
// again) replaced by NewPattern. An empty OldPattern leaves Text unchanged.
std::u16string ReplaceAllText(std::u16string_view Text, std::u16string_view OldPattern,
                              std::u16string_view NewPattern);

// Position of the first occurrence of SubText in Text, ASCII case folded; 0 when absent.
int PosNoCase(std::u16string_view SubText, std::u16string_view Text);

// The longest prefix whose width fits MaxWidth; a unit above U+0100 counts 2, others 1.
std::u16string CutToWidth(std::u16string_view Text, int MaxWidth);

// Items joined by "," (leading empty items vanish, later ones leave ",,").
std::u16string JoinList(const TStringList& List);

// Appends the non-empty pieces of Text cut at Delimiter to List (not cleared first).
void SplitText(TStringList& List, std::u16string_view Text, std::u16string_view Delimiter);

// A link found on a page made absolute against the page's host and path.
std::u16string ResolveLink(std::u16string_view Host, std::u16string_view Path,
                           std::u16string_view Link);

// UTF-8 text bound for a terminal with what a terminal acts on made visible: the C0 controls
// but tab, line feed and the CR of CR LF, and DEL, as "\x1b"; the C1 controls and the
// bidirectional embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069) as
// "\u202e". Everything else stays as it is, bytes that are no UTF-8 included (the output of
// a legacy locale).
std::string TerminalSafeText(std::string_view Utf8);

}  // namespace mercaro
