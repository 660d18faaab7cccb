/*
 * Forwards key checks to the store and turns a checked environment key into a bracketed table
 * name: 12 becomes [12].
 */
#include "engine/Guards.h"

#include "platform/database/Database.h"
#include "store/database.h"

namespace ml::engine {

bool IsEnvironmentKey(std::string_view key) { return store::IsEnvironmentKey(key); }

bool IsSafeSoundKey(std::string_view key) { return store::IsSafeSoundKey(key); }

std::string EnvTable(std::string_view key) {
    // The key is joined into SQL text, so it must pass first.
    if (!IsEnvironmentKey(key))
        throw platform::db::DbError(platform::db::ErrorKind::Statement, "No sound table for this environment key.");
    return "[" + std::string(key) + "]";
}

}  // namespace ml::engine
