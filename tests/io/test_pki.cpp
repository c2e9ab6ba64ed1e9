/*
 * Builds a throw-away certificate authority for TLS tests. make_identity makes a fresh P-256 EC
 * key and a version 3 certificate for it, and signs it with the issuer's key, or with its own key
 * when no issuer is given. test_pki makes its root once, in its member initializer. It writes that
 * root as PEM to roots.pem in a new temporary folder, and its destructor deletes the folder.
 * server() issues leaf certificates from that root, or self-issued ones, and the common name
 * repeats the alternative name. Any OpenSSL failure becomes a std::runtime_error through require.
 */
#include "test_pki.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

namespace io_test {

namespace {

void require(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(what);
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    // The context names both the issuer and the subject certificate, so that the "hash" value for
    // the subject key identifier can be computed from the subject's public key.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "certificate extension");
    // The last argument, -1, appends the extension at the end; the certificate keeps its own copy,
    // so the local extension is freed right after.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `key` named `common_name`, signed by `issuer` (itself when null).
identity make_identity(const char* common_name, const identity* issuer, bool is_ca, const std::string& alt_name) {
    // Shared by every identity made in the process, so certificates get serials 1, 2, 3 and so on
    // in the order they are made.
    static long serial = 1;
    identity made;
    made.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    made.cert.reset(X509_new());
    require(made.key && made.cert, "key generation");
    X509* const cert = made.cert.get();
    X509_set_version(cert, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    // Valid from one hour in the past to one day ahead, so a new certificate is already valid when
    // the test uses it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, made.key.get());
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    // With no issuer the certificate is self-issued: its issuer name is its own subject, and
    // further down it is also signed with its own key.
    X509* const issuer_cert = issuer ? issuer->cert.get() : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuer_cert));
    // A CA gets CA:TRUE and may sign certificates; a leaf gets CA:FALSE, serverAuth and the
    // subject alternative name. The empty alt_name passed for the root is never used, because only
    // leaves get that extension.
    if (is_ca) {
        add_extension(cert, issuer_cert, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert, issuer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(cert, issuer_cert, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert, issuer_cert, NID_ext_key_usage, "serverAuth");
        add_extension(cert, issuer_cert, NID_subject_alt_name, alt_name.c_str());
    }
    // This must come after X509_set_pubkey, because the identifier is a hash of the public key
    // that is already in the certificate.
    add_extension(cert, issuer_cert, NID_subject_key_identifier, "hash");
    EVP_PKEY* const signing_key = issuer ? issuer->key.get() : made.key.get();
    // Signing comes last, because any change made to the certificate afterwards would not be
    // covered by the signature.
    require(X509_sign(cert, signing_key, EVP_sha256()) > 0, "signing");
    return made;
}

// A new folder of its own under the system's temporary folder.
std::string make_temporary_directory() {
    // The name has a random 64-bit suffix. If create_directory reports false or an error (the
    // error_code keeps it from throwing), the next attempt tries a new name. After 100 failed
    // attempts the function throws.
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path folder = std::filesystem::temp_directory_path()
            / ("mslm-io-test-" + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(folder, error))
            return folder.string();
    }
    throw std::runtime_error("temporary directory");
}

} // namespace

// The root is made before the folder. If making the folder or writing the file throws, the members
// built so far are destroyed, and the destructor body never runs.
test_pki::test_pki() : ca_(make_identity("mslm test root", nullptr, true, "")) {
    directory_ = make_temporary_directory();
    ca_file_ = (std::filesystem::path(directory_) / "roots.pem").string();
    FILE* const file = std::fopen(ca_file_.c_str(), "w");
    require(file != nullptr, "root file");
    // The file is closed before the result is checked, so it is closed even when the write failed.
    const bool written = PEM_write_X509(file, ca_.cert.get()) == 1;
    std::fclose(file);
    require(written, "root file");
}

// The error_code overload keeps the destructor from throwing; a folder that cannot be removed is
// left behind without any error.
test_pki::~test_pki() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

// alt_name serves both as the subject's CN and as the SAN value, e.g. "DNS:localhost" for both.
identity test_pki::server(const std::string& alt_name, bool issued_by_ca) const {
    return make_identity(alt_name.c_str(), issued_by_ca ? &ca_ : nullptr, false, alt_name);
}

} // namespace io_test
