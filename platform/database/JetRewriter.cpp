/*
 * Turns one statement of the program's dialect into text that SQLite accepts. The statement is cut
 * into tokens, comments are dropped, and several passes then look for patterns in the tokens and
 * note their edits in arrays that run parallel to them; the final text is joined from both. The
 * passes read the original tokens and not each other's output. Text column lengths become named
 * CHECK constraints, and the same naming scheme is read back from an error message to recover the
 * column and its limit.
 */
#include "platform/database/JetRewriter.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

#include "platform/database/Database.h"

namespace platform::db::jet {
namespace {

// Bytes from 0x80 up count as letters, so a UTF-8 name with accented characters stays one word.
bool isIdentStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool isIdentChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }

std::string lower(std::string_view s) {
    std::string r(s);
    // The cast matters: tolower on a negative char is undefined, and UTF-8 bytes are negative
    // where char is signed.
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A double quote inside the name is doubled, so a"b becomes "a""b" and cannot end the name early.
std::string quoteIdentifier(std::string_view name) {
    std::string r = "\"";
    for (char c : name) {
        if (c == '"') r += '"';
        r += c;
    }
    r += '"';
    return r;
}

// A whole number of digits; false when it does not fit in 64 bits.
bool parseDigits(std::string_view digits, long long& out) {
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    // Both tests are needed: from_chars stops quietly at the first non-digit, and it reports
    // overflow only through ec.
    return ec == std::errc() && end == digits.data() + digits.size();
}

// Quotes at most the first 300 bytes of the statement, which keeps the message short for long
// inserts.
[[noreturn]] void fail(std::string_view what, std::string_view sql) {
    throw DbError(ErrorKind::Statement, std::string(what) + " in: " + std::string(sql.substr(0, 300)));
}

// kw must be given in lower case, since only the token's text is lowered. Quoted names have
// another kind and never match, so [from] stays usable as a table or column name.
bool isWord(const Token& t, std::string_view kw) {
    if (t.kind != TokenKind::Word || t.text.size() != kw.size()) return false;
    for (std::size_t i = 0; i < kw.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(t.text[i])) != kw[i]) return false;
    return true;
}

bool isPunct(const Token& t, std::string_view p) { return t.kind == TokenKind::Punct && t.text == p; }

bool isAnyWord(const Token& t, std::initializer_list<std::string_view> kws) {
    for (auto kw : kws)
        if (isWord(t, kw)) return true;
    return false;
}

}  // namespace

