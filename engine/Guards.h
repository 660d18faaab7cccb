#pragma once
// Identifiers built from data. An environment key becomes a table name only when it is a digit
// string; a sound key names a file only when it is safe as a file name.

#include <string>
#include <string_view>

namespace ml::engine {

bool IsEnvironmentKey(std::string_view key);
bool IsSafeSoundKey(std::string_view key);

// "[<key>]" for the current environment's sound table; throws platform::db::DbError(Statement)
// when the key is not a digit string, so the statement fails like one on a missing table.
std::string EnvTable(std::string_view key);

}  // namespace ml::engine
