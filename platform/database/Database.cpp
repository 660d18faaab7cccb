// Runs SQL in Jet's dialect on an encrypted SQLite file and returns each result as a table held in
// memory. Connection::open or create sets the key and WAL mode; execute then takes a prepared
// statement from the cache in Impl, binds the values, steps through the rows and fills a
// Recordset. Failures travel as DbError, whose kind decides whether executeAttempt tries again.
// Transaction scopes nest through a depth kept in the Connection, so they must end in reverse
// order. The define has to precede the sqlite3.h include, which declares sqlite3_key only with it.
#define SQLITE_HAS_CODEC 1
#include "platform/database/Database.h"

#include <sqlcipher/sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <fstream>
#include <list>
#include <unordered_map>

#include "platform/database/JetRewriter.h"

namespace platform::db {

namespace {

std::string trimmed(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return std::string(s.substr(a, b - a));
}

// A whole text read as a number; false when the text is not a number.
bool parseNumber(std::string_view text, double& out) {
    const std::string s = trimmed(text);
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    // strtod stops at the first character it cannot use, so "12abc" leaves end short of the
    // terminator. "inf", "nan" and "1e999" are refused too, and out keeps its old value on
    // failure.
    if (end != s.c_str() + s.size() || errno == ERANGE || std::isnan(v) || std::isinf(v)) return false;
    out = v;
    return true;
}

// Whole numbers are read directly, so large ones keep every digit. Other forms go through a double
// and are rounded with halves to even: "2.5" gives 2, "3.5" gives 4 and "1e3" gives 1000.
bool parseInteger(std::string_view text, std::int64_t& out) {
    const std::string s = trimmed(text);
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (end == s.c_str() + s.size() && errno == 0) {
        out = v;
        return true;
    }
    double d;
    // The bounds lie just inside the 64-bit range (about 9.223e18), so the cast cannot overflow.
    // "99999999999999999999" is too large for strtoll, becomes 1e20 here and is refused.
    if (!parseNumber(s, d) || d < -9.2e18 || d > 9.2e18) return false;
    out = static_cast<std::int64_t>(std::nearbyint(d));
    return true;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string formatDouble(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

[[noreturn]] void nullRead() { throw DbError(ErrorKind::NullRead, "Invalid use of Null: the field holds no value."); }

}  // namespace

// ---- Value -------------------------------------------------------------------------------------

std::int64_t Value::toInt(std::int64_t fallbackWhenNull) const {
    // The fallback stands in not only for Null but also for a text that is not a number.
    if (auto p = std::get_if<std::int64_t>(&v_)) return *p;
    if (auto p = std::get_if<double>(&v_)) {
        // NaN needs its own test because comparisons with it are false, and casting it or a value
        // out of range to an integer is undefined.
        if (std::isnan(*p) || *p < -9.2e18 || *p > 9.2e18) return fallbackWhenNull;
        return static_cast<std::int64_t>(std::nearbyint(*p));
    }
    if (auto p = std::get_if<std::string>(&v_)) {
        std::int64_t r;
        return parseInteger(*p, r) ? r : fallbackWhenNull;
    }
    return fallbackWhenNull;
}

double Value::toDouble(double fallbackWhenNull) const {
    if (auto p = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*p);
    if (auto p = std::get_if<double>(&v_)) return *p;
    if (auto p = std::get_if<std::string>(&v_)) {
        double r;
        return parseNumber(*p, r) ? r : fallbackWhenNull;
    }
    return fallbackWhenNull;
}

std::string Value::toText(std::string_view fallbackWhenNull) const {
    if (auto p = std::get_if<std::int64_t>(&v_)) return std::to_string(*p);
    if (auto p = std::get_if<double>(&v_)) return formatDouble(*p);
    if (auto p = std::get_if<std::string>(&v_)) return *p;
    return std::string(fallbackWhenNull);
}

// The strict counterpart of toInt: Null and a text that is not a number throw here instead of
// giving a fallback. Text is parsed here because toInt would hide its failure.
std::int64_t Value::asInt() const {
    if (isNull()) nullRead();
    if (auto p = std::get_if<std::string>(&v_)) {
        std::int64_t r;
        if (!parseInteger(*p, r)) throw DbError(ErrorKind::Other, "Type mismatch: \"" + *p + "\" is not a number.");
        return r;
    }
    return toInt(0);
}

double Value::asDouble() const {
    if (isNull()) nullRead();
    if (auto p = std::get_if<std::string>(&v_)) {
        double r;
        if (!parseNumber(*p, r)) throw DbError(ErrorKind::Other, "Type mismatch: \"" + *p + "\" is not a number.");
        return r;
    }
    return toDouble(0);
}

std::string Value::asText() const {
    if (isNull()) nullRead();
    return toText("");
}

// ---- Recordset ---------------------------------------------------------------------------------

Recordset::Recordset(std::vector<std::string> columns, std::vector<std::vector<Value>> rows)
    : columns_(std::move(columns)), rows_(std::move(rows)) {}

// pos_ runs from 0 to rows_.size(), and the last value means that there is no current row. An
// empty result is therefore at its end from the start.
bool Recordset::eof() const { return pos_ >= rows_.size(); }

void Recordset::moveNext() {
    if (pos_ < rows_.size()) ++pos_;
}

void Recordset::moveFirst() { pos_ = 0; }

bool Recordset::hasField(std::string_view name) const {
    for (const auto& c : columns_)
        if (equalsNoCase(c, name)) return true;
    return false;
}

// With two columns of the same name, ignoring case, the first one wins. An unknown name throws
// even at the end of the result, because the row is checked only in field(index).
const Value& Recordset::field(std::string_view name) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (equalsNoCase(columns_[i], name)) return field(i);
    throw DbError(ErrorKind::Other, "The result has no field named \"" + std::string(name) + "\".");
}

const Value& Recordset::field(std::size_t index) const {
    if (eof()) throw DbError(ErrorKind::Other, "No current row: the result is at its end.");
    if (index >= columns_.size())
        throw DbError(ErrorKind::Other, "The result has no field number " + std::to_string(index) + ".");
    return rows_[pos_][index];
}

// The table comes out turned: out[column][row]. Only the rows from the current one on are taken,
// so of 3 rows with pos_ at 1 each column gets 2 values. The recordset is at its end afterwards.
std::vector<std::vector<Value>> Recordset::getRows() {
    std::vector<std::vector<Value>> out(columns_.size());
    const std::size_t count = pos_ < rows_.size() ? rows_.size() - pos_ : 0;
    for (auto& col : out) col.reserve(count);
    for (std::size_t r = pos_; r < rows_.size(); ++r)
        for (std::size_t c = 0; c < columns_.size(); ++c) out[c].push_back(rows_[r][c]);
    pos_ = rows_.size();
    return out;
}

// ---- Connection --------------------------------------------------------------------------------

namespace {

// Jet's CInt: a 16-bit integer, halves rounded to the even neighbour; Null stays Null; a text that
// is a number converts; anything else, or a value out of range, is an error.
void cintFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // The function is registered for exactly one argument, so argv[0] exists.
    sqlite3_value* v = argv[0];
    double d = 0;
    switch (sqlite3_value_type(v)) {
        case SQLITE_NULL: sqlite3_result_null(ctx); return;
        case SQLITE_INTEGER: {
            const sqlite3_int64 i = sqlite3_value_int64(v);
            // Tested in 64 bits, before the cast to int could cut the value.
            if (i < -32768 || i > 32767) {
                sqlite3_result_error(ctx, "Overflow: the value given to cint() is outside -32768..32767", -1);
                return;
            }
            sqlite3_result_int(ctx, static_cast<int>(i));
            return;
        }
        case SQLITE_FLOAT: d = sqlite3_value_double(v); break;
        case SQLITE_TEXT: {
            const char* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
            if (!parseNumber(t ? t : "", d)) {
                sqlite3_result_error(ctx, "Type mismatch: cint() was given a text that is not a number", -1);
                return;
            }
            break;
        }
        default: sqlite3_result_error(ctx, "Type mismatch: cint() was given a value that is not a number", -1); return;
    }
    if (std::isnan(d)) {
        sqlite3_result_error(ctx, "Type mismatch: cint() was given a value that is not a number", -1);
        return;
    }
    const double r = std::nearbyint(d);  // the default rounding mode: to nearest, halves to even
    // The range is tested after rounding: 32767.4 becomes 32767 and passes, 32767.5 becomes 32768
    // and fails, and -32768.5 goes to the even -32768 and passes.
    if (r < -32768.0 || r > 32767.0) {
        sqlite3_result_error(ctx, "Overflow: the value given to cint() is outside -32768..32767", -1);
        return;
    }
    sqlite3_result_int(ctx, static_cast<int>(r));
}

// The longest wait for a lock within one attempt. With the two further attempts of executeAttempt,
// a busy statement outside a transaction can take about 24 seconds to fail.
constexpr int kBusyTimeoutMs = 8000;
constexpr std::size_t kStatementCacheSize = 64;

ErrorKind kindOf(int rc) {
    // The low byte holds the primary code, so extended codes fall into the same kinds: 517 & 0xff
    // is 5, SQLITE_BUSY.
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return ErrorKind::Busy;
        case SQLITE_SCHEMA: return ErrorKind::SchemaChanged;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return ErrorKind::Damaged;
        default: return ErrorKind::Statement;
    }
}

// Does the start of the file look like random bytes (an encrypted page) rather than text or a
// plain database?
enum class FileLook { Plain, Encrypted, Other };

// Used after the key has failed, to tell a wrong password from a file that is no database. It
// judges by the first 1024 bytes only.
FileLook lookAt(const std::string& path, long long size) {
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 1024> page{};
    in.read(reinterpret_cast<char*>(page.data()), page.size());
    const auto got = static_cast<std::size_t>(in.gcount());
    // Sixteen bytes include the terminating zero, which belongs to the file header of SQLite.
    if (got >= 16 && std::memcmp(page.data(), "SQLite format 3", 16) == 0) return FileLook::Plain;
    // Page sizes of SQLite are powers of two from 512 up, so the length of a whole database file
    // is a multiple of 512.
    if (got < page.size() || size % 512 != 0) return FileLook::Other;
    std::array<bool, 256> seen{};
    int distinct = 0;
    for (unsigned char c : page)
        if (!seen[c]) {
            seen[c] = true;
            ++distinct;
        }
    // 1024 random bytes show about 250 distinct values; text or a damaged header far fewer.
    return distinct >= 200 ? FileLook::Encrypted : FileLook::Other;
}

}  // namespace

