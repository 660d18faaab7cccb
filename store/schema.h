#pragma once
// The tables of main.mdb: the settings row, the environment list and the environment sound tables,
// collections, descriptions, pictures, recording places, chimes and the download status.

#include <string>
#include <string_view>

#include "platform/database/Database.h"

namespace store {

// The fixed tables: master, e, c, cd, ed, imagedata, imagedatasounds, geodata, hourlychimes, upload.
// Used by the content builder and by tests; the programs never create tables other than
// environment sound tables.
void CreateFixedTables(platform::db::Connection& conn);

// The statement that makes the sound table of environment <n>, written as the environment
// commands write it (the name bare). Throws std::invalid_argument unless n is a digit string.
std::string EnvironmentTableCreateStatement(std::string_view n);

// Runs EnvironmentTableCreateStatement(n) on the connection.
void CreateEnvironmentTable(platform::db::Connection& conn, std::string_view n);

}  // namespace store
