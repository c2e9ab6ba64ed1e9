#include "platform/trusted_roots.h"

#include <openssl/x509_vfy.h>

namespace platform {

bool add_system_roots(X509_STORE* store) { return X509_STORE_set_default_paths(store) == 1; }

} // namespace platform