// Owns the database handle and the prepared statements. lru keeps the statements in order of use
// and byText finds them by their SQL, so both must change together. The map can hold list
// iterators because moving or removing other entries leaves them valid.
struct Connection::Impl {
    sqlite3* db = nullptr;
    struct Cached {
        std::string jet;
        sqlite3_stmt* stmt;
    };
    std::list<Cached> lru;  // most recent first
    std::unordered_map<std::string, std::list<Cached>::iterator> byText;

    ~Impl() {
        // Statements go before the handle: sqlite3_close_v2 keeps a connection alive as long as
        // one of them is left.
        for (auto& c : lru) sqlite3_finalize(c.stmt);
        if (db) sqlite3_close_v2(db);
    }

    // A failed length check, as recognised by parseLengthCheck, is told in terms of the field and
    // its limit; other messages get the first 300 bytes of the SQL. Call it before another call on
    // db can replace the message.
    std::string errorText(std::string_view sql) const {
        std::string msg = sqlite3_errmsg(db);
        std::string column;
        long long length = 0;
        if (jet::parseLengthCheck(msg, column, length))
            return "The field " + column + " is too small to accept the amount of data you attempted to add (at most " +
                   std::to_string(length) + " characters).";
        return msg + " (in: " + std::string(sql.substr(0, 300)) + ")";
    }

