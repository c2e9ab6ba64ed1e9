/*
 * Computes the two sign-in answers. challengeResponse hashes the challenge and product key with
 * MD5, then folds the challenge and product id into 31-bit words through a modular loop keyed by
 * that hash. It XORs the loop's result back into the hash and prints it as hex. mbiResponse
 * derives a 24-byte hash key and a 24-byte encryption key from the secret, signs the nonce with
 * HMAC-SHA1 and encrypts it with 3DES-CBC under the given IV. It packs both behind a 28-byte
 * header and returns the base64; the two-argument overload supplies a random IV. Each failure in
 * these paths yields an empty string.
 */
#include "codec/challenge.h"

#include "codec/text.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace MSN {

const char* const kProductId = "PROD0114ES4Z%Q5W";
const char* const kProductKey = "PK}_A_0N_K%O?A9S";

namespace {

// Little-endian whatever the host order: the bytes 01 02 03 04 read as 0x04030201.
std::uint32_t readLE32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void appendLE32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Empty when HMAC fails; otherwise 20 bytes for SHA-1, a length that deriveKey and mbiResponse
// check before using the result.
std::string hmacSha1(std::string_view key, std::string_view data)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), md, &len))
        return {};
    return std::string(reinterpret_cast<const char*>(md), len);
}

// The WS-SecureConversation key derivation: 24 bytes for `label`.
std::string deriveKey(std::string_view key, std::string_view label)
{
    // Two HMAC chains, both keyed by `key`: b and d are 20 bytes each, and b plus the first 4
    // bytes of d give the 24 bytes of a three-key 3DES key.
    std::string a = hmacSha1(key, label);
    std::string b = hmacSha1(key, a + std::string(label));
    std::string c = hmacSha1(key, a);
    std::string d = hmacSha1(key, c + std::string(label));
    if (b.size() != 20 || d.size() != 20) return {};
    return b + d.substr(0, 4);
}

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Padding is switched off, so `plain` must be a whole number of 8-byte blocks (mbiResponse pads it
// first); the output buffer has one spare block, and a successful result is as long as `plain`.
std::string tripleDesCbc(std::string_view key, std::string_view iv, std::string_view plain)
{
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return {};
    if (EVP_EncryptInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()),
                           reinterpret_cast<const unsigned char*>(iv.data())) != 1)
        return {};
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    std::vector<unsigned char> out(plain.size() + 8);
    int n = 0, m = 0;
    if (EVP_EncryptUpdate(ctx.get(), out.data(), &n, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1)
        return {};
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &m) != 1) return {};
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n + m));
}

}  // namespace

std::string challengeResponse(std::string_view challenge, std::string_view productId, std::string_view productKey)
{
    std::string keyed = std::string(challenge) + std::string(productKey);
    unsigned char md5[EVP_MAX_MD_SIZE];
    unsigned int mdLen = 0;
    // Only a 16-byte digest is accepted; a digest failure or any other length gives an empty
    // answer.
    if (EVP_Digest(keyed.data(), keyed.size(), md5, &mdLen, EVP_md5(), nullptr) != 1 || mdLen != 16) return {};

    std::uint64_t h[4];
    // The digest's four little-endian words with the top bit cleared, so each is below 2^31 and
    // the products in the loop fit in 64 bits.
    for (int i = 0; i < 4; ++i) h[i] = readLE32(md5 + 4 * i) & 0x7FFFFFFF;

    std::string s = std::string(challenge) + std::string(productId);
    while (s.size() % 8 != 0) s += '0';
    std::vector<std::uint64_t> c(s.size() / 4);
    for (std::size_t i = 0; i < c.size(); ++i)
        c[i] = readLE32(reinterpret_cast<const unsigned char*>(s.data()) + 4 * i) & 0x7FFFFFFF;

    const std::uint64_t mod = 0x7FFFFFFF;
    std::uint64_t high = 0, low = 0;
    // After each reduction every operand is below 2^31, so h[0] times a sum of two such values
    // stays under 2^63; low is reduced only once, after the loop.
    for (std::size_t i = 0; i + 1 < c.size(); i += 2) {
        std::uint64_t t = (h[0] * (((0x0E79A9C1 * c[i]) % mod) + high) + h[1]) % mod;
        high = (h[2] * ((c[i + 1] + t) % mod) + h[3]) % mod;
        low = low + high + t;
    }
    high = (high + h[1]) % mod;
    low = (low + h[3]) % mod;

    std::uint32_t m[4];
    // The unmasked digest words are used here; only high and low, each below 2^31, are mixed into
    // them.
    for (int i = 0; i < 4; ++i) m[i] = readLE32(md5 + 4 * i);
    m[0] ^= static_cast<std::uint32_t>(high);
    m[1] ^= static_cast<std::uint32_t>(low);
    m[2] ^= static_cast<std::uint32_t>(high);
    m[3] ^= static_cast<std::uint32_t>(low);

    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Each word is printed least significant byte first, two lower-case hex digits per byte: 4
    // words of 4 bytes give 32 characters.
    for (std::uint32_t w : m)
        for (int b = 0; b < 4; ++b) {
            unsigned byte = (w >> (8 * b)) & 0xFF;
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        }
    return out;
}

std::string mbiResponse(std::string_view secret, std::string_view nonce, std::string_view iv)
{
    // The IV must be exactly one 3DES block; any other length returns an empty string.
    if (iv.size() != 8) return {};
    std::string key2 = deriveKey(secret, "WS-SecureConversationSESSION KEY HASH");
    std::string key3 = deriveKey(secret, "WS-SecureConversationSESSION KEY ENCRYPTION");
    if (key2.empty() || key3.empty()) return {};
    std::string hash = hmacSha1(key2, nonce);

    // PKCS#5 padding up to the next multiple of the block size.
    std::string plain(nonce);
    // Always adds 1 to 8 bytes: a 44-byte nonce gets four bytes of value 4 (48 in all), and a
    // 48-byte nonce gets a full block of eight 8s (56).
    std::size_t pad = 8 - plain.size() % 8;
    plain.append(pad, static_cast<char>(pad));
    std::string cipher = tripleDesCbc(key3, iv, plain);
    // tripleDesCbc returns an empty string on failure, so a ciphertext of the padded length means
    // encryption succeeded.
    if (hash.size() != 20 || cipher.size() != plain.size()) return {};

    std::string blob;
    // Seven 4-byte little-endian fields make the 28-byte header, so the IV starts at offset 28,
    // the hash at 36 and the ciphertext at 56.
    appendLE32(blob, 28);       // header size
    appendLE32(blob, 1);        // CRYPT_MODE_CBC
    appendLE32(blob, 0x6603);   // CALG_3DES
    appendLE32(blob, 0x8004);   // CALG_SHA1
    appendLE32(blob, static_cast<std::uint32_t>(iv.size()));
    appendLE32(blob, static_cast<std::uint32_t>(hash.size()));
    appendLE32(blob, static_cast<std::uint32_t>(cipher.size()));
    blob.append(iv);
    blob += hash;
    blob += cipher;
    return base64Encode(blob);
}

std::string mbiResponse(std::string_view secret, std::string_view nonce)
{
    unsigned char iv[8];
    // A failed RAND_bytes yields an empty string, like the other failures of mbiResponse.
    if (RAND_bytes(iv, sizeof iv) != 1) return {};
    return mbiResponse(secret, nonce, std::string_view(reinterpret_cast<const char*>(iv), sizeof iv));
}

}  // namespace MSN
