// The update server's error pages are told from files by the first field of the body alone.

#include <gtest/gtest.h>

#include <string>

#include "updates/ErrorPage.h"

using ml::updates::ErrorPageScanner;
using ml::updates::IsServerErrorPage;

namespace {
// A table of bodies is judged twice, once whole by IsServerErrorPage and once byte by byte by
// ErrorPageScanner, and both must agree with the expected answer. A body is an error page when its
// first field holds the lower-case marker </font> anywhere but at the field's start. Leading
// blanks are skipped; an unquoted field ends at a comma or line end, a quoted one at its closing
// quote or the end of the body.
struct Case {
    const char* what;
    std::string body;
    bool errorPage;
};

// The two binary bodies pass their lengths, 22 and 10, because they contain null bytes. In the
// wave case the comma ends the field before the marker is reached.
const Case kCases[] = {
    {"marker after other text", "<html><font color=red>Server busy</font></html>\r\nmore", true},
    {"marker at the first character", "</font> and more text", false},
    {"comma before the marker", "<b>busy,</font>", false},
    {"marker in capitals", "<html>busy</FONT>", false},
    {"empty body", "", false},
    {"marker on the second line", "first line\r\n<b></font>", false},
    {"marker after a line feed only", "x\n a</font>", false},
    {"leading blanks are skipped before the field", "   x</font>", true},
    {"leading blanks do not move the first character", "   </font>", false},
    {"quoted field runs over commas and line ends", "\"a,b\r\nc</font>\",rest", true},
    {"quoted field with the marker first", "\"</font>\"", false},
    {"blanks inside the quotes are trimmed", "\"  </font>x\"", false},
    {"text after the closing quote is not looked at", "\"abc\"</font>", false},
    {"unclosed quote runs to the end", "\"abc</font>", true},
    {"blank line first", "\r\n<b></font>", false},
    {"marker only in part", "abc</font", false},
    {"wave file bytes", std::string("RIFF\x24\x08\0\0WAVEfmt \x10\0\0\0\x01\0", 22) + ",</font>", false},
    {"binary bytes before the marker", std::string("\0\x01\x02</font>", 10), true},
};
}  // namespace

TEST(ServerErrorPage, IsToldByTheFirstFieldOfTheBody) {
    for (const auto& c : kCases) EXPECT_EQ(IsServerErrorPage(c.body), c.errorPage) << c.what;
}

TEST(ServerErrorPage, GivesTheSameAnswerWhenTheBodyArrivesInPieces) {
    for (const auto& c : kCases) {
        // The scanner keeps its place between calls, so each body needs a new one. Single bytes
        // split the marker, the quotes and the line ends at every possible point.
        ErrorPageScanner scanner;
        for (const char ch : c.body) scanner.feed(std::string_view(&ch, 1));
        EXPECT_EQ(scanner.isErrorPage(), c.errorPage) << c.what;
    }
}

TEST(ServerErrorPage, StopsReadingOnceTheFirstFieldEnded) {
    ErrorPageScanner scanner;
    // The result of feed tells whether more input can still matter: true while the field is open,
    // false once the comma closes it. The marker fed afterwards changes nothing.
    EXPECT_TRUE(scanner.feed("abc"));
    EXPECT_FALSE(scanner.feed("d,"));
    EXPECT_FALSE(scanner.feed("x</font>"));
    EXPECT_FALSE(scanner.isErrorPage());
}
