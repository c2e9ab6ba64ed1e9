#include "platform/trusted_roots.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdlib>

namespace platform {

// The roots are read at once from OpenSSL's default bundle (SSL_CERT_FILE when set), so that a
// store shared by the worker threads is only read while certificates are verified; the hashed
// folder, whose certificates OpenSSL loads into the store lazily during verifications, is used
// only when there is no bundle.
bool add_system_roots(X509_STORE* store) {
    const char* named = std::getenv(X509_get_default_cert_file_env());
    const char* bundle = named && *named ? named : X509_get_default_cert_file();
    if (X509_STORE_load_file(store, bundle) == 1)
        return true;
    ERR_clear_error();
    return X509_STORE_set_default_paths(store) == 1;
}

} // namespace platform