    [[noreturn]] void fail(int rc, std::string_view sql) const {
        throw DbError(kindOf(rc), errorText(sql));
    }

    // The key is the SQL before rewriting, so a hit saves both the rewriting and the preparing.
    // The statement belongs to the cache: callers reset it but must not finalize it, nor keep it
    // across later calls, which may evict it.
    sqlite3_stmt* statement(std::string_view jetSql) {
        std::string key(jetSql);
        if (auto it = byText.find(key); it != byText.end()) {
            lru.splice(lru.begin(), lru, it->second);
            return it->second->stmt;
        }
        const std::string sql = jet::rewrite(jetSql);
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()) + 1, &stmt, &tail);
        if (rc != SQLITE_OK) {
            // The cache does not own the statement yet, so the error paths up to push_front must
            // finalize it themselves.
            sqlite3_finalize(stmt);
            fail(rc, jetSql);
        }
        // SQLite reports success with a null statement for a text of blanks or comments only.
        if (!stmt) throw DbError(ErrorKind::Statement, "empty statement");
        // tail points behind the first statement. "SELECT 1; " passes, while "SELECT 1; SELECT 2"
        // is refused before it can enter the cache.
        for (const char* p = tail; p && *p; ++p)
            if (!std::isspace(static_cast<unsigned char>(*p))) {
                sqlite3_finalize(stmt);
                throw DbError(ErrorKind::MultipleStatements,
                              "Only one statement can be run at a time (in: " + std::string(jetSql.substr(0, 300)) + ")");
            }
        // The entry takes a copy of key, which the next line moves away; the order of the two
        // lines matters.
        lru.push_front(Cached{key, stmt});
        byText.emplace(std::move(key), lru.begin());
        if (lru.size() > kStatementCacheSize) {
            // The 65th text pushes out the one unused for longest, never the new one at the front.
            // The map entry is erased while the list entry that holds its key still exists.
            sqlite3_finalize(lru.back().stmt);
            byText.erase(lru.back().jet);
            lru.pop_back();
        }
        return stmt;
    }

    void simple(const char* sql) {
        char* err = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            std::string msg = err ? err : sqlite3_errstr(rc);
            sqlite3_free(err);
            throw DbError(kindOf(rc), msg);
        }
    }
};

