#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace io_test {

struct pkey_free {
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct x509_free {
    void operator()(X509* cert) const noexcept { X509_free(cert); }
};

// A key and the certificate that goes with it.
struct identity {
    std::unique_ptr<EVP_PKEY, pkey_free> key;
    std::unique_ptr<X509, x509_free> cert;
};

// A throw-away certificate authority whose root is written to a PEM file in a temporary
// directory, removed again on destruction.
class test_pki {
public:
    test_pki();
    ~test_pki();
    test_pki(const test_pki&) = delete;
    test_pki& operator=(const test_pki&) = delete;

    const std::string& ca_file() const { return ca_file_; }
    // A server certificate with `alt_name` ("DNS:host" or "IP:address"), issued by the authority
    // or by itself.
    identity server(const std::string& alt_name, bool issued_by_ca) const;

private:
    identity ca_;
    std::string directory_;
    std::string ca_file_;
};

} // namespace io_test
