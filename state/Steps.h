#pragma once
// Small helpers of the program's procedures.

#include <string>
#include <string_view>

namespace ml {

// Runs one step of a procedure whose failures are skipped: the next step runs whatever happens.
template <typename F>
void Step(F&& f) {
    try {
        f();
    } catch (...) {
    }
}

// The text with the blanks (only blanks) at both ends removed.
inline std::string TrimBlanks(std::string_view s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(' ');
    return std::string(s.substr(b, e - b + 1));
}

}  // namespace ml
