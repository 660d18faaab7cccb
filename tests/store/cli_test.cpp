// A file made by the layer is an ordinary SQLCipher database: the sqlcipher command-line tool
// opens it with the password and refuses it with another key.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/TempDatabase.h"
#include "store/schema.h"

using namespace platform::db;
using dbtest::kPassword;
using dbtest::TempFolder;

namespace {

bool haveCli() { return std::system("command -v sqlcipher >/dev/null 2>&1") == 0; }

// Runs the tool on the file with the commands fed on its input (the key never reaches a command
// line); returns what it printed on both streams.
std::string runCli(const TempFolder& dir, const std::string& db, const std::string& commands) {
    const std::string script = dir.file("commands.sql");
    {
        std::ofstream out(script);
        out << commands;
    }
    const std::string cmd = "sqlcipher '" + db + "' < '" + script + "' 2>&1";
    std::string output;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
        ::pclose(p);
    }
    return output;
}

std::string keyCommand(const std::string& key) { return "PRAGMA key = '" + quoteText(key) + "';\n"; }

}  // namespace

TEST(SqlcipherTool, ListsEveryTableWithThePasswordAndRefusesAnotherKey) {
    if (!haveCli()) GTEST_SKIP() << "the sqlcipher tool is not installed";
    TempFolder dir;
    const std::string db = dir.file("main.mdb");
    {
        auto c = Connection::create(db, kPassword);
        store::CreateFixedTables(*c);
        store::CreateEnvironmentTable(*c, "1");
        c->execute("insert into [1] (pk, a, b) values ('k1', 'Birds', 'Robin')");
    }
    std::string tables = runCli(dir, db, keyCommand(kPassword) + ".tables\n");
    for (char& ch : tables)
        if (std::isspace(static_cast<unsigned char>(ch))) ch = ' ';
    for (const char* t : {"master", "e", "c", "cd", "ed", "imagedata", "imagedatasounds", "geodata", "hourlychimes",
                          "upload", "1"})
        EXPECT_NE((" " + tables + " ").find(std::string(" ") + t + " "), std::string::npos) << t << " in:\n" << tables;
    EXPECT_NE(runCli(dir, db, keyCommand(kPassword) + "select b from \"1\";\n").find("Robin"), std::string::npos);

    const std::string refused = runCli(dir, db, keyCommand("another key") + ".tables\n");
    EXPECT_NE(refused.find("file is encrypted or is not a database"), std::string::npos) << refused;
    const std::string noKey = runCli(dir, db, "select count(*) from sqlite_master;\n");
    EXPECT_NE(noKey.find("file is encrypted or is not a database"), std::string::npos) << noKey;
}
