// Detached Ed25519 signatures: what verifies, and that everything malformed or foreign fails.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

#include "platform/crypto/Signature.h"

using namespace platform::crypto;

namespace {

// Turns each pair of digits into one byte, so "4a" becomes the byte 0x4a and 128 digits become 64
// bytes. The condition i + 1 < size leaves out an unpaired last digit.
std::string rawFromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

class Signatures : public ::testing::Test {
protected:
    KeyPair keys = GenerateKeyPair();
    KeyPair other = GenerateKeyPair();
    // The explicit length carries the text past its inner zero byte, where a plain C string would
    // end. The 24 bytes are the 23 written ones and the literal's closing zero.
    std::string data = std::string("a program\0with bytes \xff\x01", 24);
    // Members are initialised in the order they are declared, so keys and data must stay above
    // this line.
    std::string sigHex = SignHex(data, keys.privateKeyHex);
};

}  // namespace

TEST_F(Signatures, SignatureVerifiesInEveryAcceptedSpelling) {
    ASSERT_EQ(keys.publicKeyHex.size(), 64u);
    ASSERT_EQ(sigHex.size(), 128u);
    // A signature may be hex in either case, hex with white space around it, or the 64 raw bytes.
    const std::string spellings[] = {sigHex, sigHex + "\n", "  " + sigHex + "\r\n", upper(sigHex), rawFromHex(sigHex)};
    for (const auto& sig : spellings) EXPECT_TRUE(Verify(data, sig, keys.publicKeyHex)) << sig;
    EXPECT_TRUE(Verify(data, sigHex, " " + upper(keys.publicKeyHex) + "\n"));
}

TEST_F(Signatures, AnythingForeignOrMalformedFails) {
    std::string altered = data;
    // Flips the lowest bit of one byte: the 'r' of "program" becomes 's', and the length stays the
    // same.
    altered[3] ^= 1;
    std::string flippedSig = sigHex;
    // Picks a digit that surely differs and is still hex, so the signature stays well formed and
    // only the check itself can reject it.
    flippedSig[10] = flippedSig[10] == '0' ? '1' : '0';
    struct Case {
        const char* what;
        std::string data, sig, key;
    } cases[] = {
        {"altered data", altered, sigHex, keys.publicKeyHex},
        {"other key", data, sigHex, other.publicKeyHex},
        {"signature by the other key", data, SignHex(data, other.privateKeyHex), keys.publicKeyHex},
        {"changed signature", data, flippedSig, keys.publicKeyHex},
        {"empty key", data, sigHex, ""},
        {"short key", data, sigHex, keys.publicKeyHex.substr(0, 62)},
        {"key with a non-hex digit", data, sigHex, "g" + keys.publicKeyHex.substr(1)},
        {"key with a blank inside", data, sigHex, keys.publicKeyHex.substr(0, 32) + " " + keys.publicKeyHex.substr(32)},
        {"empty signature", data, "", keys.publicKeyHex},
        {"short signature", data, sigHex.substr(0, 126), keys.publicKeyHex},
        {"raw signature of 63 bytes", data, rawFromHex(sigHex).substr(0, 63), keys.publicKeyHex},
        {"raw signature of 65 bytes", data, rawFromHex(sigHex) + "x", keys.publicKeyHex},
        {"hex signature with text after it", data, sigHex + " trailer", keys.publicKeyHex},
        {"zero key", data, sigHex, std::string(64, '0')},
    };
    // Verify has to answer false for malformed input as well; an exception would fail the test.
    for (const auto& c : cases) EXPECT_FALSE(Verify(c.data, c.sig, c.key)) << c.what;
}

TEST_F(Signatures, SigningRefusesAMalformedPrivateKey) {
    EXPECT_THROW(SignHex(data, ""), std::invalid_argument);
    // One digit less leaves an odd number of digits. Signing throws on a bad key, where Verify
    // only returns false.
    EXPECT_THROW(SignHex(data, keys.privateKeyHex.substr(1)), std::invalid_argument);
    EXPECT_NE(GenerateKeyPair().publicKeyHex, keys.publicKeyHex);
    // The public key can be worked out again from the private one alone.
    EXPECT_EQ(PublicKeyOf(keys.privateKeyHex), keys.publicKeyHex);
    EXPECT_THROW(PublicKeyOf("xyz"), std::invalid_argument);
}
