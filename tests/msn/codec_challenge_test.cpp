// Known answers computed by data/known_answers.py (Python's hashlib/hmac and `openssl enc`),
// not by this library.
#include "codec/challenge.h"
#include "codec/text.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// One known-answer row: challenge text, product id and key, and the expected 32-digit hex
// response.
struct Known {
    std::string challenge, productId, productKey, answer;
};

TEST(Challenge, MatchesKnownAnswers)
{
    // The rows include an empty challenge and a one-character challenge. One row uses a different
    // product id and key, so the supplied pair is exercised and not only the library's constants.
    const Known rows[] = {
        {"22210219642164014968", MSN::kProductId, MSN::kProductKey, "e790b908276bb51115fa7eb3c8a36315"},
        {"13038318816579321232", MSN::kProductId, MSN::kProductKey, "d29978c57727acabb46c60fc0166c5cb"},
        {"1", MSN::kProductId, MSN::kProductKey, "3c33d0e3876e9753cb3ceb8624eec7a1"},
        {"", MSN::kProductId, MSN::kProductKey, "72fb4f29799ff87bd3b20d0da2d2c209"},
        {"29409134351025259292", "PROD0119GSJUC$18", "ILTXC!4IXB5FB*PX", "15afbac39c56a0b56001e32af423f912"},
    };
    for (const Known& k : rows)
        EXPECT_EQ(MSN::challengeResponse(k.challenge, k.productId, k.productKey), k.answer) << k.challenge;
}

// The nonce is 64 bytes, a multiple of the 8-byte block, so encryption adds a whole block of
// padding.
const std::string kNonce = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/";

// Returns 24 bytes running from 1 to 24, fixed so that the expected blobs stay repeatable.
std::string secret()
{
    std::string s;
    for (int i = 1; i <= 24; ++i) s += static_cast<char>(i);
    return s;
}

TEST(Mbi, MatchesTheKnownBlobForAFixedIv)
{
    // A fixed 8-byte IV makes the blob deterministic, so it can be compared whole.
    const std::string iv = "\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7";
    EXPECT_EQ(MSN::mbiResponse(secret(), kNonce, iv),
              "HAAAAAEAAAADZgAABIAAAAgAAAAUAAAASAAAAKChoqOkpaan+LXCjGszui9FjYWl5lvQm6PAahVBla2FUHGj2zYdkBWYBZgAnLAi1vNI"
              "hzRV+9ZkaO4YIyzZbu4G4TlALt38bgSKK/pom9zzR9UHUbKJW4pKJk2Ly5hGJNP/qq0=");
}

// With a random IV: the blob's header is fixed and its cipher text decrypts back to the nonce
// under the derived encryption key (known answer from known_answers.py).
TEST(Mbi, RandomIvBlobDecryptsBackToTheNonce)
{
    std::string b64 = MSN::mbiResponse(secret(), kNonce);
    // 172 Base64 characters decode to 128 bytes: 43 groups of 3 bytes, the last one padded.
    ASSERT_EQ(b64.size(), 172u);
    // The first 22 characters encode only bytes before offset 28, where the IV starts, so they are
    // the same for every IV.
    EXPECT_EQ(b64.substr(0, 22), "HAAAAAEAAAADZgAABIAAAA");
    std::string blob;
    ASSERT_TRUE(MSN::base64Decode(b64, blob));
    ASSERT_EQ(blob.size(), 128u);
    // The IV is bytes 28 to 35 and the cipher text is bytes 56 to 127. The cipher text's 72 bytes
    // are the 64-byte nonce plus 8 bytes of padding.
    std::string iv = blob.substr(28, 8), cipher = blob.substr(56, 72);

    // The expected derived encryption key is given as fixed bytes, not computed by the library
    // under test.
    const unsigned char key3[24] = {0x6a, 0x09, 0x29, 0x71, 0x62, 0xf5, 0x57, 0x68, 0x9b, 0x17, 0x56, 0x5a,
                                    0x60, 0x58, 0x33, 0xab, 0xcd, 0x9b, 0xe0, 0x63, 0x86, 0x55, 0x9f, 0xfa};
    // The unique_ptr frees the context on every exit, including an early return from a failed
    // ASSERT.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    ASSERT_EQ(EVP_DecryptInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr, key3,
                                 reinterpret_cast<const unsigned char*>(iv.data())), 1);
    // The buffer leaves room beyond the 72 input bytes for what the update and final calls may
    // write.
    unsigned char plain[96];
    int n = 0, m = 0;
    ASSERT_EQ(EVP_DecryptUpdate(ctx.get(), plain, &n, reinterpret_cast<const unsigned char*>(cipher.data()), 72), 1);
    ASSERT_EQ(EVP_DecryptFinal_ex(ctx.get(), plain + n, &m), 1);  // PKCS#5 padding checked here
    EXPECT_EQ(std::string(reinterpret_cast<char*>(plain), static_cast<std::size_t>(n + m)), kNonce);
}

TEST(Mbi, RefusesAnIvOfTheWrongSize)
{
    // An IV that is not 8 bytes long yields an empty string instead of a blob.
    EXPECT_EQ(MSN::mbiResponse(secret(), kNonce, "short"), "");
}

}  // namespace
