#pragma once
// The signing key of a build and the files of the local update server. The key pair lives in the
// build folder (the private key never enters a program folder); its public key goes into the
// program folder's Meadowlight.conf, so that the programs accept exactly what this build signs.
// The update server's folder holds what the programs fetch from it, each program file and the
// database with its signed manifest (role, version, digest):
//
//   Meadowlight/CurrentVersion.txt         the offered version
//   Meadowlight/main.wav, main.wav.sig     the database (role database)
//   Meadowlight/buffer.wav                 the placeholder sound
//   Meadowlight/_Meadowlight(.sig)         the player (role player), when it is built
//   Meadowlight/MeadowlightFetch(.sig)     the downloader (role downloader), when it is built
//   files/<key>                            each sound and picture behind the file script

#include <string>

namespace content {

// Reads the private key from keyFile, or makes a new key pair and writes its private key there
// (mode 0600, its folder made when missing). Returns the private key (64 hex digits). Throws
// std::runtime_error when the file cannot be read or written or holds no key.
std::string LoadOrMakeSigningKey(const std::string& keyFile);

// Writes the public key of the private key into <programFolder>/Meadowlight.conf (kept mode 0600).
void WritePublicKeySetting(const std::string& programFolder, const std::string& privateKeyHex);

// Lays out the update server's files for a built program folder, signed with the private key.
void BuildServerFolder(const std::string& serverFolder, const std::string& programFolder,
                       const std::string& privateKeyHex);

}  // namespace content
