#pragma once
// Ed25519 signatures (OpenSSL). A signature is 64 bytes, raw or as 128 hex digits (blanks around
// them allowed); the public key is 32 bytes written as 64 hex digits. Anything malformed fails
// verification. Downloaded files are checked through the signed manifests of SignedFile.h, which
// bind a signature to the file's role and version as well as its bytes.
//
// Signing is here for the content builder and the tests; the programs only verify.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::crypto {

using PublicKey = std::array<std::uint8_t, 32>;
using SignatureBytes = std::array<std::uint8_t, 64>;

// 64 hex digits (blanks around them allowed) -> 32 bytes; nullopt for anything else.
std::optional<PublicKey> ParsePublicKey(std::string_view hex);
// The content of a signature file: exactly 64 raw bytes, or 128 hex digits with optional blanks
// and line ends around them; nullopt for anything else.
std::optional<SignatureBytes> ParseSignature(std::string_view fileContent);

// True only when the signature is valid for the data under the key.
bool Verify(std::string_view data, std::string_view signatureFileContent, std::string_view publicKeyHex);

// Reads a whole file (nullopt when it cannot be read or is larger than maxBytes).
std::optional<std::string> ReadWholeFile(const std::string& path, std::uint64_t maxBytes);

// --- Signing (content builder, tests)

struct KeyPair {
    std::string publicKeyHex;   // 64 hex digits
    std::string privateKeyHex;  // the 32-byte seed as 64 hex digits
};
// A new random key pair.
KeyPair GenerateKeyPair();
// The public key (64 hex digits) of a private key; throws std::invalid_argument for a malformed key.
std::string PublicKeyOf(std::string_view privateKeyHex);
// The signature of the data as 128 hex digits; throws std::invalid_argument for a malformed key.
std::string SignHex(std::string_view data, std::string_view privateKeyHex);

std::string ToHex(const std::uint8_t* bytes, std::size_t n);

}  // namespace platform::crypto
