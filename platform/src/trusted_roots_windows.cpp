#include "platform/trusted_roots.h"

#include <windows.h>
#include <wincrypt.h>
// <wincrypt.h> names some types as OpenSSL does; OpenSSL's must win below.
#undef X509_NAME
#undef X509_EXTENSIONS
#undef PKCS7_SIGNER_INFO
#undef OCSP_REQUEST
#undef OCSP_RESPONSE

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace platform {

// OpenSSL's default locations mean nothing on Windows: the roots are those the system trusts.
// A certificate OpenSSL cannot read is skipped.
bool add_system_roots(X509_STORE* store) {
    HCERTSTORE system = CertOpenSystemStoreW(0, L"ROOT");
    if (!system)
        return false;
    bool added = false;
    for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(system, nullptr); cert;
         cert = CertEnumCertificatesInStore(system, cert)) {
        const unsigned char* der = cert->pbCertEncoded;
        X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
        if (!x509)
            continue;
        if (X509_STORE_add_cert(store, x509) == 1)
            added = true;
        X509_free(x509);
    }
    CertCloseStore(system, 0);
    return added;
}

} // namespace platform