// Each token carries the white space that stood before it; white space at the end of the statement
// is dropped. An unclosed comment, text value or quoted name throws DbError(Statement).
std::vector<Token> tokenize(std::string_view sql) {
    std::vector<Token> out;
    std::string space;
    std::size_t i = 0;
    const std::size_t n = sql.size();
    auto push = [&](TokenKind k, std::size_t from, std::size_t to, std::string name = {}) {
        out.push_back(Token{k, std::string(sql.substr(from, to - from)), std::move(name), std::move(space)});
        // A moved-from string has unspecified contents, so it is emptied before the next run of
        // white space is collected.
        space.clear();
    };
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(sql[i]);
        if (std::isspace(c)) {
            space += static_cast<char>(c);
            ++i;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            // The newline is not part of the comment; it is collected as the white space of the
            // next token.
            std::size_t j = sql.find('\n', i);
            if (j == std::string_view::npos) j = n;
            push(TokenKind::Comment, i, j);
            i = j;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            std::size_t j = sql.find("*/", i + 2);
            if (j == std::string_view::npos) fail("unterminated comment", sql);
            push(TokenKind::Comment, i, j + 2);
            i = j + 2;
        } else if (c == '\'') {
            // A doubled quote is part of the value: 'it''s' is one token. The text keeps its
            // quotes and doubling, so it is written out unchanged.
            std::size_t j = i + 1;
            for (;;) {
                if (j >= n) fail("unterminated text value", sql);
                if (sql[j] == '\'') {
                    if (j + 1 < n && sql[j + 1] == '\'') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            push(TokenKind::String, i, j + 1);
            i = j + 1;
        } else if (c == '[') {
            // The name ends at the first ']'; there is no way to write that character inside
            // brackets.
            std::size_t j = sql.find(']', i + 1);
            if (j == std::string_view::npos) fail("unterminated [name]", sql);
            push(TokenKind::Identifier, i, j + 1, std::string(sql.substr(i + 1, j - i - 1)));
            i = j + 1;
        } else if (c == '"' || c == '`') {
            const char q = static_cast<char>(c);
            // Collects the name with doubled quotes undone, because quoteIdentifier doubles them
            // again on output.
            std::string name;
            std::size_t j = i + 1;
            for (;;) {
                if (j >= n) fail("unterminated quoted name", sql);
                if (sql[j] == q) {
                    if (j + 1 < n && sql[j + 1] == q) {
                        name += q;
                        j += 2;
                        continue;
                    }
                    break;
                }
                name += sql[j];
                ++j;
            }
            push(TokenKind::Identifier, i, j + 1, std::move(name));
            i = j + 1;
        } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
            std::size_t j = i;
            while (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
            if (j < n && sql[j] == '.') {
                ++j;
                while (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
            }
            // The exponent is taken only when a digit follows it: 1e5 and 1e-5 are numbers, while
            // 1e falls through to the word case below.
            if (j < n && (sql[j] == 'e' || sql[j] == 'E')) {
                std::size_t k = j + 1;
                if (k < n && (sql[k] == '+' || sql[k] == '-')) ++k;
                if (k < n && std::isdigit(static_cast<unsigned char>(sql[k]))) {
                    j = k;
                    while (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
                }
            }
            if (j < n && isIdentChar(static_cast<unsigned char>(sql[j]))) {
                // "12abc": a word, not a number
                while (j < n && isIdentChar(static_cast<unsigned char>(sql[j]))) ++j;
                push(TokenKind::Word, i, j);
            } else {
                push(TokenKind::Number, i, j);
            }
            i = j;
        } else if (isIdentStart(c)) {
            std::size_t j = i + 1;
            while (j < n && isIdentChar(static_cast<unsigned char>(sql[j]))) ++j;
            push(TokenKind::Word, i, j);
            i = j;
        } else if (c == '?') {
            // Digits right after the '?' belong to it, so ?2 is one numbered placeholder and not a
            // placeholder followed by a number.
            std::size_t j = i + 1;
            while (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
            push(TokenKind::Parameter, i, j);
            i = j;
        } else {
            static const char* two[] = {"<>", "<=", ">=", "!=", "==", "||", "<<", ">>"};
            // Any character not handled above becomes a token of its own unless it starts one of
            // these pairs. At the last character substr returns just one, which matches none of
            // them.
            std::size_t len = 1;
            for (const char* t : two)
                if (sql.substr(i, 2) == t) len = 2;
            push(TokenKind::Punct, i, i + len);
            i += len;
        }
    }
    return out;
}

// A column Name of length 50 gives ml_maxlen:50:Name. The column comes last so that it may contain
// a colon itself. parseLengthCheck depends on this exact layout, so change both together.
std::string lengthCheckName(std::string_view column, long long maxLength) {
    return "ml_maxlen:" + std::to_string(maxLength) + ":" + std::string(column);
}

// The marker may stand anywhere in the message; everything after the second colon, up to the end
// of the message, is taken as the column. When it returns false, both outputs are left untouched.
bool parseLengthCheck(std::string_view message, std::string& column, long long& maxLength) {
    const std::string_view marker = "ml_maxlen:";
    const auto p = message.find(marker);
    if (p == std::string_view::npos) return false;
    std::size_t i = p + marker.size();
    std::size_t j = i;
    while (j < message.size() && std::isdigit(static_cast<unsigned char>(message[j]))) ++j;
    if (j == i || j >= message.size() || message[j] != ':') return false;
    if (!parseDigits(message.substr(i, j - i), maxLength)) return false;
    column = std::string(message.substr(j + 1));
    return true;
}

namespace {

// Column types of a CREATE TABLE, in the Jet spelling.
enum class TypeClass { Other, Text, Integer, Real };

// Compares whole words without case. A quoted name or a type in none of the lists, such as
// datetime, gives Other, and the type is then left as written.
TypeClass classify(const Token& t) {
    if (t.kind != TokenKind::Word) return TypeClass::Other;
    const std::string w = lower(t.text);
    static const char* text[] = {"text", "varchar", "char", "nvarchar", "nchar", "string", "memo", "longtext",
                                 "longchar", "note", "ntext", "character", "alphanumeric"};
    static const char* integer[] = {"long", "integer", "int", "short", "smallint", "byte", "tinyint",
                                    "integer1", "integer2", "integer4", "bit", "yesno", "logical", "logical1"};
    static const char* real[] = {"double", "float", "float4", "float8", "single", "real", "ieeedouble",
                                 "ieeesingle"};
    for (const char* x : text)
        if (w == x) return TypeClass::Text;
    for (const char* x : integer)
        if (w == x) return TypeClass::Integer;
    for (const char* x : real)
        if (w == x) return TypeClass::Real;
    return TypeClass::Other;
}

// When one of these follows the column name, the column has no type, as in "id not null", and the
// definition is left alone.
bool isColumnConstraintWord(const Token& t) {
    return isAnyWord(t, {"constraint", "primary", "not", "null", "unique", "check", "default", "collate",
                         "references", "foreign", "generated", "as"});
}

// Edits are kept beside the tokens instead of changing the list, so token indexes stay valid
// through all passes. A suffix is written even when its own token is removed.
struct Output {
    std::vector<std::string> text;    // per token, what is written
    std::vector<std::string> suffix;  // written right after the token
    std::vector<bool> removed;
};

// Reads t[0] without a test, so the token list must not be empty; rewrite() has refused that case
// before calling. Any statement other than CREATE TABLE returns unchanged.
void rewriteCreateTable(const std::vector<Token>& t, Output& o, std::string_view sql) {
    std::size_t i = 0;
    if (!isWord(t[i], "create")) return;
    ++i;
    if (i < t.size() && isAnyWord(t[i], {"temp", "temporary"})) ++i;
    if (i >= t.size() || !isWord(t[i], "table")) return;
    ++i;
    if (i + 2 < t.size() && isWord(t[i], "if") && isWord(t[i + 1], "not") && isWord(t[i + 2], "exists")) i += 3;
    ++i;  // the table name
    if (i >= t.size() || !isPunct(t[i], "(")) return;  // CREATE TABLE ... AS SELECT
    std::size_t s = i + 1;
    while (s < t.size()) {
        // one column definition or table constraint: [s, e)
        std::size_t e = s;
        // Commas inside parentheses do not end a definition, so decimal(10,2) or a CHECK with a
        // list stays in one piece.
        int depth = 0;
        while (e < t.size()) {
            if (isPunct(t[e], "(")) ++depth;
            else if (isPunct(t[e], ")")) {
                if (depth == 0) break;
                --depth;
            } else if (isPunct(t[e], ",") && depth == 0) break;
            ++e;
        }
        // Table constraints and columns without a type are skipped. A column named [primary] is
        // still handled, because a quoted name is not a word token.
        if (e > s && !isAnyWord(t[s], {"constraint", "primary", "unique", "check", "foreign"}) && s + 1 < e &&
            !isColumnConstraintWord(t[s + 1])) {
            const Token& nameTok = t[s];
            const std::string column = nameTok.kind == TokenKind::Identifier ? nameTok.name : nameTok.text;
            const std::size_t ty = s + 1;
            const TypeClass cls = classify(t[ty]);
            std::size_t typeEnd = ty;  // last token of the type
            // Stays -1 when no length is given, as in a plain memo column; no length check is
            // added then.
            long long length = -1;
            if (ty + 3 < e && isPunct(t[ty + 1], "(") && t[ty + 2].kind == TokenKind::Number &&
                allDigits(t[ty + 2].text) && isPunct(t[ty + 3], ")")) {
                if (cls == TypeClass::Text) {
                    // The longest text the engine can hold is below 2^31 characters.
                    if (!parseDigits(t[ty + 2].text, length) || length > 2147483647)
                        fail("the length of text column " + std::string(column) + " is too large", sql);
                    if (length <= 0) fail("a text column needs a length of at least 1", sql);
                }
                // From here on the type includes its parentheses, so additions go after them and
                // the scan for constraints starts behind them.
                typeEnd = ty + 3;
            }
            bool hasCollate = false, hasPrimaryKey = false, hasNotNull = false;
            for (std::size_t k = typeEnd + 1; k < e; ++k) {
                if (isWord(t[k], "collate")) hasCollate = true;
                if (isWord(t[k], "primary")) hasPrimaryKey = true;
                if (isWord(t[k], "not") && k + 1 < e && isWord(t[k + 1], "null")) hasNotNull = true;
            }
            std::string add;
            switch (cls) {
                case TypeClass::Text:
                    // For Name text(50) the result is Name TEXT COLLATE NOCASE CONSTRAINT
                    // "ml_maxlen:50:Name" CHECK (length("Name") <= 50). A Null passes the check,
                    // because SQLite fails a CHECK only when it is false. An explicit COLLATE in
                    // the definition is kept.
                    o.text[ty] = "TEXT";
                    if (length >= 0)
                        for (std::size_t k = ty + 1; k <= typeEnd; ++k) o.removed[k] = true;
                    if (!hasCollate) add += " COLLATE NOCASE";
                    if (length >= 0)
                        add += " CONSTRAINT " + quoteIdentifier(lengthCheckName(column, length)) + " CHECK (length(" +
                               quoteIdentifier(column) + ") <= " + std::to_string(length) + ")";
                    break;
                // The exact spelling matters: SQLite makes a key an alias of the rowid, filled in
                // by itself, only for INTEGER PRIMARY KEY. A column declared "long primary key"
                // gets that behaviour through this line.
                case TypeClass::Integer: o.text[ty] = "INTEGER"; break;
                case TypeClass::Real: o.text[ty] = "REAL"; break;
                case TypeClass::Other: break;
            }
            // A key never holds Null (the rowid key of an INTEGER PRIMARY KEY is assigned instead).
            if (hasPrimaryKey && !hasNotNull && cls != TypeClass::Integer) add += " NOT NULL";
            // Attached to the last token of the type, so the additions come before the column's
            // own constraints. For text(50) that token is the removed ')', whose suffix is still
            // written.
            o.suffix[typeEnd] += add;
        }
        if (e >= t.size() || isPunct(t[e], ")")) break;
        s = e + 1;
    }
}

}  // namespace

std::string rewrite(std::string_view sql) {
    // Exactly one statement: a ';' may end it, nothing may follow (not even a comment).
    std::vector<Token> all = tokenize(sql);
    // A ';' inside a text value or a quoted name belongs to that token and does not end the
    // statement.
    std::size_t stop = all.size();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].kind == TokenKind::Punct && all[i].text == ";") {
            if (i + 1 < all.size())
                throw DbError(ErrorKind::MultipleStatements,
                              "Only one statement can be run at a time; text follows the ';' in: " +
                                  std::string(sql.substr(0, 300)));
            stop = i;
            break;
        }
    }
    // Comments never change what a statement does; drop them.
    std::vector<Token> t;
    t.reserve(stop);
    for (std::size_t i = 0; i < stop; ++i) {
        if (all[i].kind == TokenKind::Comment) continue;
        t.push_back(std::move(all[i]));
        if (t.back().space.empty() && i > 0 && all[i - 1].kind == TokenKind::Comment) t.back().space = " ";
    }
    if (t.empty()) fail("empty statement", sql);

    Output o;
    o.text.resize(t.size());
    o.suffix.resize(t.size());
    o.removed.assign(t.size(), false);
    // Every quoted name, whether written with brackets, backticks or double quotes, comes out in
    // double quotes.
    for (std::size_t i = 0; i < t.size(); ++i)
        o.text[i] = t[i].kind == TokenKind::Identifier ? quoteIdentifier(t[i].name) : t[i].text;

    // Bare numeral table names become quoted names: after FROM, JOIN, INTO, UPDATE, TABLE, IF [NOT]
    // EXISTS, and after a comma in the table list of a FROM.
    std::vector<bool> inFrom{false};
    for (std::size_t i = 0; i < t.size(); ++i) {
        const Token& tok = t[i];
        if (isPunct(tok, "(")) {
            inFrom.push_back(false);
        } else if (isPunct(tok, ")")) {
            // The bottom flag is never popped, so back() stays valid even with a stray ')'.
            if (inFrom.size() > 1) inFrom.pop_back();
        } else if (tok.kind == TokenKind::Word) {
            if (isWord(tok, "from")) inFrom.back() = true;
            else if (isAnyWord(tok, {"where", "group", "order", "having", "limit", "union", "except", "intersect",
                                     "on", "using", "set", "values", "select"}))
                inFrom.back() = false;
        } else if (tok.kind == TokenKind::Number && allDigits(tok.text) && i > 0) {
            const Token& prev = t[i - 1];
            const bool tablePlace = isAnyWord(prev, {"from", "join", "into", "update", "table"}) ||
                                    (isWord(prev, "exists") && i > 1 && isAnyWord(t[i - 2], {"if", "not"})) ||
                                    (isPunct(prev, ",") && inFrom.back());
            if (tablePlace) o.text[i] = quoteIdentifier(tok.text);
        }
    }

    // "delete * from" -> "delete from"
    for (std::size_t i = 0; i + 2 < t.size(); ++i)
        if (isWord(t[i], "delete") && isPunct(t[i + 1], "*") && isWord(t[i + 2], "from")) o.removed[i + 1] = true;

    // "select [distinct] top N ..." -> "select [distinct] ... limit N"
    for (std::size_t i = 0; i < t.size(); ++i) {
        // Each SELECT is handled separately, so a subquery can have its own TOP.
        if (!isWord(t[i], "select")) continue;
        std::size_t j = i + 1;
        if (j < t.size() && isAnyWord(t[j], {"distinct", "all", "distinctrow"})) {
            // SQLite does not know DISTINCTROW, so DISTINCT is written for it.
            if (isWord(t[j], "distinctrow")) o.text[j] = "DISTINCT";
            ++j;
        }
        // Without a number after it, "top" is taken as an ordinary name, as in "select top from
        // t".
        if (j + 1 >= t.size() || !isWord(t[j], "top") || t[j + 1].kind != TokenKind::Number) continue;
        if (!allDigits(t[j + 1].text)) fail("TOP needs a whole number", sql);
        if (j + 2 < t.size() && isWord(t[j + 2], "percent")) fail("TOP ... PERCENT is not supported", sql);
        const std::string count = t[j + 1].text;
        o.removed[j] = o.removed[j + 1] = true;
        // LIMIT has to follow ORDER BY, so the loop looks for the end of this SELECT: the end of
        // the statement or the ')' that closes its subquery. In "(select top 1 id from b order by
        // id)" LIMIT 1 lands after the last id, inside the parentheses.
        std::size_t k = j + 2;
        int depth = 0;
        for (; k < t.size(); ++k) {
            if (isPunct(t[k], "(")) ++depth;
            else if (isPunct(t[k], ")")) {
                if (depth == 0) break;
                --depth;
            } else if (depth == 0 && isAnyWord(t[k], {"union", "except", "intersect"})) {
                // A LIMIT at the end would cut the combined rows and not just those of this
                // SELECT, so the statement is refused instead of giving different rows.
                fail("TOP in a compound query is not supported", sql);
            } else if (depth == 0 && isWord(t[k], "limit")) {
                fail("TOP together with LIMIT", sql);
            }
        }
        o.suffix[k - 1] += " LIMIT " + count;
    }

    rewriteCreateTable(t, o, sql);

    std::string r;
    r.reserve(sql.size() + 16);
    for (std::size_t i = 0; i < t.size(); ++i) {
        // Any run of white space between tokens, newlines included, shrinks to one space; white
        // space inside text values is part of their token and is kept. Removed tokens still leave
        // their space, so "delete * from" comes out with two.
        if (i > 0) r += t[i].space.empty() ? "" : " ";
        if (!o.removed[i]) r += o.text[i];
        r += o.suffix[i];
    }
    return r;
}

}  // namespace platform::db::jet
