/*
 * Runs statements on the program's connection, turning its last-error slot into an exception;
 * TryExecute turns that exception into nullopt.
 */
#include "engine/Sql.h"

#include "state/ProgramState.h"

namespace ml::engine {

platform::db::Recordset Execute(std::string_view sql, const std::vector<platform::db::Value>& params) {
    platform::db::Connection& c = Conn();
    // An error left by an earlier statement would otherwise be thrown for this one.
    c.clearLastError();
    platform::db::Recordset rs = c.execute(sql, params);
    if (c.lastError()) {
        // Copied first, because clearing the slot ends the value it holds.
        platform::db::DbError e = *c.lastError();
        c.clearLastError();
        throw e;
    }
    return rs;
}

std::optional<platform::db::Recordset> TryExecute(std::string_view sql, const std::vector<platform::db::Value>& params) {
    try {
        return Execute(sql, params);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace ml::engine
