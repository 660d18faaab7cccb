#pragma once
// The update server's error pages: a reply whose first field holds "</font>" after its first
// character. The first field is the text from the start, leading blanks skipped, up to the first
// comma, carriage return or line feed (a field opened by a double quote runs to the next double
// quote, without the quotes), with its blanks trimmed. Capitals and small letters count as written.

#include <cstddef>
#include <string>
#include <string_view>

namespace ml::updates {

// Reads a body piece by piece and answers whether it is an error page once its first field ended.
class ErrorPageScanner {
public:
    // Feeds the next bytes; returns false once the answer is known (further bytes are not needed).
    bool feed(std::string_view bytes);
    // The answer for the bytes fed so far, the end of the body counting as the end of the field.
    bool isErrorPage() const { return found_; }

private:
    enum class State { LeadingBlanks, Quoted, Plain, Done };
    void fieldChar(char c);

    State state_ = State::LeadingBlanks;
    bool fieldStarted_ = false;  // a non-blank character of the field was seen
    std::size_t index_ = 0;      // position in the field after its leading blanks
    std::string window_;         // the last characters of the field (up to the marker's length)
    bool found_ = false;
};

bool IsServerErrorPage(std::string_view body);
// The same test on a file; a file that cannot be read is no error page.
bool FileIsServerErrorPage(const std::string& path);

}  // namespace ml::updates
