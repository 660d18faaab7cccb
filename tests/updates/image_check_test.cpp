// "Check and Update All Images" clicked on the Networking page, with the real downloader against a
// real server on 127.0.0.1: the count of missing server pictures, the upload row marked as a run
// before the downloader writes anything, the buttons during and after the run, and the message and
// buttons when every server picture is present already.

#include <QImage>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "download_page_fixture.h"
#include "platform/database/Database.h"

namespace {

using fetchtest::readFile;
using fetchtest::writeFile;

class ImageCheck : public downloadpage::DownloadControlTest {
protected:
    void SetUp() override {
        DownloadControlTest::SetUp();
        conn_->execute("delete from imagedata");
        conn_->execute("delete from imagedatasounds");
        QImage image(16, 12, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const std::string file = path("tmp/picture.jpg");
        ASSERT_TRUE(image.save(QString::fromStdString(file), "JPG"));
        jpeg_ = readFile(file);
        std::filesystem::remove(file);
    }
    void addPicture(const char* table, const char* location, const char* owner = "S") {
        const platform::db::Value where = location ? platform::db::Value(location) : platform::db::Value();
        if (std::string(table) == "imagedata")
            conn_->execute("insert into imagedata (location, environment, owner) values (?, ?, ?)", {where, "Spring Meadow", owner});
        else
            conn_->execute("insert into imagedatasounds (pk, location, sound, owner) values (?, ?, ?, ?)",
                           {"1001", where, "Robin Song", owner});
    }
    bool allButtons(bool enabled) const {
        return panel->Command35->isEnabled() == enabled && panel->Command17->isEnabled() == enabled &&
               panel->Command24->isEnabled() == enabled;
    }
    std::string jpeg_;
};

}  // namespace

TEST_F(ImageCheck, TheCommandCountsTheMissingPicturesAndMarksTheRunBeforeTheDownloaderStarts) {
    installDownloader();
    addPicture("imagedata", "C:\\Pictures\\one.jpg");
    addPicture("imagedata", "C:\\Pictures\\two.jpg");
    addPicture("imagedata", "C:\\Pictures\\here.jpg");  // present in Images
    addPicture("imagedata", "C:\\Pictures\\mine.jpg", "U");  // the user's own: not the server's
    addPicture("imagedata", nullptr);
    addPicture("imagedatasounds", "C:\\Pictures\\wren.jpg");  // fetched, not counted in the label
    writeFile(path("Images/here.jpg"), jpeg_);
    for (const char* key : {"one", "two", "here", "mine", "wren"}) server_.serveKey(key, jpeg_);
    setUpload(0, "the last run");

    QTest::mouseClick(panel->Command24, Qt::LeftButton);
    {
        // The downloader is kept from writing while this scope holds the database's write lock, so
        // what the row holds now is what the command wrote before it started the downloader.
        platform::db::Transaction hold(*conn_);
        EXPECT_EQ(upload(), (std::pair<std::int64_t, std::string>{1, "Contacting 127.0.0.1"}));
        EXPECT_EQ(panel->Label40->text(), "2");
        EXPECT_TRUE(allButtons(false));
        // The monitor's ticks see a run in progress: it goes on and shows the start text.
        QTest::qWait(350);
        EXPECT_TRUE(timer13.Enabled());
        EXPECT_FALSE(panel->Label34->isHidden());
        EXPECT_EQ(panel->Label35->text(), "Contacting 127.0.0.1");
        EXPECT_TRUE(allButtons(false));
    }
    ASSERT_TRUE(runEnded());

    for (const char* file : {"one.jpg", "two.jpg", "wren.jpg"}) EXPECT_TRUE(exists(std::string("Images/") + file)) << file;
    EXPECT_FALSE(exists("Images/mine.jpg"));
    const std::vector<std::string> asked = askedKeys();
    EXPECT_EQ(asked, (std::vector<std::string>{"one", "two", "wren"}));
    EXPECT_EQ(upload().first, 0);
    EXPECT_TRUE(panel->Label34->isHidden());
    // After a picture run "Download All" and "Download Single" are offered again; the picture
    // command waits for a stop command.
    EXPECT_TRUE(panel->Command35->isEnabled());
    EXPECT_TRUE(panel->Command17->isEnabled());
    EXPECT_FALSE(panel->Command24->isEnabled());
    EXPECT_TRUE(boxes.prompts().empty());
}

TEST_F(ImageCheck, WithEveryServerPicturePresentItSaysSoStartsNothingAndOffersEveryCommandAgain) {
    installDownloader();
    addPicture("imagedata", "C:\\Pictures\\here.jpg");
    addPicture("imagedata", "C:\\Pictures\\mine.jpg", "U");  // missing, but the user's own
    addPicture("imagedatasounds", "C:\\Pictures\\wren.jpg");
    writeFile(path("Images/here.jpg"), jpeg_);
    writeFile(path("Images/wren.jpg"), jpeg_);
    panel->Label40->setText("5");
    writeStopMarker();  // left from an earlier stop

    QTest::mouseClick(panel->Command24, Qt::LeftButton);

    EXPECT_EQ(boxes.prompts(), std::vector<QString>{ml::updates::kNoNewImages});
    EXPECT_EQ(panel->Label40->text(), "0");
    EXPECT_TRUE(allButtons(true));
    EXPECT_FALSE(timer13.Enabled());
    EXPECT_FALSE(exists("stop.mse"));
    // No downloader was started: nothing is asked of the server, a while later too.
    QTest::qWait(300);
    EXPECT_FALSE(ml::updates::OurDownloaderRuns());
    EXPECT_TRUE(askedKeys().empty());

    // The buttons work at once: a second click asks again.
    QTest::mouseClick(panel->Command24, Qt::LeftButton);
    EXPECT_EQ(boxes.prompts().size(), 2u);
    EXPECT_TRUE(allButtons(true));
}
