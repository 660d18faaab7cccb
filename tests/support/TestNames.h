#pragma once
// Readable names for the cases of parameterised tests: gtest allows only letters, digits and '_' in a
// case's name, and without a name generator ctest shows the parameter's raw bytes instead.

#include <cstdio>
#include <string>
#include <string_view>

namespace ml_test {

// A case name made from arbitrary text: letters and digits stay, a blank becomes '_', and every other
// character is spelled as a word ("1.5" -> "1Dot5", "-4" -> "Minus4"); the empty text is "Empty".
inline std::string CaseName(std::string_view text)
{
    if (text.empty()) return "Empty";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            out.push_back(ch);
            continue;
        }
        switch (ch) {
        case ' ': out += "_"; break;
        case '-': out += "Minus"; break;
        case '+': out += "Plus"; break;
        case '.': out += "Dot"; break;
        case '#': out += "Hash"; break;
        case ';': out += "Semicolon"; break;
        case '=': out += "Equals"; break;
        case '\'': out += "Quote"; break;
        default: {
            char hex[8];
            std::snprintf(hex, sizeof hex, "Char%02X", c);
            out += hex;
        }
        }
    }
    return out;
}

// A signed number as a case name: "Minus6000" or "4000".
inline std::string CaseName(long long value)
{
    return value < 0 ? "Minus" + std::to_string(-value) : std::to_string(value);
}

}  // namespace ml_test
