// The main of every test program: a QApplication (offscreen under the test script) so that widget
// tests can make windows, then GoogleTest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    // Test programs run side by side: each gets a per-user settings folder of its own, so that no
    // test reads what another one is writing (and none touches the user's own settings).
    QTemporaryDir configHome(QDir::tempPath() + QStringLiteral("/meadowlight-test-config-XXXXXX"));
    if (configHome.isValid()) ::setenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()).constData(), 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
