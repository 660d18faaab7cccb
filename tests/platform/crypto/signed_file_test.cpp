// Signed manifests: a signature binds a file's role and version as well as its bytes, and the
// installer's check refuses a file signed for another role, a replayed older version, altered
// bytes and every malformed or foreign manifest, saying why.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

#include "platform/crypto/Signature.h"
#include "platform/crypto/SignedFile.h"

using namespace platform::crypto;

namespace {

// These tests sign a small block of bytes as the player in version 1.8.14 and then ask whether the
// manifest is accepted under various roles, versions, keys and alterations. A check answers with
// text: empty means accepted, anything else is the reason for refusing. The second key pair stands
// for a foreign signer. The manifest is built from the keys and the data, so those members must be
// declared before it.
class SignedFiles : public ::testing::Test {
protected:
    KeyPair keys = GenerateKeyPair();
    KeyPair other = GenerateKeyPair();
    std::string data = std::string("a player\0with bytes \xff\x01", 23);
    std::string manifest = SignManifest(data, kRolePlayer, "1.8.14", keys.privateKeyHex);

    // The defaults describe an accepted update, 1.8.14 over an installed 1.8.13, so a test passes
    // only the arguments it wants to vary.
    std::string check(const std::string& bytes, const std::string& m, const char* role = kRolePlayer,
                      VersionRule rule = VersionRule::NewerThan, const std::string& reference = "1.8.13") {
        return CheckSignedFile(bytes, m, keys.publicKeyHex, role, rule, reference);
    }
};

TEST_F(SignedFiles, ManifestNamesRoleVersionAndDigestAndVerifies) {
    const auto m = ReadManifest(manifest, keys.publicKeyHex);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->role, "player");
    EXPECT_EQ(m->version, "1.8.14");
    EXPECT_EQ(m->sha256, Sha256Hex(data));
    // The published SHA-256 example for "abc" ties the digest to the standard; the line above only
    // compares the function with itself.
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(check(data, manifest), "");
    // Line ends written by another system are read the same.
    std::string crlf;
    for (const char c : manifest) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    EXPECT_EQ(check(data, crlf), "");
}

TEST_F(SignedFiles, TheInstallerRefusesWhatIsNotThisFileForThisRoleInANewerVersion) {
    // Properly signed with the right key, so the role is the only ground for refusing it.
    std::string otherRole = SignManifest(data, kRoleDownloader, "1.8.14", keys.privateKeyHex);
    // The role line rewritten by hand: the signature no longer covers it.
    std::string forgedRole = manifest;
    // 11 is the length of "role=player". If the text were not found, replace would throw instead
    // of leaving the manifest unaltered.
    forgedRole.replace(forgedRole.find("role=player"), 11, "role=database");
    std::string forgedVersion = manifest;
    // 14 is the length of "version=1.8.14". The new number would pass the version rule, so the
    // refusal has to come from the signature.
    forgedVersion.replace(forgedVersion.find("version=1.8.14"), 14, "version=9.8.14");
    // Each case fails for one known reason. "1.10" counts as newer than 1.8.14 because 10 is above
    // 8, and a manifest with an added line is reported like an absent one.
    struct Case {
        const char* what;
        std::string bytes, manifest;
        VersionRule rule;
        std::string reference;
        const char* reason;  // a part of the reason given
    } cases[] = {
        {"signed as the downloader", data, otherRole, VersionRule::NewerThan, "1.8.13", "signed as the downloader"},
        {"the same version as installed", data, manifest, VersionRule::NewerThan, "1.8.14", "not newer"},
        {"an older version than installed", data, manifest, VersionRule::NewerThan, "1.9.0", "not newer"},
        {"older than this build", data, manifest, VersionRule::AtLeast, "1.10", "older"},
        {"other bytes", data + "x", manifest, VersionRule::NewerThan, "1.8.13", "not the bytes"},
        {"role changed after signing", data, forgedRole, VersionRule::NewerThan, "1.8.13", "does not verify"},
        {"version changed after signing", data, forgedVersion, VersionRule::NewerThan, "1.8.13", "does not verify"},
        {"signed by another key", data, SignManifest(data, kRolePlayer, "1.8.14", other.privateKeyHex),
         VersionRule::NewerThan, "1.8.13", "does not verify"},
        {"a bare signature of the bytes", data, SignHex(data, keys.privateKeyHex), VersionRule::NewerThan, "1.8.13",
         "does not verify"},
        {"no manifest", data, "", VersionRule::NewerThan, "1.8.13", "missing"},
        {"a manifest with a line more", data, manifest + "extra=1\n", VersionRule::NewerThan, "1.8.13", "missing"},
    };
    for (const auto& c : cases) {
        const std::string why = CheckSignedFile(c.bytes, c.manifest, keys.publicKeyHex, kRolePlayer, c.rule, c.reference);
        // An accepted file gives an empty reason, which contains none of these texts, so a wrong
        // acceptance fails here too.
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    }
    // AtLeast accepts the very version that NewerThan refuses in the table above.
    EXPECT_EQ(check(data, manifest, kRolePlayer, VersionRule::AtLeast, "1.8.14"), "");
    EXPECT_NE(CheckSignedFile(data, manifest, "", kRolePlayer, VersionRule::NewerThan, "1.0"), "");
}