namespace {
// Atomic, so that connections made on different threads get different serials. The first serial is
// 1.
std::atomic<std::uint64_t> gConnectionSerial{0};
}

Connection::Connection(std::unique_ptr<Impl> impl, std::string path)
    : impl_(std::move(impl)), path_(std::move(path)), serial_(++gConnectionSerial) {}

Connection::~Connection() = default;

std::unique_ptr<Connection> Connection::open(const std::string& path, const std::string& password) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw DbError(ErrorKind::FileMissing, "The database file " + path + " does not exist.");
        throw DbError(ErrorKind::Other, "The database file " + path + " cannot be reached: " + std::strerror(errno));
    }
    // SQLite takes an empty file for a new database, which would pass the key test below with any
    // password.
    if (!S_ISREG(st.st_mode) || st.st_size == 0)
        throw DbError(ErrorKind::Damaged, "The file " + path + " is damaged or is not a database.");
    auto impl = std::make_unique<Impl>();
    // Without SQLITE_OPEN_CREATE, a file that vanishes after the stat call is not made anew.
    // SQLITE_OPEN_NOMUTEX leaves out SQLite's own locking, so two threads must not use one
    // connection at the same time.
    const int rc = sqlite3_open_v2(path.c_str(), &impl->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite can hand out a handle even when opening fails. It holds the message, and Impl
        // closes it as the exception leaves.
        const std::string msg = impl->db ? sqlite3_errmsg(impl->db) : sqlite3_errstr(rc);
        throw DbError(ErrorKind::Other, "The database file " + path + " cannot be opened for reading and writing: " + msg);
    }
    // For a write-protected file SQLite falls back to reading only and still reports success, so
    // this has to be asked separately.
    if (sqlite3_db_readonly(impl->db, "main") == 1)
        throw DbError(ErrorKind::Other, "The database file " + path + " cannot be written (it is read-only).");
    // The key must be set before anything reads the file. This call does not test it; a wrong key
    // shows only at the first read.
    sqlite3_key(impl->db, password.data(), static_cast<int>(password.size()));
    sqlite3_busy_timeout(impl->db, kBusyTimeoutMs);
    // Prove the key: the schema is readable only with the right one. While the other program
    // writes, the read may meet a busy file or a change of the tables; it is tried again then.
    int prc = SQLITE_OK;
    std::string message;
    // The pauses add up to at most 50 * 5 ms, a quarter of a second.
    for (int attempt = 0; attempt < 50; ++attempt) {
        char* err = nullptr;
        prc = sqlite3_exec(impl->db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &err);
        message = err ? err : sqlite3_errstr(prc);
        sqlite3_free(err);
        const int primary = prc & 0xff;
        if (primary != SQLITE_SCHEMA && primary != SQLITE_PROTOCOL && primary != SQLITE_BUSY &&
            primary != SQLITE_LOCKED)
            break;
        if (primary == SQLITE_BUSY) break;  // the busy handler has waited its time-out already
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (prc != SQLITE_OK) {
        if ((prc & 0xff) == SQLITE_BUSY || (prc & 0xff) == SQLITE_LOCKED)
            throw DbError(ErrorKind::Busy, "The database file " + path + " is held by another program.");
        // Only a file that is no database, or a corrupt one, is called damaged.
        if ((prc & 0xff) != SQLITE_NOTADB && (prc & 0xff) != SQLITE_CORRUPT)
            throw DbError(ErrorKind::Other, "The database file " + path + " cannot be read: " + message);
        // SQLITE_NOTADB comes for a wrong key and for a file of another kind alike, so the bytes
        // decide between them. SQLITE_CORRUPT is reported as damage whatever the look.
        const FileLook look = lookAt(path, static_cast<long long>(st.st_size));
        if ((prc & 0xff) == SQLITE_NOTADB && look == FileLook::Encrypted)
            throw DbError(ErrorKind::WrongPassword,
                          "The database password was not accepted for " + path + ".");
        if ((prc & 0xff) == SQLITE_NOTADB && look == FileLook::Plain)
            throw DbError(ErrorKind::WrongPassword,
                          "The database password was not accepted for " + path + ": the file is not protected with it.");
        throw DbError(ErrorKind::Damaged, "The file " + path + " is damaged or is not a database.");
    }
    // Comes after the key test because it reads the file. In WAL mode readers can go on while
    // another program writes.
    impl->simple("PRAGMA journal_mode=WAL");
    // Functions belong to one connection, so create registers cint as well. Without it, SQL that
    // calls cint() cannot be prepared.
    sqlite3_create_function(impl->db, "cint", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, cintFunction, nullptr,
                            nullptr);
    return std::unique_ptr<Connection>(new Connection(std::move(impl), path));
}

