#pragma once
// Statements of the engine on the program's connection.

#include <optional>
#include <string_view>
#include <vector>

#include "platform/database/Database.h"

namespace ml::engine {

// Runs one statement on oConn; throws DbError on failure, also inside an ErrorsIgnored scope.
platform::db::Recordset Execute(std::string_view sql, const std::vector<platform::db::Value>& params = {});
// Runs one statement; nullopt when it failed (a step whose errors are ignored).
std::optional<platform::db::Recordset> TryExecute(std::string_view sql,
                                                  const std::vector<platform::db::Value>& params = {});

}  // namespace ml::engine
