// Whether a fetched page is one its scripts build: the crawl renders such a page in the
// browser (render/ut_Browser.h) when rendering is left to it. One rule, in one place.
#pragma once

#include <cstddef>
#include <string_view>

namespace mercaro::render {

// Visible characters (not blanks, outside tags, scripts and styles) below which a page with
// a script of its own counts as a shell its scripts fill.
inline constexpr size_t kLittleVisibleText = 200;

// True for a page that shows nothing until its scripts ran: an application root without
// content (<div id="root"></div>, id="app", "__next", "__nuxt", "___gatsby"), a <noscript>
// that speaks of JavaScript, or fewer than kLittleVisibleText visible characters beside a
// script loaded from a file (<script src=...>).
bool LooksBuiltByScripts(std::u16string_view Html);

}  // namespace mercaro::render