std::unique_ptr<Connection> Connection::create(const std::string& path, const std::string& password) {
    // O_EXCL makes the call fail for an existing file, so the unlink in the handler below removes
    // only a file made here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) throw DbError(ErrorKind::Other, "The file " + path + " exists already.");
        throw DbError(ErrorKind::Other, "The database file " + path + " cannot be made: " + std::strerror(errno));
    }
    ::close(fd);
    try {
        auto impl = std::make_unique<Impl>();
        const int rc = sqlite3_open_v2(path.c_str(), &impl->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) throw DbError(ErrorKind::Other, "The database file " + path + " cannot be made.");
        sqlite3_key(impl->db, password.data(), static_cast<int>(password.size()));
        sqlite3_busy_timeout(impl->db, kBusyTimeoutMs);
        impl->simple("PRAGMA journal_mode=WAL");
        // Write the first page now, so that the file is a database from the start.
        impl->simple("PRAGMA user_version = 1");
        // Puts the number back to the value of a new database; the write was the purpose, not the
        // 1.
        impl->simple("PRAGMA user_version = 0");
        sqlite3_create_function(impl->db, "cint", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, cintFunction,
                                nullptr, nullptr);
        return std::unique_ptr<Connection>(new Connection(std::move(impl), path));
    } catch (...) {
        ::unlink(path.c_str());
        // The Impl was destroyed when the try block was left, so the database was closed before
        // its file was removed.
        throw;
    }
}

