#pragma once
// Signed manifests of downloaded programs and databases. A signature that covers only a file's
// bytes says nothing about what the file is for: a signed downloader could be installed as the
// player, and an older signed player could be replayed. The manifest "<file>.sig" beside a file
// therefore names the file's role, its version and the SHA-256 digest of its bytes, and one
// Ed25519 signature covers all three:
//
//     Meadowlight signed file
//     role=player
//     version=1.8.14
//     sha256=<64 hex digits>
//     signature=<128 hex digits>
//
// The signature is made over the first four lines exactly as written above, each ended by a line
// feed. A file is accepted only when the signature verifies, the role is the one the installer
// expects, the digest is the digest of the bytes at hand, and the version satisfies the
// installer's rule (newer than the installed one, or not older than this build).

#include <optional>
#include <string>
#include <string_view>

namespace platform::crypto {

// The roles a signed file can have.
inline constexpr const char* kRoleDatabase = "database";
inline constexpr const char* kRolePlayer = "player";
inline constexpr const char* kRoleDownloader = "downloader";

struct Manifest {
    std::string role;
    std::string version;  // whole numbers joined by "." (1 to 4 of them)
    std::string sha256;   // 64 lower-case hex digits
};

// The SHA-256 digest of the bytes as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view data);

// A version text of 1 to 4 whole numbers joined by "." (each at most 9 digits).
bool IsVersionText(std::string_view version);
// Compares two version texts number by number (a missing number counts as 0): -1, 0 or 1.
// Both must be version texts.
int CompareVersions(std::string_view a, std::string_view b);

// The exact bytes that the signature of a manifest covers.
std::string ManifestMessage(const Manifest& manifest);
// The content of a manifest file for the data, signed with the private key (64 hex digits).
// Throws std::invalid_argument for a malformed key, role or version.
std::string SignManifest(std::string_view data, std::string_view role, std::string_view version,
                         std::string_view privateKeyHex);
// Writes "<path>.sig" for the file; throws std::runtime_error when it cannot be read or written.
void SignFileAs(const std::string& path, std::string_view role, std::string_view version,
                std::string_view privateKeyHex);

// The manifest of a manifest file whose signature verifies under the public key; nullopt for
// anything malformed or for a signature that does not verify.
std::optional<Manifest> ReadManifest(std::string_view manifestFile, std::string_view publicKeyHex);

// What an installer asks of the version of a file it is given.
enum class VersionRule {
    NewerThan,   // strictly newer than the reference (the installed version): replacing a file
    AtLeast,     // not older than the reference (this build's version): filling a missing file
};

// The installer's whole check of the bytes with their manifest file. Returns "" when the file may
// be installed, else the reason in words (for the user and the log).
std::string CheckSignedFile(std::string_view data, std::string_view manifestFile, std::string_view publicKeyHex,
                            std::string_view expectedRole, VersionRule rule, std::string_view referenceVersion);

// The version of an installed file: the version of its manifest "<installedPath>.sig" when that
// verifies under the key and has the role, and is newer than the fallback (the version this build
// was made as); else the fallback.
std::string InstalledVersion(const std::string& installedPath, std::string_view role, std::string_view publicKeyHex,
                             std::string_view fallbackVersion);

}  // namespace platform::crypto
