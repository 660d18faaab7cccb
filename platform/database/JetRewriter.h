#pragma once
// The dialect rewrite of one statement, on a token stream: the program's statements are written in
// the Jet dialect (bracketed and bare numeral table names, "delete * from", "select top N",
// text(n)/Long/Integer column types); SQLite receives the same statement in its own dialect.

#include <string>
#include <string_view>
#include <vector>

namespace platform::db::jet {

enum class TokenKind {
    String,      // 'text' with '' for a quote inside
    Identifier,  // [name], "name" or `name`; `name` holds the unquoted name
    Number,      // 12, 1.5, .5, 1e3
    Word,        // a bare word: keyword or name
    Parameter,   // ?
    Punct,       // ( ) , ; * = <> ...
    Comment,     // -- to the end of the line, /* ... */
};

struct Token {
    TokenKind kind;
    std::string text;   // the token as written
    std::string name;   // Identifier: the name without quotes
    std::string space;  // the white space written before the token
};

// Splits a statement into tokens. Throws DbError(Statement) on an unterminated string or name.
std::vector<Token> tokenize(std::string_view sql);

// The statement in SQLite's dialect. Throws DbError(MultipleStatements) when anything but white
// space follows the first ';', DbError(Statement) for a form that has no meaning here.
std::string rewrite(std::string_view sql);

// The name of the length check that a text(n) column gets, and its reading back from an error
// message of the engine ("CHECK constraint failed: <name>").
std::string lengthCheckName(std::string_view column, long long maxLength);
bool parseLengthCheck(std::string_view message, std::string& column, long long& maxLength);

}  // namespace platform::db::jet
