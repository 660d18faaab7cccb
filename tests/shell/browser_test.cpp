/*
 * Checks which addresses are passed on to the desktop and in what form. The fixture registers a
 * recorder as Qt's handler for http, https and file, so an address opened through QDesktopServices
 * lands in a list instead of starting a browser.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <vector>

#include "shell/desktop/Browser.h"

namespace {

// Stands in for the desktop's browser: records the addresses it is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

class Browser : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt calls the handler by its method name, so "open" must stay the name of a slot in a
        // Q_OBJECT class.
        for (const char* scheme : {"http", "https", "file"}) QDesktopServices::setUrlHandler(QLatin1String(scheme), &recorder, "open");
    }
    void TearDown() override {
        // Handlers are registered for the whole process, so they must go before the recorder is
        // destroyed with the fixture.
        for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    UrlRecorder recorder;
};

TEST_F(Browser, AWebAddressReachesTheDesktopAsOneAddress) {
    EXPECT_TRUE(ml::StartNewBrowser(QStringLiteral("https://updates.example.org/Meadowlight/resources.asp")));
    ASSERT_EQ(recorder.opened.size(), 1u);
    EXPECT_EQ(recorder.opened[0], QUrl(QStringLiteral("https://updates.example.org/Meadowlight/resources.asp")));
}

TEST_F(Browser, AQuotedHelpPathWithBlanksReachesTheDesktopWhole) {
    EXPECT_TRUE(ml::StartNewBrowser(QStringLiteral("\"/opt/My Programs/Meadow light/help_files/tb_help.htm\"")));
    ASSERT_EQ(recorder.opened.size(), 1u);
    EXPECT_TRUE(recorder.opened[0].isLocalFile());
    EXPECT_EQ(recorder.opened[0].toLocalFile(), QStringLiteral("/opt/My Programs/Meadow light/help_files/tb_help.htm"));
}

TEST_F(Browser, AddressesThatAreNoWebPageOrFileOpenNothing) {
    // ftp and javascript have no handler here, so for these two the false result is what shows the
    // refusal.
    for (const char* address : {"", "\"\"", "javascript:alert(1)", "relative/help.htm", "ftp://host/file", "https://"}) {
        EXPECT_FALSE(ml::StartNewBrowser(QString::fromLatin1(address))) << address;
    }
    EXPECT_TRUE(recorder.opened.empty());
}

}  // namespace

#include "browser_test.moc"
