// meadowlight-content <folder> [--small]: lays out a program folder (database, sounds, pictures,
// texts). The build runs it to make the shipped folder beside the programs.
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "content/ContentBuilder.h"

int main(int argc, char** argv) {
    std::string folder;
    bool small = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--small") == 0) small = true;
        else if (folder.empty() && argv[i][0] != '-') folder = argv[i];
        else {
            std::fprintf(stderr, "usage: meadowlight-content <folder> [--small]\n");
            return 2;
        }
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: meadowlight-content <folder> [--small]\n");
        return 2;
    }
    // Pictures are painted with QPainter; no display is needed.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    try {
        content::BuildOptions options;
        options.full = !small;
        content::BuildProgramFolder(folder, options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "meadowlight-content: %s\n", e.what());
        return 1;
    }
    return 0;
}
