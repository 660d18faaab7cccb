// "Launch program when computer starts" after a start: the box shows whether this user's
// autostart entry exists, whatever the settings row last stored, and showing it changes nothing.
#include <QCheckBox>
#include <QFile>

#include "shell/desktop/LaunchAtLogon.h"
#include "startup_fixture.h"

namespace {

using startup_test::StartupTest;

class LaunchAtLogonStart : public StartupTest {
protected:
    void SetUp() override {
        // The old value is read before anything changes it, so that TearDown can put it back.
        oldXdg = qgetenv("XDG_CONFIG_HOME");
        StartupTest::SetUp();
        // Set after the base SetUp, whose folder it uses; the autostart entry then lies in the
        // test's folder and the user's own is left alone.
        qputenv("XDG_CONFIG_HOME", (folder + "/xdg").toUtf8());
    }
    void TearDown() override {
        StartupTest::TearDown();
        // qgetenv gives a null array for a variable that was not set, so an unset variable is
        // removed again while an empty one is restored as empty.
        if (oldXdg.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldXdg);
    }
    QCheckBox* Check12() const { return form->findChild<QCheckBox*>(QStringLiteral("Check12")); }
    QByteArray EntryText() const {
        QFile f(mod_regapi::StartupEntryPath());
        // A missing entry reads as empty text, so the comparison before and after the start also
        // works for the cases without an entry.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray oldXdg;
};

struct StartCase {
    bool entry;
    int stored;  // master.LaunchOnStart from the last run
};

// GoogleTest finds this function by its name and uses it to print the parameter when a case fails.
void PrintTo(const StartCase& c, std::ostream* os) { *os << "entry " << c.entry << ", stored " << c.stored; }

class LaunchAtLogonEveryStart : public LaunchAtLogonStart, public ::testing::WithParamInterface<StartCase> {};

TEST_P(LaunchAtLogonEveryStart, BoxShowsWhetherTheEntryExists) {
    const StartCase c = GetParam();
    if (c.entry) {
        ASSERT_TRUE(mod_regapi::SetStartupStub(QStringLiteral("/opt/Meadowlight/Meadowlight")));
    } else {
        ASSERT_TRUE(mod_regapi::RemoveStartupStub());
    }
    // Taken after the entry is arranged and before the start, so a difference later can only come
    // from the start.
    const QByteArray before = EntryText();
    SetMaster("LaunchOnStart = " + std::to_string(c.stored));
    ASSERT_EQ(Run(), ml::startup::InitResult::Completed);
    ASSERT_NE(Check12(), nullptr);
    EXPECT_EQ(Check12()->isChecked(), c.entry);
    // Showing it arms, disarms and stores nothing.
    EXPECT_EQ(mod_regapi::StartupStubExists(), c.entry);
    EXPECT_EQ(EntryText(), before);
    EXPECT_EQ(Master("LaunchOnStart"), std::to_string(c.stored));
    EXPECT_FALSE(PromptShown("Please make sure you uncheck this"));
}

// The two cases where entry and stored value disagree show which of them the box follows.
INSTANTIATE_TEST_SUITE_P(EntryAndStoredValue, LaunchAtLogonEveryStart,
                         ::testing::Values(StartCase{true, 1}, StartCase{true, 0}, StartCase{false, 1},
                                           StartCase{false, 0}));

}  // namespace
