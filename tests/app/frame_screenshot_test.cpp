// Pictures of the main window on each page, checked for what they show: the toolbar's icons and
// the page's panel drawn, the other panels not on it. The pictures are also saved for looking at
// the layout when MEADOWLIGHT_SCREENSHOT_DIR names a folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QToolBar>

#include "frame_fixture.h"
#include "own_namespace.h"

namespace {

using frame_test::FrameTest;

void Settle() {
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
}

TEST_F(FrameTest, ScreenshotsOfEveryPageShowThePage) {
    const QString out = qEnvironmentVariable("MEADOWLIGHT_SCREENSHOT_DIR");
    SetMaster("useslideshow = 0");
    ml::sCurrentEnvKey = "1";
    ml::sCurrentEnvName = "Forest Morning";
    form->setWindowTitle("Current Environment: Forest Morning");
    form->show();
    Settle();
    struct Page {
        std::string key;
        QString name;
        std::string panel;
    };
    const std::vector<Page> pages = {
        {"Edit Environment", "edit-sounds", "Frame8"}, {"Preferences", "preferences", "framePreferences"},
        {"Networking", "networking", "Frame21"},       {"Scenery", "scenery", "Frame19"},
        {"Manage Images", "image-manager", "Frame2"},  {"Manage Environments", "browser", "Frame16"}};
    for (const Page& page : pages) {
        SCOPED_TRACE(page.key);
        if (page.key == "Manage Environments")
            form->DispatchToolbarButton("envman");
        else
            form->ProcessMenuItem(page.key);
        Settle();
        const QImage shot = form->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(ShownPanels(), std::vector<std::string>{page.panel});
        const QRect toolbar(form->Toolbar1->mapTo(form.get(), QPoint(0, 0)), form->Toolbar1->size());
        EXPECT_GE(app_test::DistinctColours(shot, toolbar), 16);
        for (auto& [name, w] : Panels()) {
            if (name != page.panel) continue;
            const QRect area(w->mapTo(form.get(), QPoint(0, 0)), w->size());
            EXPECT_GE(area.width(), 300);
            EXPECT_GE(area.height(), 200);
            // The panel's frame, captions and controls are drawn: not one plain area.
            EXPECT_GE(app_test::DistinctColours(shot, area), 3);
            EXPECT_LT(app_test::LargestColourShare(shot, area), 0.995);
        }
        if (!out.isEmpty()) {
            EXPECT_TRUE(shot.save(out + "/frame-" + page.name + ".png"));
        }
    }
}

}  // namespace
