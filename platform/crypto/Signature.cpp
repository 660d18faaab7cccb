/*
 * Decodes keys and signature files from text into fixed-size byte arrays and hands these to
 * OpenSSL to make or check Ed25519 signatures. Keys arrive as hex, lose the blanks around them and
 * are decoded strictly; results leave as hex through ToHex. Verify answers false for malformed
 * input just as for a wrong signature, while the key and signing functions throw. No state is kept
 * between calls, and each OpenSSL object is owned by a unique_ptr for the length of one call.
 */
#include "platform/crypto/Signature.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::crypto {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The result is a view into the caller's buffer and is valid only as long as that buffer.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> fromHex(std::string_view hex) {
    // The length is settled first, so the indexing below stays in bounds: for N = 32 only 64
    // characters pass. A single bad digit refuses the whole text.
    if (hex.size() != 2 * N) return std::nullopt;
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        const int hi = hexDigit(hex[2 * i]);
        const int lo = hexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The high digit comes first: "1f" gives 1 * 16 + 15 = 31.
        out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return out;
}

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

}  // namespace

// Digits are lower case, high half of the byte first. The case matters: ReadManifest in
// SignedFile.cpp refuses upper-case digits.
std::string ToHex(const std::uint8_t* bytes, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0f]);
    }
    return out;
}

std::optional<PublicKey> ParsePublicKey(std::string_view hex) { return fromHex<32>(trimmed(hex)); }

std::optional<SignatureBytes> ParseSignature(std::string_view content) {
    // The raw form is tested before any trimming, because a raw signature may begin or end with a
    // byte that equals a blank. Trimming first would shorten it.
    if (content.size() == 64) {
        SignatureBytes raw{};
        std::memcpy(raw.data(), content.data(), 64);
        return raw;
    }
    return fromHex<64>(trimmed(content));
}

bool Verify(std::string_view data, std::string_view signatureFileContent, std::string_view publicKeyHex) {
    const auto key = ParsePublicKey(publicKeyHex);
    const auto sig = ParseSignature(signatureFileContent);
    if (!key || !sig) return false;
    PkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()));
    if (!pkey) return false;
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx) return false;
    // Ed25519 does its own hashing, so the digest argument must be null and the data is given in
    // one call.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // The result can also be negative on an error, which would count as true without the
    // comparison with 1.
    return EVP_DigestVerify(ctx.get(), sig->data(), sig->size(), reinterpret_cast<const unsigned char*>(data.data()),
                            data.size()) == 1;
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::uint64_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // fstat looks at the open descriptor, so the checks and the reads concern the same file even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    std::vector<char> chunk(65536);
    while (true) {
        const ssize_t r = ::read(fd, chunk.data(), chunk.size());
        if (r < 0 && errno == EINTR) continue;
        // The limit is checked again because the file can grow after fstat. A file of exactly
        // maxBytes passes: its last read gives 0 and the sum stays at the limit.
        if (r < 0 || data.size() + static_cast<std::size_t>(r) > maxBytes) {
            ::close(fd);
            return std::nullopt;
        }
        if (r == 0) break;
        data.append(chunk.data(), static_cast<std::size_t>(r));
    }
    ::close(fd);
    return data;
}

KeyPair GenerateKeyPair() {
    PkeyPtr pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!pkey) throw std::runtime_error("An Ed25519 key pair could not be made.");
    std::uint8_t pub[32];
    std::uint8_t priv[32];
    size_t pubLen = sizeof pub;
    size_t privLen = sizeof priv;
    if (EVP_PKEY_get_raw_public_key(pkey.get(), pub, &pubLen) != 1 ||
        EVP_PKEY_get_raw_private_key(pkey.get(), priv, &privLen) != 1 || pubLen != 32 || privLen != 32)
        throw std::runtime_error("An Ed25519 key pair could not be made.");
    KeyPair pair{ToHex(pub, 32), ToHex(priv, 32)};
    // A plain memset could be optimised away here, since the buffer is not read again.
    OPENSSL_cleanse(priv, sizeof priv);
    return pair;
}

std::string PublicKeyOf(std::string_view privateKeyHex) {
    auto seed = fromHex<32>(trimmed(privateKeyHex));
    if (!seed) throw std::invalid_argument("The private key is not 64 hex digits.");
    PkeyPtr pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed->data(), seed->size()));
    // The EVP_PKEY holds its own copy of the seed. Wiping before the null check covers a refused
    // key too.
    OPENSSL_cleanse(seed->data(), seed->size());
    std::uint8_t pub[32];
    size_t pubLen = sizeof pub;
    if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), pub, &pubLen) != 1 || pubLen != 32)
        throw std::invalid_argument("The private key is not an Ed25519 key.");
    return ToHex(pub, 32);
}

std::string SignHex(std::string_view data, std::string_view privateKeyHex) {
    auto seed = fromHex<32>(trimmed(privateKeyHex));
    if (!seed) throw std::invalid_argument("The private key is not 64 hex digits.");
    PkeyPtr pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed->data(), seed->size()));
    OPENSSL_cleanse(seed->data(), seed->size());
    if (!pkey) throw std::invalid_argument("The private key is not an Ed25519 key.");
    MdCtxPtr ctx(EVP_MD_CTX_new());
    std::uint8_t sig[64];
    size_t sigLen = sizeof sig;
    // The digest is null as in Verify. Ed25519 signing is deterministic, so the same data and key
    // give the same 128 digits.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &sigLen, reinterpret_cast<const unsigned char*>(data.data()), data.size()) !=
            1 ||
        sigLen != 64)
        throw std::runtime_error("The data could not be signed.");
    return ToHex(sig, 64);
}

}  // namespace platform::crypto
