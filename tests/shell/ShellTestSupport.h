#pragma once
// Helpers of the shell tests: a program folder and a settings file of their own per test.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <ostream>

#include "platform/settings/ProgramFolder.h"
#include "platform/settings/UserSettings.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace mltest {

class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        platform::SetProgramFolderForTesting(home.path());
        platform::SetUserSettingsFileForTesting(settings.filePath(QStringLiteral("settings.ini")));
    }
    void TearDown() override {
        platform::SetProgramFolderForTesting(QString());
        platform::SetUserSettingsFileForTesting(QString());
    }
    QString programPath(const QString& relative) const { return home.filePath(relative); }

    QTemporaryDir home;
    QTemporaryDir settings;
};

// Pumps events until pred holds or ms pass; returns pred().
template <typename Pred>
bool WaitUntil(Pred pred, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return pred();
}

}  // namespace mltest
