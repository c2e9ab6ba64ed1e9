// The system's trusted roots reach OpenSSL: without them no real server's certificate could be
// verified (on Windows, OpenSSL's own default locations hold nothing).
#include "platform/trusted_roots.h"

#include <openssl/x509_vfy.h>

#include <gtest/gtest.h>

#include <memory>

TEST(TrustedRoots, TheSystemsRootCertificatesFillTheStore) {
    const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    ASSERT_TRUE(store);
    ASSERT_TRUE(platform::add_system_roots(store.get()));
    int certificates = 0;
    const STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store.get());
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
        certificates += X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)) == X509_LU_X509 ? 1 : 0;
    EXPECT_GT(certificates, 0);
}