Recordset Connection::execute(std::string_view sql, const std::vector<Value>& params) {
    return executeAttempt(sql, params, 0);
}

Recordset Connection::executeAttempt(std::string_view sql, const std::vector<Value>& params, int attempt) {
    sqlite3_stmt* stmt = nullptr;
    try {
        stmt = impl_->statement(sql);
        const int expected = sqlite3_bind_parameter_count(stmt);
        // SQLite would silently take a missing value as Null, so the count is compared first.
        if (expected != static_cast<int>(params.size()))
            throw DbError(ErrorKind::Statement, "The statement takes " + std::to_string(expected) + " values, " +
                                                    std::to_string(params.size()) +
                                                    " were given (in: " + std::string(sql.substr(0, 300)) + ")");
        for (std::size_t i = 0; i < params.size(); ++i) {
            // SQLite numbers the parameters from 1, the vector from 0.
            const int idx = static_cast<int>(i) + 1;
            const auto& raw = params[i].raw();
            int rc = SQLITE_OK;
            if (auto p = std::get_if<std::int64_t>(&raw)) rc = sqlite3_bind_int64(stmt, idx, *p);
            else if (auto p = std::get_if<double>(&raw)) rc = sqlite3_bind_double(stmt, idx, *p);
            else if (auto p = std::get_if<std::string>(&raw))
                rc = sqlite3_bind_text(stmt, idx, p->data(), static_cast<int>(p->size()), SQLITE_TRANSIENT);
            else rc = sqlite3_bind_null(stmt, idx);
            if (rc != SQLITE_OK) impl_->fail(rc, sql);
        }
        // The column count is read after the first step: a statement kept from before a change of
        // the table is prepared again by that step, and "*" may then stand for other columns.
        int ncol = 0;
        // All rows are copied out before the return, so the result does not depend on the
        // statement, which can be reset and used again.
        std::vector<std::vector<Value>> rows;
        int rc;
        bool first = true;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            if (first) {
                ncol = sqlite3_column_count(stmt);
                first = false;
            }
            std::vector<Value> row;
            row.reserve(static_cast<std::size_t>(ncol));
            for (int c = 0; c < ncol; ++c) {
                switch (sqlite3_column_type(stmt, c)) {
                    case SQLITE_INTEGER: row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, c))); break;
                    case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(stmt, c)); break;
                    case SQLITE_NULL: row.emplace_back(); break;
                    default: {
                        // The text is fetched before its length because fetching may convert the
                        // value and change the length. Passing the length keeps zero bytes inside
                        // a text; blobs also end up here, as text.
                        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                        const int n = sqlite3_column_bytes(stmt, c);
                        row.emplace_back(std::string_view(p ? p : "", static_cast<std::size_t>(n)));
                    }
                }
            }
            rows.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE) {
            // The error text is copied before the reset, while the message of the failed step is
            // still the current one.
            DbError e(kindOf(rc), impl_->errorText(sql));
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            throw e;
        }
        // No row came, so the count was not read in the loop. An empty SELECT still gets its
        // column names; a plain INSERT has 0 columns.
        if (first) ncol = sqlite3_column_count(stmt);
        std::vector<std::string> columns;
        if (ncol > 0) {
            columns.reserve(static_cast<std::size_t>(ncol));
            for (int c = 0; c < ncol; ++c) {
                const char* name = sqlite3_column_name(stmt, c);
                columns.emplace_back(name ? name : "");
            }
        }
        // A cached statement that is not reset would keep its read open and hold up other work on
        // the file. Clearing the bindings drops the copies of the bound texts.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        return Recordset(std::move(columns), std::move(rows));
    } catch (const DbError& e) {
        // stmt is still null when preparing failed. Errors from binding or counting arrive here
        // without a reset; a second reset after a failed step does no harm.
        if (stmt) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
        }
        // Outside a transaction these errors leave nothing done: the statement is run again.
        // Each busy attempt has already waited the busy time-out, so it is tried only twice more.
        const bool retry = sqlite3_get_autocommit(impl_->db) != 0 &&
                           ((e.kind() == ErrorKind::SchemaChanged && attempt < 50) ||
                            (e.kind() == ErrorKind::Busy && attempt < 2));
        if (retry) {
            std::this_thread::sleep_for(std::chrono::milliseconds(e.kind() == ErrorKind::Busy ? 20 : 2));
            return executeAttempt(sql, params, attempt + 1);
        }
        // Reached once no retry is left. While errors are ignored, the caller gets an empty result
        // and finds the failure in lastError_.
        if (ignoreDepth_ > 0) {
            lastError_ = e;
            return Recordset();
        }
        throw;
    }
}

