#pragma once
// The database layer of both programs: one encrypted file (SQLCipher), opened read-write and never
// created by the programs, speaking the program's SQL dialect (bracketed and bare numeral table
// names, "delete * from", "select top N", cint(), text(n) columns compared without case).
//
// No Qt here: the downloader and the engine link this without a window.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::db {

// Why a database call failed. The text of the error says the same in words.
enum class ErrorKind {
    FileMissing,     // the database file does not exist (it is never created by open())
    WrongPassword,   // the file exists but the key does not open it
    Damaged,         // the file is not a database or is corrupt
    Statement,       // a statement failed (syntax, missing table, constraint, over-long text, ...)
    MultipleStatements, // text after the first statement (only one statement per call)
    NullRead,        // a Null was read where a value is required
    Busy,            // the other process held the file past the busy time-out
    SchemaChanged,   // the other process changed the tables while the statement was prepared
    Other,
};

class DbError : public std::runtime_error {
public:
    DbError(ErrorKind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
    ErrorKind kind() const { return kind_; }

private:
    ErrorKind kind_;
};

// One field value: Null, a whole number, a real number or text.
class Value {
public:
    Value() = default;                         // Null
    Value(std::nullptr_t) {}                   // Null
    Value(int v) : v_(static_cast<std::int64_t>(v)) {}
    Value(std::int64_t v) : v_(v) {}
    Value(double v) : v_(v) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(const char* v) : v_(std::string(v)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(v_); }

    // Readers with a stated fallback for Null (and for text that is not a number, in the numeric
    // readers). Numbers stored as text convert; text readers give numbers as their decimal text.
    std::int64_t toInt(std::int64_t fallbackWhenNull) const;
    double toDouble(double fallbackWhenNull) const;
    std::string toText(std::string_view fallbackWhenNull) const;

    // Strict readers: a Null throws DbError(NullRead) (a column read without a Null test).
    std::int64_t asInt() const;
    double asDouble() const;
    std::string asText() const;

    const std::variant<std::monostate, std::int64_t, double, std::string>& raw() const { return v_; }

private:
    std::variant<std::monostate, std::int64_t, double, std::string> v_;
};

// A forward result set, read row by row; the rows are fetched when the statement runs, so a
// result set never holds the database open.
class Recordset {
public:
    Recordset() = default;
    Recordset(std::vector<std::string> columns, std::vector<std::vector<Value>> rows);

    bool eof() const;                 // true when there is no current row
    void moveNext();
    void moveFirst();
    std::size_t fieldCount() const { return columns_.size(); }
    const std::string& fieldName(std::size_t i) const { return columns_.at(i); }
    bool hasField(std::string_view name) const;   // names compared without case
    // The current row's value of a column, by name or alias (compared without case).
    // Throws DbError(Other) at end-of-rows or for an unknown name.
    const Value& field(std::string_view name) const;
    const Value& field(std::size_t index) const;
    // All remaining rows as [column][row], from the current row on; the set is at its end after.
    std::vector<std::vector<Value>> getRows();
    std::size_t rowCount() const { return rows_.size(); }

private:
    std::vector<std::string> columns_;
    std::vector<std::vector<Value>> rows_;
    std::size_t pos_ = 0;
};

class Connection {
public:
    // Opens an existing file read-write with the password; never creates one. Proves the key by
    // reading the schema. Sets WAL and a busy time-out so two processes can hold the file.
    // Throws DbError(FileMissing / WrongPassword / Damaged).
    static std::unique_ptr<Connection> open(const std::string& path, const std::string& password);
    // Creates a new, empty encrypted file (the content builder and tests only).
    // Throws DbError when the file exists already or cannot be made.
    static std::unique_ptr<Connection> create(const std::string& path, const std::string& password);

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs exactly one statement of the dialect (a trailing ';' allowed, anything after it refused)
    // with optional bound values for '?' placeholders. Returns the rows of a query, an empty set
    // otherwise. Throws DbError on failure, unless an ErrorsIgnored scope is active on this
    // connection: then the failure is remembered (lastError()) and an empty set is returned.
    // Outside a transaction, a statement that meets a busy file or a change of the tables by the
    // other process (errors that leave nothing done) is tried again a number of times before the
    // error reaches the caller.
    Recordset execute(std::string_view sql, const std::vector<Value>& params = {});

    // The last failure swallowed inside an ErrorsIgnored scope, if any.
    const std::optional<DbError>& lastError() const { return lastError_; }
    void clearLastError() { lastError_.reset(); }

    // The statement text as the engine receives it after the dialect rewrite (tests, benchmarks).
    static std::string rewrite(std::string_view jetSql);

    // Number of rows changed by the last write.
    std::int64_t changes() const;

    // A mark that differs between connections and changes whenever this connection changes rows
    // (inserts, updates, deletes, committed or not): rows of tables that only this program writes
    // can be kept while the mark stays the same.
    struct WriteMark {
        std::uint64_t connection = 0;
        std::int64_t rowsChanged = -1;
        bool operator==(const WriteMark&) const = default;
    };
    WriteMark writeMark() const;

    const std::string& path() const { return path_; }

    // True while a Transaction scope is open on this connection.
    bool inTransaction() const { return transactionDepth_ > 0; }

private:
    friend class ErrorsIgnored;
    friend class Transaction;
    struct Impl;
    Recordset executeAttempt(std::string_view sql, const std::vector<Value>& params, int attempt);
    Connection(std::unique_ptr<Impl> impl, std::string path);
    std::unique_ptr<Impl> impl_;
    std::string path_;
    std::uint64_t serial_;
    int ignoreDepth_ = 0;
    int transactionDepth_ = 0;
    std::optional<DbError> lastError_;
};

// While one of these lives, failing statements on the connection are skipped: execute() returns
// an empty result set instead of throwing (the handlers whose errors are ignored).
class ErrorsIgnored {
public:
    explicit ErrorsIgnored(Connection& c) : c_(c) { ++c_.ignoreDepth_; }
    ~ErrorsIgnored() { --c_.ignoreDepth_; }
    ErrorsIgnored(const ErrorsIgnored&) = delete;
    ErrorsIgnored& operator=(const ErrorsIgnored&) = delete;

private:
    Connection& c_;
};

// One change made of several statements, all or nothing: the statements run between the making
// of the scope and commit() take effect together when commit() returns; when the scope ends
// without commit() (a failure, an early return, an exception, or the process killed at any
// moment) none of them does. The outermost scope takes the file's write lock at once (the other
// program waits up to the busy time-out, then the constructor throws DbError(Busy)); a scope
// opened inside another is a savepoint of it, so helpers that make their own scope can be called
// from a command that has one.
//
//     Transaction tx(conn);
//     conn.execute(...); conn.execute(...);
//     tx.commit();
//
// Keep user questions and event processing outside the scope: while it is open the other
// program cannot write.
class Transaction {
public:
    explicit Transaction(Connection& c);
    ~Transaction();  // rolls back unless committed; never throws
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Makes the changes take effect. Throws DbError when they cannot be (the scope then rolls
    // back when it ends). A second call does nothing.
    void commit();

private:
    Connection& c_;
    int level_;  // 1 for the outermost scope
    bool done_ = false;
};

// A text value with every single quote doubled, for the places that build statements as text.
std::string quoteText(std::string_view text);

}  // namespace platform::db
