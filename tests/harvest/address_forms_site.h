// A small company site that writes its addresses in every form people use, beside the
// near-misses that are no address, for the crawler, the command line and the e-mail screen.
// Three pages: the home page links the contact page and the team page (depth 1 reaches all).
#pragma once

#include <string>
#include <vector>

#include "tests/harvest/harvest_test_web.h"

namespace mercaro::testing {

void AddAddressFormsSite(TTestWeb& Web, const std::string& Host);

// What a harvest of the site reports, in order of discovery: with the address forms (the
// default), and with the pattern alone.
std::vector<std::u16string> AddressFormsSiteEmails();
std::vector<std::u16string> AddressFormsSitePatternEmails();

}  // namespace mercaro::testing
