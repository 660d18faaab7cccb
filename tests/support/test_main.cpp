// The main of every test program: a QApplication (offscreen under the test script) so that widget
// tests can make windows, then GoogleTest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    // Test programs run side by side: each gets a per-user settings folder of its own, so that no
    // test reads what another one is writing (and none touches the user's own settings).
    QTemporaryDir configHome(QDir::tempPath() + QStringLiteral("/meadowlight-test-config-XXXXXX"));
    if (configHome.isValid()) ::setenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()).constData(), 1);
#if defined(__SANITIZE_ADDRESS__)
    // Mesa's software OpenGL driver (the cube view's tests draw with it) is unloaded when the
    // display closes at exit, and LeakSanitizer then reports what it kept without naming it.
    // Kept loaded, the driver frees its own state and nothing of it is reported.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
#endif
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
