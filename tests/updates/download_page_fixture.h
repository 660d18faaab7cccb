#pragma once
// The Networking page on its own, attached to the real download commands, in a small real program
// folder whose update server is a local file script server; the real downloader is copied in on
// demand.

#include <QFileInfo>
#include <QTest>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fetch/fetch_fixture.h"
#include "shell/ui/MsgBox.h"
#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "updates/DownloadControl.h"
#include "updates/NetworkingPanel.h"

namespace downloadpage {

using fetchtest::readFile;

// The Networking page, attached to the real download commands, over a program folder readied by
// prepareFolder() before the page opens; the downloader is copied in by installDownloader().
class NetworkingPageTest : public fetchtest::FetchFixture {
protected:
    void SetUp() override {
        FetchFixture::SetUp();
        prepareFolder();
        if (HasFatalFailure()) return;
        ml::oConn = platform::db::Connection::open(path("main.mdb"), platform::Config().databasePassword.toStdString());
        panel = std::make_unique<ml::pages::NetworkingPanel>();
        panel->resize(800, 520);
        panel->AttachDownloads(panel.get(), &timer13, [this] { ++populated; }, {});
        timer13.SetHandler([this] { panel->Downloads->PollDownloadQueue(); });
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }
    void TearDown() override {
        // A downloader still running must not outlive its folder.
        EXPECT_TRUE(QTest::qWaitFor([] { return !ml::updates::OurDownloaderRuns(); }, 30000));
        timer13.SetEnabled(false);
        panel.reset();
        ml::oConn.reset();
        FetchFixture::TearDown();
    }
    // What the folder and the server hold before the page opens.
    virtual void prepareFolder() {}
    void installDownloader() {
        const QString built = QStringLiteral(MEADOWLIGHT_PROGRAM_DIR "/MeadowlightFetch");
        ASSERT_TRUE(QFileInfo::exists(built)) << "MeadowlightFetch is not built";
        ASSERT_TRUE(QFile::copy(built, QString::fromStdString(path("MeadowlightFetch"))));
    }

    ml::ProgramTimer timer13{"Timer13"};
    std::unique_ptr<ml::pages::NetworkingPanel> panel;
    int populated = 0;
    ml::ui::ScriptedAnswers boxes;
};

// The page over a folder whose sounds are all loaded, three of them on the server too.
class DownloadControlTest : public NetworkingPageTest {
protected:
    void prepareFolder() override {
        setEverywhere("loaded = 1", {});
        for (const char* key : {"1001", "1007", "1009"}) {
            serverCopy_[key] = readFile(path(std::string("snd/") + key + ".msf"));
            server_.serveKey(key, serverCopy_[key]);
        }
        server_.serveFile("envlist.txt", "");
    }
    void makeMissing(const std::string& key) {
        std::filesystem::remove(path("snd/" + key + ".msf"));
        setEverywhere("loaded = 0 where pk = ?", {key});
    }
    void offer(const std::string& list) {
        server_.serveFile("fidlist.txt", list);
        ml::updates::RefreshDownloadLists(panel->Lists(panel.get()));
    }
    bool runEnded() { return QTest::qWaitFor([this] { return !timer13.Enabled(); }, 60000); }
    std::vector<std::string> askedKeys() const { return server_.keys(); }

    std::map<std::string, std::string> serverCopy_;
};

}  // namespace downloadpage
