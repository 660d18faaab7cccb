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
    QTimer guard1;
    guard1.setSingleShot(true);
    QObject::connect(&guard1, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        prompt = box->text();
        onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint) ||
                !splash.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    guard1.start(200);
    QTimer guard2;
    guard2.setSingleShot(true);
    QObject::connect(&guard2, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->reject();
    });
    guard2.start(3000);
    EXPECT_EQ(ml::startup::LoadMainWindow(*form), ml::startup::LoadResult::AnotherInstance);
    EXPECT_EQ(prompt, "Only one instance of Meadowlight will run properly with this configuration.");
    EXPECT_TRUE(onTop);
}

}  // namespace
