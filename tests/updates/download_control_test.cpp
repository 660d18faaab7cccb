// The download commands of the Networking page with the real downloader against a real server on
// 127.0.0.1: Download All with its progress and the lists refreshed, a stop during a batch,
// Download Single, and a downloader that cannot be started.

#include <QFileInfo>
#include <QTest>

#include <set>
#include <thread>

#include "download_page_fixture.h"

namespace {

using fetchtest::readFile;

using DownloadControlTest = downloadpage::DownloadControlTest;

const char* kTwoOffers = "1001||**||Birds||**||Blackbird|*|*|*\r\n1009||**||Water||**||Brook|*|*|*\r\n";

}  // namespace

TEST_F(DownloadControlTest, DownloadAllFetchesEveryMissingSoundShowingProgressAndRefreshesTheLists) {
    installDownloader();
    makeMissing("1001");
    makeMissing("1009");
    offer(kTwoOffers);
    ASSERT_EQ(panel->lvNewSounds->topLevelItemCount(), 2);
    writeStopMarker();  // left from an earlier stop: it must not end the new run

    QTest::mouseClick(panel->Command35, Qt::LeftButton);
    EXPECT_FALSE(panel->Command35->isEnabled());
    EXPECT_FALSE(panel->Command17->isEnabled());
    EXPECT_FALSE(panel->Command24->isEnabled());
    EXPECT_TRUE(panel->ProgressBar1->isVisible());
    EXPECT_EQ(panel->ProgressBar1->maximum(), 2);
    EXPECT_TRUE(timer13.Enabled());
    ASSERT_TRUE(runEnded());

    const std::vector<std::string> asked = askedKeys();
    EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()), (std::set<std::string>{"1001", "1009"}));
    for (const char* key : {"1001", "1009"}) EXPECT_TRUE(readFile(path(std::string("snd/") + key + ".msf")) == serverCopy_[key]);
    EXPECT_FALSE(exists("stop.mse"));
    // The end of the run refreshed the lists: nothing is offered any more.
    ASSERT_EQ(panel->lvNewSounds->topLevelItemCount(), 1);
    EXPECT_EQ(panel->lvNewSounds->topLevelItem(0)->text(0), ml::updates::kNoNewItems);
    EXPECT_EQ(panel->lblFileCnt->text(), "0");
    EXPECT_GE(populated, 1);
    EXPECT_TRUE(panel->Label34->isHidden());
    EXPECT_TRUE(panel->Label35->isHidden());
    EXPECT_TRUE(panel->ProgressBar1->isHidden());
    EXPECT_TRUE(panel->Command35->isEnabled());
    EXPECT_TRUE(panel->Command17->isEnabled());
    EXPECT_FALSE(panel->Command24->isEnabled());
    EXPECT_EQ(upload().first, 0);
    EXPECT_TRUE(boxes.prompts().empty());
}

TEST_F(DownloadControlTest, AStopDuringABatchStartsNoFurtherFileAndASecondStartKeepsTheStop) {
    installDownloader();
    for (const char* key : {"1001", "1007", "1009"}) makeMissing(key);
    offer("1001||**||Birds|*|*|*1007||**||Wind|*|*|*1009||**||Water|*|*|*");
    // Each reply takes a second, so the run is still at its first sound when the user stops it.
    server_.afterEachReply([](const std::string&) { std::this_thread::sleep_for(std::chrono::seconds(1)); });

    QTest::mouseClick(panel->Command35, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !askedKeys().empty(); }, 30000));
    QTest::mouseClick(panel->Command21, Qt::LeftButton);
    EXPECT_TRUE(exists("stop.mse"));
    EXPECT_TRUE(panel->Command35->isEnabled());
    EXPECT_TRUE(panel->Label35->text().isEmpty());

    // "Download All" again while our downloader still runs: the message, and the stop stays.
    // (The downloader gives up the transfer in hand within a second of the stop, so this runs at once.)
    if (ml::updates::OurDownloaderRuns()) {
        QTest::mouseClick(panel->Command35, Qt::LeftButton);
        EXPECT_EQ(boxes.prompts(), std::vector<QString>{ml::updates::kDownloadInProgress});
        EXPECT_TRUE(exists("stop.mse") || !ml::updates::OurDownloaderRuns());
    }

    ASSERT_TRUE(runEnded());
    EXPECT_EQ(askedKeys().size(), 1u);
    EXPECT_FALSE(exists("stop.mse"));
    EXPECT_EQ(upload().first, 0);
}

TEST_F(DownloadControlTest, DownloadSingleFetchesTheChosenSound) {
    installDownloader();
    makeMissing("1001");
    makeMissing("1009");
    offer(kTwoOffers);
    panel->lvNewSounds->setCurrentItem(panel->lvNewSounds->topLevelItem(1));
    QTest::mouseClick(panel->Command17, Qt::LeftButton);
    EXPECT_EQ(panel->windowTitle(), "Starting Fetch Utility");
    ASSERT_TRUE(runEnded());
    EXPECT_EQ(askedKeys(), std::vector<std::string>{"1009"});
    EXPECT_TRUE(readFile(path("snd/1009.msf")) == serverCopy_["1009"]);
    EXPECT_FALSE(exists("snd/1001.msf"));
    EXPECT_EQ(upload(), (std::pair<std::int64_t, std::string>{0, "Brook"}));
}

TEST_F(DownloadControlTest, ADownloaderThatCannotStartLeavesTheRowAtRestAndSaysSo) {
    makeMissing("1001");
    offer(kTwoOffers);
    // No downloader in the folder and none on the server.
    QTest::mouseClick(panel->Command35, Qt::LeftButton);
    EXPECT_FALSE(timer13.Enabled());
    EXPECT_EQ(upload().first, 0);
    EXPECT_EQ(panel->Label35->text(), ml::updates::kDownloadCouldNotStart);
    EXPECT_TRUE(panel->Label35->isVisible());
    EXPECT_TRUE(panel->Command35->isEnabled());
    EXPECT_TRUE(panel->Command17->isEnabled());
    EXPECT_FALSE(exists("MeadowlightFetch"));
}
