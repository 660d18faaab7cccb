// The Networking page in the main window: Updates > "Sound and Image Files" opens it and fills its
// list from a real server on 127.0.0.1.

#include <QSettings>
#include <QTest>

#include "app/frame_fixture.h"
#include "platform/http/LocalServer.h"

namespace {

class NetworkingPageTest : public frame_test::FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        {
            QSettings ini(folder + "/Meadowlight.conf", QSettings::IniFormat);
            ini.beginGroup("Meadowlight");
            ini.setValue("UpdateServer", QString::fromStdString(server.base()));
            ini.endGroup();
        }
        platform::ReloadConfig();
        server.serve("/Meadowlight/envlist.txt", "");
    }
    testhttp::LocalServer server;
};

}  // namespace

TEST_F(NetworkingPageTest, TheMenuCommandShowsThePageWithTheOffers) {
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
