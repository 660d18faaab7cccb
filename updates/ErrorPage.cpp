/*
 * Decides whether a reply is a server error page by running a small state machine over its first
 * field, byte by byte. feed finds where the field starts and ends and hands its characters to
 * fieldChar, which looks for the marker in a sliding window. The state stays in the scanner
 * between calls, so a marker cut by a chunk boundary is still found, and one scanner serves one
 * body.
 */
#include "updates/ErrorPage.h"

#include <fstream>
#include <vector>

namespace ml::updates {
namespace {
constexpr std::string_view kMarker = "</font>";
bool isBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

void ErrorPageScanner::fieldChar(char c) {
    if (!fieldStarted_) {
        if (isBlank(c)) return;  // the field's leading blanks are trimmed
        fieldStarted_ = true;
    }
    window_.push_back(c);
    if (window_.size() > kMarker.size()) window_.erase(0, 1);
    // The marker ends at index_; it counts only when it starts after the field's first character.
    if (window_ == kMarker && index_ + 1 > kMarker.size()) {
        // A field that opens with the marker completes it at index_ 6, and 7 > 7 fails; with one
        // character before it index_ is 7 and the marker counts.
        found_ = true;
        state_ = State::Done;
    }
    ++index_;
}

bool ErrorPageScanner::feed(std::string_view bytes) {
    for (const char c : bytes) {
        switch (state_) {
            case State::Done:
                return false;
            case State::LeadingBlanks:
                if (isBlank(c)) break;
                if (c == '"') {
                    state_ = State::Quoted;
                    break;
                }
                state_ = State::Plain;
                // The first non-blank byte already belongs to the field, or ends it as empty when
                // it is a comma or line break.
                [[fallthrough]];
            case State::Plain:
                if (c == ',' || c == '\r' || c == '\n') {
                    state_ = State::Done;
                    return false;
                }
                fieldChar(c);
                break;
            case State::Quoted:
                if (c == '"') {
                    state_ = State::Done;
                    return false;
                }
                fieldChar(c);
                break;
        }
    }
    return state_ != State::Done;
}

bool IsServerErrorPage(std::string_view body) {
    ErrorPageScanner scanner;
    scanner.feed(body);
    return scanner.isErrorPage();
}

bool FileIsServerErrorPage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    ErrorPageScanner scanner;
    std::vector<char> chunk(16384);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n == 0) break;
        // Once the first field has ended the rest of the file is not read, however large it is.
        if (!scanner.feed(std::string_view(chunk.data(), n))) break;
    }
    return scanner.isErrorPage();
}

}  // namespace ml::updates
