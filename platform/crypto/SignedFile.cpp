/*
 * Builds, signs, parses and checks the small text manifests that tie a file's bytes to a role and
 * a version. Signing and checking both go through ManifestMessage, so the two sides agree on the
 * signed bytes. ReadManifest is the gate for all reading: CheckSignedFile and InstalledVersion use
 * a role, version or digest only after it has verified the signature. Version texts must pass
 * IsVersionText before CompareVersions turns them into numbers. Nothing is kept between calls.
 */
#include "platform/crypto/SignedFile.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include <stdexcept>
#include <vector>

#include "platform/crypto/Signature.h"

namespace platform::crypto {
namespace {

// Part of the signed message as well as the first line of the file: a changed header makes
// existing manifests unreadable.
constexpr std::string_view kHeader = "Meadowlight signed file";
// The longest manifest that passes the checks needs about 350 bytes, so this limit only stops
// oversized input early.
constexpr std::uint64_t kMaxManifestBytes = 4096;
constexpr std::uint64_t kMaxInstalledBytes = 1024ull * 1024ull * 1024ull;

// Letters alone are let through, so a role cannot bring a line feed or "=" into the signed
// message.
bool isRoleText(std::string_view role) {
    if (role.empty() || role.size() > 32) return false;
    for (const char c : role)
        if (c < 'a' || c > 'z') return false;
    return true;
}

bool isLowerHex(std::string_view s, std::size_t length) {
    if (s.size() != length) return false;
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Empty parts are kept so that IsVersionText can refuse them: "1..2" gives "1", "" and "2". The
// views point into the text passed in.
std::vector<std::string_view> numbersOf(std::string_view version) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = version.find('.', start);
        parts.push_back(version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

// Expects digits only. The 9-digit limit of IsVersionText keeps the result at 999999999 or less,
// which fits even a 32-bit unsigned long.
unsigned long numberOf(std::string_view digits) {
    unsigned long n = 0;
    for (const char c : digits) n = n * 10 + static_cast<unsigned long>(c - '0');
    return n;
}

// Splits the manifest file into lines (a line feed ends a line; a carriage return before it goes).
std::vector<std::string_view> linesOf(std::string_view text) {
    // Empty lines at the end are dropped, but one in the middle stays and breaks the count of five
    // lines that ReadManifest demands.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// The name must match exactly and be followed at once by "=": "role=player" gives "player".
// "role=" gives an empty value, which the format checks in ReadManifest refuse.
std::optional<std::string_view> valueOf(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != '=')
        return std::nullopt;
    return line.substr(name.size() + 1);
}

}  // namespace

std::string Sha256Hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
        throw std::runtime_error("The SHA-256 digest could not be computed.");
    return ToHex(digest, length);
}

bool IsVersionText(std::string_view version) {
    if (version.empty() || version.size() > 64) return false;
    const auto parts = numbersOf(version);
    // Leading zeros are allowed: "01.2" passes and compares equal to "1.2".
    if (parts.size() > 4) return false;
    for (const std::string_view part : parts) {
        if (part.empty() || part.size() > 9) return false;
        for (const char c : part)
            if (c < '0' || c > '9') return false;
    }
    return true;
}

// Numbers decide, not characters: "1.10" is newer than "1.9" because 10 > 9, and "1.8" equals
// "1.8.0".
int CompareVersions(std::string_view a, std::string_view b) {
    const auto pa = numbersOf(a);
    const auto pb = numbersOf(b);
    for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const unsigned long x = i < pa.size() ? numberOf(pa[i]) : 0;
        const unsigned long y = i < pb.size() ? numberOf(pb[i]) : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::string ManifestMessage(const Manifest& m) {
    return std::string(kHeader) + "\nrole=" + m.role + "\nversion=" + m.version + "\nsha256=" + m.sha256 + "\n";
}

std::string SignManifest(std::string_view data, std::string_view role, std::string_view version,
                         std::string_view privateKeyHex) {
    // Role and version are held to the same tests that ReadManifest applies, so a manifest made
    // here can be read back.
    if (!isRoleText(role)) throw std::invalid_argument("The role of a signed file is one word in small letters.");
    if (!IsVersionText(version)) throw std::invalid_argument("The version of a signed file is not a version text.");
    const Manifest m{std::string(role), std::string(version), Sha256Hex(data)};
    const std::string message = ManifestMessage(m);
    return message + "signature=" + SignHex(message, privateKeyHex) + "\n";
}

void SignFileAs(const std::string& path, std::string_view role, std::string_view version,
                std::string_view privateKeyHex) {
    const auto data = ReadWholeFile(path, kMaxInstalledBytes);
    if (!data) throw std::runtime_error("The file " + path + " cannot be read for signing.");
    // The manifest is complete before the signature file is opened, so a malformed key or role
    // leaves an existing one untouched.
    const std::string manifest = SignManifest(*data, role, version, privateKeyHex);
    const std::string sigPath = path + ".sig";
    std::FILE* f = std::fopen(sigPath.c_str(), "wb");
    if (!f) throw std::runtime_error("The signature file " + sigPath + " cannot be written.");
    const bool ok = std::fwrite(manifest.data(), 1, manifest.size(), f) == manifest.size();
    // fclose writes out what is still buffered, so a full disk may show only here. It stands first
    // in the condition so that the file is closed even after a failed write.
    if (std::fclose(f) != 0 || !ok) throw std::runtime_error("The signature file " + sigPath + " cannot be written.");
}

std::optional<Manifest> ReadManifest(std::string_view file, std::string_view publicKeyHex) {
    if (file.size() > kMaxManifestBytes) return std::nullopt;
    const auto lines = linesOf(file);
    if (lines.size() != 5 || lines[0] != kHeader) return std::nullopt;
    const auto role = valueOf(lines[1], "role");
    const auto version = valueOf(lines[2], "version");
    const auto digest = valueOf(lines[3], "sha256");
    const auto signature = valueOf(lines[4], "signature");
    if (!role || !version || !digest || !signature) return std::nullopt;
    // Verify by itself would also take a signature of 64 raw bytes or upper-case digits; this test
    // leaves one written form.
    if (!isRoleText(*role) || !IsVersionText(*version) || !isLowerHex(*digest, 64) || !isLowerHex(*signature, 128))
        return std::nullopt;
    Manifest m{std::string(*role), std::string(*version), std::string(*digest)};
    // The message is rebuilt from the parsed fields with plain line feeds, so a manifest saved
    // with carriage returns still verifies.
    if (!Verify(ManifestMessage(m), *signature, publicKeyHex)) return std::nullopt;
    return m;
}

std::string CheckSignedFile(std::string_view data, std::string_view manifestFile, std::string_view publicKeyHex,
                            std::string_view expectedRole, VersionRule rule, std::string_view referenceVersion) {
    // Tested by itself so that a bad key setting is not reported as a bad signature.
    if (!ParsePublicKey(publicKeyHex)) return "no valid public key is set to check it";
    const auto m = ReadManifest(manifestFile, publicKeyHex);
    if (!m) return "its signature is missing or does not verify against the public key setting";
    if (m->role != expectedRole)
        return "it is signed as the " + m->role + ", not as the " + std::string(expectedRole);
    if (m->sha256 != Sha256Hex(data)) return "its bytes are not the bytes that were signed";
    // CompareVersions needs version texts on both sides; ReadManifest has already checked the
    // manifest's. With 1.8.14 on both sides the order is 0: NewerThan refuses the file and AtLeast
    // accepts it.
    if (IsVersionText(referenceVersion)) {
        const int order = CompareVersions(m->version, referenceVersion);
        if (rule == VersionRule::NewerThan && order <= 0)
            return "its version " + m->version + " is not newer than the installed version " +
                   std::string(referenceVersion);
        if (rule == VersionRule::AtLeast && order < 0)
            return "its version " + m->version + " is older than this version " + std::string(referenceVersion);
    }
    return {};
}

std::string InstalledVersion(const std::string& installedPath, std::string_view role, std::string_view publicKeyHex,
                             std::string_view fallbackVersion) {
    std::string version(fallbackVersion);
    const auto file = ReadWholeFile(installedPath + ".sig", kMaxManifestBytes);
    if (!file) return version;
    const auto m = ReadManifest(*file, publicKeyHex);
    if (!m || m->role != role) return version;
    // A fallback that is no version text cannot be compared, so the verified version replaces it.
    // With fallback 1.8.14, a manifest of 1.9.0 wins and one of 1.8.2 does not.
    if (!IsVersionText(version) || CompareVersions(m->version, version) > 0) version = m->version;
    return version;
}

}  // namespace platform::crypto
