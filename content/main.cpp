// meadowlight-content <folder> [--small] [--key <file> --server <folder>]: lays out a program
// folder (database, sounds, pictures, texts). With --key it signs for the build: the private key
// is read from (or made in) the file, which lies outside the program folder, and its public key
// goes into the folder's Meadowlight.conf; with --server it also lays out the local update
// server's files, signed with that key. The build runs it to make the shipped folder beside the
// programs.
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "content/ContentBuilder.h"
#include "content/Signing.h"

int main(int argc, char** argv) {
    const char* usage = "usage: meadowlight-content <folder> [--small] [--key <file> [--server <folder>]]\n";
    std::string folder;
    std::string keyFile;
    std::string serverFolder;
    bool small = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--small") == 0) small = true;
        else if (std::strcmp(argv[i], "--key") == 0 && i + 1 < argc) keyFile = argv[++i];
        else if (std::strcmp(argv[i], "--server") == 0 && i + 1 < argc) serverFolder = argv[++i];
        else if (folder.empty() && argv[i][0] != '-') folder = argv[i];
        else {
            std::fprintf(stderr, "%s", usage);
            return 2;
        }
    }
    if (folder.empty() || (!serverFolder.empty() && keyFile.empty())) {
        std::fprintf(stderr, "%s", usage);
        return 2;
    }
    // Pictures are painted with QPainter; no display is needed.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    try {
        content::BuildOptions options;
        options.full = !small;
        content::BuildProgramFolder(folder, options);
        if (!keyFile.empty()) {
            const std::string privateKey = content::LoadOrMakeSigningKey(keyFile);
            content::WritePublicKeySetting(folder, privateKey);
            if (!serverFolder.empty()) content::BuildServerFolder(serverFolder, folder, privateKey);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "meadowlight-content: %s\n", e.what());
        return 1;
    }
    return 0;
}
