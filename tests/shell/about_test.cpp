/*
 * Checks the about box in two ways: built directly, to read its labels and window flags, and
 * opened modally, to prove that Ok closes it and it can be opened again.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "shell/about/About.h"
#include "tests/shell/ShellTestSupport.h"
#include "version.h"

namespace {

using ml::frmAbout1;

TEST(AboutBox, ShowsTheVersionOfThisBuildAsPlainNumbers) {
    frmAbout1 box;
    EXPECT_EQ(box.findChild<QLabel*>(QStringLiteral("Label3"))->text(), QStringLiteral(MEADOWLIGHT_VERSION_TEXT));
    EXPECT_EQ(frmAbout1::VersionText(1, 8, 14), QStringLiteral("1.8.14"));
    EXPECT_EQ(box.findChild<QLabel*>(QStringLiteral("Label1"))->text(), QStringLiteral("Version"));
    EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
}

TEST(AboutBox, OkClosesItAndItOpensAgainAnyNumberOfTimes) {
    for (int i = 0; i < 3; ++i) {
        QString version;
        // Open blocks until the box closes, so the click is queued beforehand and runs inside the
        // box's own event loop. It waits up to three seconds for the box to become the active
        // modal window.
        QTimer::singleShot(0, [&version] {
            mltest::WaitUntil([] { return qobject_cast<frmAbout1*>(QApplication::activeModalWidget()) != nullptr; }, 3000);
            auto* box = qobject_cast<frmAbout1*>(QApplication::activeModalWidget());
            if (!box) return;
            version = box->findChild<QLabel*>(QStringLiteral("Label3"))->text();
            box->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
        });
        frmAbout1::Open();  // returns once Ok closed it
        EXPECT_EQ(version, QStringLiteral(MEADOWLIGHT_VERSION_TEXT));
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
