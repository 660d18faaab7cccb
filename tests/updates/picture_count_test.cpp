// The count of missing server pictures on the Networking page: shown with its caption from the
// start at "0", and set by a real click on "Check and Update All Images", which runs the real
// downloader against a real server on 127.0.0.1.

#include <QImage>

#include "download_page_fixture.h"

namespace {

using fetchtest::readFile;

class PictureCount : public downloadpage::NetworkingPageTest {
protected:
    void prepareFolder() override {
        conn_->execute("delete from imagedata");
        conn_->execute("delete from imagedatasounds");
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const std::string jpeg = path("tmp/picture.jpg");
        ASSERT_TRUE(image.save(QString::fromStdString(jpeg), "JPG"));
        jpeg_ = readFile(jpeg);
        std::filesystem::remove(jpeg);
        server_.serveFile("envlist.txt", "");
        server_.serveFile("fidlist.txt", "");
    }
    void addServerPicture(const std::string& name) {
        conn_->execute("insert into imagedata (location, environment, owner) values (?, ?, 'S')",
                       {"C:\\Program Files\\Meadowlight\\Images\\" + name + ".jpg", "Spring Meadow"});
        server_.serveKey(name, jpeg_);
    }

    std::string jpeg_;
};

}  // namespace

TEST_F(PictureCount, ShowsZeroFromTheStartAndTheMissingPicturesAfterAClickOnTheImageCommand) {
    // Before any run the caption and the count show, the count at 0; the item in hand does not.
    EXPECT_TRUE(panel->Label39->isVisible());
    EXPECT_TRUE(panel->Label40->isVisible());
    EXPECT_EQ(panel->Label39->text(), "New images to download remaining:");
    EXPECT_EQ(panel->Label40->text(), "0");
    EXPECT_TRUE(panel->Label34->isHidden());
    EXPECT_TRUE(panel->Label35->isHidden());
    // Caption and count stand side by side, neither covering the other nor the buttons above.
    EXPECT_FALSE(panel->Label39->geometry().intersects(panel->Label40->geometry()));
    EXPECT_GE(panel->Label39->y(), panel->Command25->geometry().bottom());
    EXPECT_LE(panel->Label40->geometry().right(), panel->rect().right());
    // The caption is whole: its text fits the lines it has.
    EXPECT_GE(panel->Label39->height(), panel->Label39->heightForWidth(panel->Label39->width()));

    installDownloader();
    addServerPicture("cave");
    addServerPicture("dune");
    addServerPicture("fern");
    QTest::mouseClick(panel->Command24, Qt::LeftButton);
    EXPECT_TRUE(boxes.prompts().empty());
    EXPECT_EQ(panel->Label40->text(), "3");
    EXPECT_TRUE(panel->Label40->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !timer13.Enabled(); }, 60000));
    // The downloader may still be ending after its last report (slowly under the sanitizers); the
    // second click below must not find it running.
    ASSERT_TRUE(QTest::qWaitFor([] { return !ml::updates::OurDownloaderRuns(); }, 60000));
    for (const char* name : {"cave", "dune", "fern"})
        EXPECT_TRUE(exists(std::string("Images/") + name + ".jpg")) << name;
    // A picture run does not count again at its end: the count stays as the start of the run set it.
    EXPECT_EQ(panel->Label40->text(), "3");
    EXPECT_TRUE(panel->Label39->isVisible());

    // After a picture run the command waits for a stop to enable it; then a second click finds
    // every picture present: the message, and the count of none.
    EXPECT_FALSE(panel->Command24->isEnabled());
    QTest::mouseClick(panel->Command25, Qt::LeftButton);
    ASSERT_TRUE(panel->Command24->isEnabled());
    QTest::mouseClick(panel->Command24, Qt::LeftButton);
    EXPECT_EQ(boxes.prompts(), std::vector<QString>{ml::updates::kNoNewImages});
    EXPECT_EQ(panel->Label40->text(), "0");
}
