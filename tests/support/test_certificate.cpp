#include "tests/support/test_certificate.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace mercaro::testing {

namespace {

void AddExtension(X509* Cert, int Nid, const char* Value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, Cert, Cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, Nid, Value);
    if (ext == nullptr) {
        throw std::runtime_error("cannot make a test certificate extension");
    }
    X509_add_ext(Cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// The curve's name travels through C varargs as char*. EVP_EC_gen, a macro, casts the
// constness off a literal in the includer's code (clang's -Wcast-qual); a writable copy of
// the name needs no cast.
EVP_PKEY* NewP256Key() {
    char curve[] = "P-256";
    return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve);
}

}  // namespace

TTestCertificate::TTestCertificate() : Key(NewP256Key()), Cert(X509_new()) {
    if (Key == nullptr || Cert == nullptr) {
        throw std::runtime_error("cannot make the test certificate's key");
    }
    X509* cert = Cert.get();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24L * 3600);
    X509_set_pubkey(cert, Key.get());
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    AddExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, NID_subject_alt_name, "IP:127.0.0.1");
    if (X509_sign(cert, Key.get(), EVP_sha256()) == 0) {
        throw std::runtime_error("cannot sign the test certificate");
    }
}

void TTestCertificate::WritePem(const std::filesystem::path& File) const {
    FILE* file = std::fopen(File.c_str(), "w");
    if (file == nullptr) {
        throw std::runtime_error("cannot write " + File.string());
    }
    const int written = PEM_write_X509(file, Cert.get());
    if (std::fclose(file) != 0 || written == 0) {
        throw std::runtime_error("cannot write " + File.string());
    }
}

}  // namespace mercaro::testing
