#pragma once
// The builder of a complete program folder: main.mdb (encrypted with the password setting) with
// every table and its required rows, a library of synthesised sounds in snd/, the shipped pictures
// in Images/, DidYouKnow.rtf, help_files/tb_help.htm, CurrentVersion.txt, tmp/ and
// Meadowlight.conf. Everything is made from code and a fixed seed, so two builds are identical.

#include <string>
#include <vector>

namespace content {

// Writes a RIFF WAVE file of interleaved samples in -1..1 (8, 16, 24 or 32-bit PCM, or 32-bit
// float when floatFormat is set). Returns false when the file cannot be written.
bool WriteWave(const std::string& path, int sampleRate, int channels, const std::vector<float>& interleaved,
               int bitsPerSample = 16, bool floatFormat = false);

struct BuildOptions {
    // false: a small folder for tests (two environments over a handful of short sounds), fast to build.
    bool full = true;
    // The database password; empty = the program folder's Meadowlight.conf (created with defaults).
    std::string password;
};

// Builds the program folder (created when missing; existing content files are replaced).
// Throws std::runtime_error with a readable text on failure.
void BuildProgramFolder(const std::string& folder, const BuildOptions& options = {});

}  // namespace content
