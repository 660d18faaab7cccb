// Module1::DownloadFile against a real server on 127.0.0.1: the body byte for byte whatever the
// status, server error pages removed, failures raised with the old file kept.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

#include "platform/http/LocalServer.h"
#include "updates/Module1.h"

using ml::Module1::DownloadError;
using ml::Module1::DownloadFile;
using testhttp::LocalServer;
using testhttp::RefusingPort;

namespace {

// Downloads go through DownloadFile from a real local server into a temporary folder, and the
// tests then check both the target and the names of all entries in that folder, so a stray
// temporary file shows up as well as a wrong result. An older file is planted at the target before
// each test, which lets three outcomes be told apart: replaced by the body, removed, or kept.
// Reading and writing use binary streams, so line ends and null bytes compare exactly.
std::string readFile(const QString& path) {
    std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const QString& path, const std::string& data) {
    std::ofstream out(QFile::encodeName(path).toStdString(), std::ios::binary);
    out << data;
}

class DownloadFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        target = dir.filePath("_CurrentVersion.txt");
        writeFile(target, "older file");
    }
    // The names in the folder, sorted and joined by blanks.
    std::string entries() const {
        // Hidden entries are listed too, so a temporary file with a dot name would also break the
        // comparison.
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)
            .join(' ')
            .toStdString();
    }
    QString address(const std::string& path) const { return QString::fromStdString(server.url(path)); }

    QTemporaryDir dir;
    LocalServer server;
    QString target;
};

}  // namespace

TEST_F(DownloadFileTest, WritesEveryBodyThatIsNoErrorPageByteForByte) {
    // The length is given because the literal holds null bytes: built from the bare pointer, the
    // string would end after 5 of its 21 bytes.
    std::string wave("RIFF\x10\0\0\0WAVEfmt \0\r\n\xff\xfe", 21);
    for (int i = 0; i < 50000; ++i) wave.push_back(static_cast<char>(i % 251));
    // The last three bodies lie just outside the error-page rule, so they must be stored although
    // they contain the marker in some form.
    struct Case {
        const char* what;
        int status;
        std::string body;
    } cases[] = {
        {"a version text", 200, "2.3.46\r\n"},
        {"binary bytes", 200, wave},
        {"an empty body", 200, ""},
        {"a 404 without the marker", 404, "<html>Not Found</html>"},
        {"the marker at the first character", 200, "</font> kept"},
        {"a comma before the marker", 200, "a,</font>"},
        {"the marker in capitals", 200, "a</FONT>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Restored for each case, so a download that stored nothing would be caught by the old
        // text.
        writeFile(target, "older file");
        server.serve("/Meadowlight/CurrentVersion.txt", c.body, c.status);
        bool direct = true;
        EXPECT_NO_THROW(DownloadFile(address("/Meadowlight/CurrentVersion.txt"), target, direct));
        EXPECT_TRUE(direct);
        ASSERT_TRUE(QFile::exists(target));
        EXPECT_EQ(readFile(target), c.body);
        EXPECT_EQ(entries(), "_CurrentVersion.txt");
    }
}

TEST_F(DownloadFileTest, RemovesAnErrorPageAndTheOlderFile) {
    // Here the marker stands inside the first field and after its first character, which makes the
    // body an error page.
    server.serve("/Meadowlight/CurrentVersion.txt", "<html><font size=2>Server Error</font></html>\r\n", 500);
    DownloadFile(address("/Meadowlight/CurrentVersion.txt"), target);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(entries(), "");

    // Without an older file the outcome is the same: nothing at the target.
    DownloadFile(address("/Meadowlight/CurrentVersion.txt"), target);
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(DownloadFileTest, RaisesAFailedRequestAndKeepsTheOlderFile) {
    // The three addresses fail differently: a refused connection, text that is no URL, and a
    // scheme that is not HTTP.
    RefusingPort port;
    const QString addresses[] = {QString::fromStdString(port.base()) + "/Meadowlight/CurrentVersion.txt",
                                 "not an address", "file:///etc/hostname"};
    for (const auto& a : addresses) {
        SCOPED_TRACE(a.toStdString());
        EXPECT_THROW(DownloadFile(a, target), DownloadError);
        EXPECT_EQ(readFile(target), "older file");
        EXPECT_EQ(entries(), "_CurrentVersion.txt");
    }
}

TEST_F(DownloadFileTest, RaisesABodyThatCannotBeStoredAndLeavesNothingBehind) {
    server.serve("/Meadowlight/buffer.wav", "RIFF....");
    // The folder snd does not exist here, so the body arrives but has nowhere to go; the listing
    // shows that the folder is not created either.
    EXPECT_THROW(DownloadFile(address("/Meadowlight/buffer.wav"), dir.filePath("snd/buffer.msf")), DownloadError);
    EXPECT_EQ(entries(), "_CurrentVersion.txt");
}
