// The SOAP header every catalogue call carries. SoapHeader's own optional elements (actor,
// role, relay, mustUnderstand and their encoded forms) are never set, so never sent; only
// the three elements AuthSoapHeader adds go on the wire, in this order, in the namespace
// given by the AuthHeaderNamespace setting.
#pragma once

#include <sodium.h>

#include <string>

namespace mercaro {

// The fixed version of the header itself, independent of the program's version.
inline constexpr char16_t kAuthSoapHeaderVerNo[] = u"1.0.0.0";

struct SoapHeader {
    virtual ~SoapHeader() = default;
};

struct AuthSoapHeader : SoapHeader {
    std::u16string UserName;
    std::u16string UserPassword;
    std::u16string VerNo;

    AuthSoapHeader() = default;
    AuthSoapHeader(const AuthSoapHeader&) = default;
    AuthSoapHeader& operator=(const AuthSoapHeader&) = default;
    // The password does not outlive the header in freed memory.
    ~AuthSoapHeader() override {
        if (!UserPassword.empty()) {
            sodium_memzero(UserPassword.data(), UserPassword.size() * sizeof(char16_t));
        }
    }
};

}  // namespace mercaro