// ---- Transaction --------------------------------------------------------------------------------

Transaction::Transaction(Connection& c) : c_(c), level_(c.transactionDepth_ + 1) {
    // When the statement throws, the constructor fails and no destructor runs; the depth is raised
    // only at the end, so it stays right.
    if (level_ == 1) {
        // The write lock now, not at the first write: a scope never fails half-way for the lock.
        c_.impl_->simple("BEGIN IMMEDIATE");
    } else {
        // SQLite does not nest BEGIN, so inner scopes are savepoints named by level: the first
        // inner one is ml_scope_2.
        c_.impl_->simple(("SAVEPOINT ml_scope_" + std::to_string(level_)).c_str());
    }
    c_.transactionDepth_ = level_;
}

void Transaction::commit() {
    if (done_) return;
    if (level_ == 1) c_.impl_->simple("COMMIT");
    else c_.impl_->simple(("RELEASE ml_scope_" + std::to_string(level_)).c_str());
    // Set only after the statement has succeeded, so a failed COMMIT leaves the destructor to roll
    // back. An inner commit only merges into the scope around it, whose rollback still undoes it.
    done_ = true;
    c_.transactionDepth_ = level_ - 1;
}

Transaction::~Transaction() {
    if (done_) return;
    try {
        if (level_ == 1) {
            // A failed statement may have ended the transaction already (the engine rolls back by
            // itself on some errors); there is then nothing left to undo.
            if (!sqlite3_get_autocommit(c_.impl_->db)) c_.impl_->simple("ROLLBACK");
        } else if (!sqlite3_get_autocommit(c_.impl_->db)) {
            const std::string name = "ml_scope_" + std::to_string(level_);
            c_.impl_->simple(("ROLLBACK TO " + name).c_str());
            // ROLLBACK TO undoes the changes but leaves the savepoint in place; RELEASE removes
            // it.
            c_.impl_->simple(("RELEASE " + name).c_str());
        }
    } catch (...) {
        // The file keeps the state before the scope: an open transaction that cannot be rolled
        // back here is rolled back by the engine when the connection closes.
    }
    // Restored even when the rollback failed, so that the next scope starts at the right level.
    c_.transactionDepth_ = level_ - 1;
}

// Gives the text that Impl::statement would prepare, without needing an open database.
std::string Connection::rewrite(std::string_view jetSql) { return jet::rewrite(jetSql); }

// Counts the rows of the latest INSERT, UPDATE or DELETE; a SELECT in between leaves the number as
// it was.
std::int64_t Connection::changes() const { return sqlite3_changes(impl_->db); }

// The total counts rows changed through this connection since it was opened, so writes by other
// programs do not move it. The serial keeps equal totals of two connections apart.
Connection::WriteMark Connection::writeMark() const { return {serial_, sqlite3_total_changes(impl_->db)}; }

// Doubles each single quote for use inside a quoted SQL text: O'Brien becomes O''Brien. The
// enclosing quotes are left to the caller.
std::string quoteText(std::string_view text) {
    std::string r;
    r.reserve(text.size() + 4);
    for (char c : text) {
        if (c == '\'') r += '\'';
        r += c;
    }
    return r;
}

}  // namespace platform::db
