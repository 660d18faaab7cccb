/*
 * Gives a test a folder of its own under the system's temporary directory: file() joins a name to
 * its path without creating anything, and the destructor deletes the folder with its contents.
 */
#pragma once
// A fresh encrypted database file in a temporary folder, removed with the fixture.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/database/Database.h"

namespace dbtest {

inline constexpr const char* kPassword = "test-password-with-'quote";

class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ml-db-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec, so the destructor does not
        // throw.
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace dbtest
