// A self-signed certificate for 127.0.0.1 with its key, made afresh for each run, for HTTPS
// test servers.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>

namespace mercaro::testing {

struct TKeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct TCertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};

struct TTestCertificate {
    std::unique_ptr<EVP_PKEY, TKeyDeleter> Key;
    std::unique_ptr<X509, TCertDeleter> Cert;

    // Throws std::runtime_error when OpenSSL cannot make it.
    TTestCertificate();
    // The certificate as a PEM file, for a client that is to trust it.
    void WritePem(const std::filesystem::path& File) const;
};

}  // namespace mercaro::testing
