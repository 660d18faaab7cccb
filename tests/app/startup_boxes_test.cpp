// Message boxes shown while the always-on-top splash is up come above it, so that the start never
// looks frozen behind a question the user cannot see.
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/startup/MainWindowLoad.h"
#include "startup_fixture.h"

namespace {

using startup_test::StartupTest;

TEST_F(StartupTest, ABoxShownWhileTheSplashIsUpStaysAboveIt) {
    ml::frmLogo splash;
    splash.show();
    ASSERT_TRUE(splash.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    ml::startup::SetInstanceTestForTesting([] { return true; });
    answers.reset();  // the user answers this box
    QString prompt;
    bool onTop = false;
    QTimer::singleShot(200, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        prompt = box->text();
        onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint) ||
                !splash.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    QTimer::singleShot(3000, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->reject();
    });
    EXPECT_EQ(ml::startup::LoadMainWindow(*form), ml::startup::LoadResult::AnotherInstance);
    EXPECT_EQ(prompt, "Only one instance of Meadowlight will run properly with this configuration.");
    EXPECT_TRUE(onTop);
}

}  // namespace
