// The browser tests run in a network namespace of their own with nothing but loopback, so
// that neither the browser nor anything it starts can reach another machine, whatever it
// tries. The test program enters it in main, before any thread exists, and its servers and
// the browsers it starts are all inside.
#pragma once

#include <string>

namespace mercaro::testing {

// Enters a new network namespace (in a new user namespace when not root) and brings its
// loopback up. Empty on success, else why not.
std::string EnterLoopbackNamespace();

// Why the browser tests cannot run here (no namespace, or no browser), for GTEST_SKIP; empty
// when they can.
const std::string& BrowserTestsUnavailable();

}  // namespace mercaro::testing
