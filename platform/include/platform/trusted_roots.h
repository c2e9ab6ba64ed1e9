#pragma once

// OpenSSL's X509_STORE, without its headers.
struct x509_store_st;

namespace platform {

// Adds the system's trusted root certificates to an OpenSSL certificate store: on Windows the
// certificates of the system's "ROOT" store, elsewhere those of OpenSSL's default locations.
// False when they could not be read.
bool add_system_roots(x509_store_st* store);

} // namespace platform