TEST_F(SignedFiles, VersionsCompareByNumberNotByText) {
    // As text "1.10.0" would sort before "1.9.9"; compared part by part, 10 is above 9.
    EXPECT_EQ(CompareVersions("1.10.0", "1.9.9"), 1);
    // A part left out counts as 0, and on the next line a leading zero changes nothing.
    EXPECT_EQ(CompareVersions("1.8", "1.8.0"), 0);
    EXPECT_EQ(CompareVersions("1.08.14", "1.8.14"), 0);
    EXPECT_EQ(CompareVersions("2", "10"), -1);
    // Refused are empty parts, letters, blanks, a fifth part and a part of ten digits.
    for (const char* bad : {"", "1..2", "1.2.", "v1", "1.2.3.4.5", "1 .2", "1234567890"}) EXPECT_FALSE(IsVersionText(bad)) << bad;
    EXPECT_THROW(SignManifest(data, kRolePlayer, "1.x", keys.privateKeyHex), std::invalid_argument);
    // A line break inside the role would otherwise add a role line of its own to the manifest.
    EXPECT_THROW(SignManifest(data, "Player\nrole=x", "1.0", keys.privateKeyHex), std::invalid_argument);
}

TEST_F(SignedFiles, InstalledVersionComesFromAValidManifestOfTheRoleAndNeverGoesBelowTheBuild) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("Meadowlight").toStdString();
    // The unnamed stream is closed at the end of this statement, so the file is complete before it
    // is signed.
    std::ofstream(path, std::ios::binary) << data;
    EXPECT_EQ(InstalledVersion(path, kRolePlayer, keys.publicKeyHex, "1.0.0"), "1.0.0");  // no manifest
    SignFileAs(path, kRolePlayer, "2.1.0", keys.privateKeyHex);
    EXPECT_EQ(InstalledVersion(path, kRolePlayer, keys.publicKeyHex, "1.0.0"), "2.1.0");
    // The build's own version wins when it is higher than the one in the manifest.
    EXPECT_EQ(InstalledVersion(path, kRolePlayer, keys.publicKeyHex, "3.0"), "3.0");
    // A manifest for another role, or one that fails under the given key as on the next line,
    // counts as none, and the build's version is returned.
    EXPECT_EQ(InstalledVersion(path, kRoleDownloader, keys.publicKeyHex, "1.0.0"), "1.0.0");
    EXPECT_EQ(InstalledVersion(path, kRolePlayer, other.publicKeyHex, "1.0.0"), "1.0.0");
}

}  // namespace
