// The Networking page in the main window: Updates > "Sound and Image Files" opens it and fills its
// list from a real server on 127.0.0.1.

#include <QHeaderView>
#include <QSettings>
#include <QTest>

#include "app/frame_fixture.h"
#include "platform/http/LocalServer.h"

namespace {

// Gives each test its own HTTP server and points the configuration in the test's folder at it
// before the page is opened. A test serves fidlist.txt first and then opens the page through the
// form, so what the list shows comes from that reply.
class NetworkingPageTest : public frame_test::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        {
            // The scope matters: QSettings writes its file at the latest when it is destroyed, so
            // the address is on disk before ReloadConfig reads it.
            QSettings ini(folder + "/Meadowlight.conf", QSettings::IniFormat);
            ini.beginGroup("Meadowlight");
            ini.setValue("UpdateServer", QString::fromStdString(server.base()));
            ini.endGroup();
        }
        platform::ReloadConfig();
        // An empty envlist.txt is served for every test here, so a test only has to supply
        // fidlist.txt.
        server.serve("/Meadowlight/envlist.txt", "");
    }
    testhttp::LocalServer server;
};

}  // namespace

TEST_F(NetworkingPageTest, TheMenuCommandShowsThePageWithTheOffers) {
    // Two records parted by CRLF. In the first, "Brook" is the text after the second ||**|| and
    // before |*|*|*, and it is what column 1 of the first row must show.
    server.serve("/Meadowlight/fidlist.txt", "n1||**||Water||**||Brook|*|*|*\r\nn2||**||Wind||**||Gust|*|*|*\r\n");
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->MenuItem("mnuSoundFiles")->trigger();
    EXPECT_FALSE(form->Frame21->isHidden());
    EXPECT_EQ(form->Frame21->title(), "Networking");
    QTreeWidget* list = form->Frame21->lvNewSounds;
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(1), "Brook");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "Gust");
    EXPECT_EQ(form->Frame21->lblFileCnt->text(), "2");
}

TEST_F(NetworkingPageTest, AnUnreachableServerLeavesThePageUsable) {
    // The first opening has to succeed: its single row is what the failed second opening must
    // leave in place, neither cleared nor doubled.
    server.serve("/Meadowlight/fidlist.txt", "n1||**||Water||**||Brook|*|*|*");
    form->ProcessMenuItem("Networking");
    ASSERT_EQ(form->Frame21->lvNewSounds->topLevelItemCount(), 1);
    testhttp::RefusingPort refusing;
    {
        QSettings ini(folder + "/Meadowlight.conf", QSettings::IniFormat);
        ini.setValue("Meadowlight/UpdateServer", QString::fromStdString(refusing.base()));
    }
    platform::ReloadConfig();
    form->ProcessMenuItem("Networking");
    EXPECT_EQ(form->windowTitle(), "Meadowlight can not connect to Vendomar Server.");
    EXPECT_EQ(form->Frame21->title(), "Networking");
    EXPECT_EQ(form->Frame21->lvNewSounds->topLevelItemCount(), 1);
}

TEST_F(NetworkingPageTest, AClickOnTheFirstOrSecondHeaderOfTheNewEnvironmentsSortsByItsTextEachClickReversing) {
    server.serve("/Meadowlight/fidlist.txt", "");
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->ProcessMenuItem("Networking");
    QTreeWidget* list = form->Frame21->lvNewEnvironments;
    ASSERT_TRUE(list->isVisible());
    // The list names no environment of its own; the test gives it rows under three headers.
    list->clear();
    list->setColumnCount(3);
    list->setHeaderLabels({"Environment", "Author", "Size"});
    list->setHeaderHidden(false);
    // The rows go in unsorted by any column. Environments and authors run in opposite directions,
    // so Anvil, Brook, Cove is also zeno, yara, xeno.
    for (const QStringList& row : {QStringList{"Brook", "yara", "3"}, QStringList{"Anvil", "zeno", "1"},
                                   QStringList{"Cove", "xeno", "2"}})
        list->addTopLevelItem(new QTreeWidgetItem(row));
    const auto column = [list](int c) {
        QStringList texts;
        for (int i = 0; i < list->topLevelItemCount(); ++i) texts << list->topLevelItem(i)->text(c);
        return texts.join(' ');
    };
    QHeaderView* header = list->header();
    // Clicks the middle of the section, away from the edges where a header takes the mouse for
    // resizing. The position is in viewport coordinates, so the click goes to the viewport.
    const auto clickHeader = [header](int section) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                                 header->height() / 2));
    };

    // Each click reverses the order of the list, whichever of the two columns it sorts by.
    clickHeader(0);
    EXPECT_EQ(column(0), "Cove Brook Anvil");
    clickHeader(0);
    EXPECT_EQ(column(0), "Anvil Brook Cove");
    clickHeader(1);
    // The click before left the list ascending, so this one sorts descending by author. With this
    // data the rows stay where they were; the next click turns them round.
    EXPECT_EQ(column(1), "zeno yara xeno");
    clickHeader(1);
    EXPECT_EQ(column(1), "xeno yara zeno");
    // The third column's header does nothing.
    clickHeader(2);
    EXPECT_EQ(column(1), "xeno yara zeno");
    // Sizes 2 3 1 are in neither rising nor falling order, so a sort by the third column would
    // show here.
    EXPECT_EQ(column(2), "2 3 1");
}
