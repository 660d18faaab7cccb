/*
 * Gives each test a panel that can write settings, start-up entries and database rows without
 * touching the user's own. SetUp redirects the settings paths into a temporary folder, opens a
 * built database or falls back to a hand-made one, resets the shared globals and installs the
 * offline sound device and the scripted answers. A test then calls MakePanel itself, so it can
 * first prepare rows or engine handlers that the panel will meet. Master, Env and Exec go through
 * the same global connection that SetUp fills, so a test reads back what the handlers stored.
 * TearDown drops the panel before the host and connection, then restores the environment.
 */
#pragma once
// The Preferences panel over a real program folder (the content builder's small folder, else the
// fixed tables with one settings row and one environment), on the engine's headless host, with
// the per-user settings and the autostart folder in the test's own folder and scripted message
// boxes.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "app/preferences/PreferencesPanel.h"
#include "state/ProgramState.h"
#include "shell/ui/MsgBox.h"
#include "content/ContentBuilder.h"
#include "engine/Engine.h"
#include "platform/database/Database.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"
#include "platform/settings/UserSettings.h"
#include "platform/sound/DirectSound.h"
#include "store/schema.h"

namespace preferences_test {

// Runs both before and after a test, because these globals and the default host outlive the
// fixture object. It also clears the device factory, so SetUp has to install its own factory after
// this call.
inline void ResetPanelGlobals() {
    using namespace ml;
    bMainFormLoading = false;
    bStartingUp = false;
    bSlidersSetByCode = false;
    bFadeSliderSetByCode = false;
    bSettingDriverByCode = false;
    bLoadingSelectedSound = false;
    bUpdatingPlayCounters = false;
    bStartingLoops = false;
    bDoNotAlertNewFiles = false;
    // The fade timer tests count on this divisor: a fade of 1000 gives an interval of 200.
    lFadeDivisor = 5;
    engine::ResetDefaultHost();
    engine::ResetEngineTimers();
    engine::SetDeviceFactory(nullptr);
}

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path();
        oldXdg = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", (folder + "/xdg").toUtf8());
        platform::SetUserSettingsFileForTesting(folder + "/settings.ini");
        platform::SetProgramFolderForTesting(folder);
        platform::ReloadConfig();
        try {
            content::BuildOptions options;
            options.full = false;
            content::BuildProgramFolder(folder.toStdString(), options);
            // The configuration is read again because the build may have changed the folder, and
            // the next line takes the database password from it.
            platform::ReloadConfig();
            ml::oConn = platform::db::Connection::open((folder + "/main.mdb").toStdString(),
                                                       platform::Config().databasePassword.toStdString());
        } catch (...) {
            // Any failure to build or open ends here as an empty connection, which is the signal
            // for the fallback below.
            ml::oConn.reset();
        }
        if (!ml::oConn) {
            // A failed build can leave a main.mdb behind; it is removed so that the new database
            // starts from no file.
            QDir(folder).remove("main.mdb");
            ml::oConn = platform::db::Connection::create((folder + "/main.mdb").toStdString(), "test-password");
            store::CreateFixedTables(*ml::oConn);
            ml::oConn->execute("insert into master (defaultEnvironment, totalprocessed, autoupdate, checkintegrity, "
                               "donotalertnewfiles, DoNotPlay, LaunchOnStart) values ('1', 0, 0, 0, 0, 0, 0)");
            store::CreateEnvironmentTable(*ml::oConn, "1");
            ml::oConn->execute("insert into e (a, b, RandomRate, PopulationDensity, MaxChannels, FadeRate, "
                               "FadeLoopedSounds, RandomPanRate) values ('Garden', '1', 2000, 2000, 25, 1000, 0, 15)");
        }
        ResetPanelGlobals();
        // The lowest key becomes the current environment, which works for both databases; in the
        // fallback the only row has key '1'.
        auto rs = ml::Conn().execute("select min(b) as k from e");
        ml::sCurrentEnvKey = rs.field("k").toText("1");
        ml::sCurrentEnvName = "Test";
        // Channel pools on an offline device: nothing reaches a sound card.
        ml::engine::SetDeviceFactory([](const platform::sound::DeviceList&, int) {
            platform::sound::DeviceOptions o;
            o.outputRate = 44100;
            return platform::sound::Device::createOffline(o);
        });
        answers = std::make_unique<ml::ui::ScriptedAnswers>();
    }

    void TearDown() override {
        // The panel goes first, while the host it is bound to and the database its handlers use
        // still exist.
        panel.reset();
        answers.reset();
        ResetPanelGlobals();
        ml::oConn.reset();
        platform::SetProgramFolderForTesting(QString());
        platform::SetUserSettingsFileForTesting(QString());
        platform::ReloadConfig();
        // A null array means the variable was not set, while an empty one means it was set to
        // nothing, so the two cases are restored differently.
        if (oldXdg.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldXdg);
    }

    void MakePanel() { panel = std::make_unique<ml::preferences::PreferencesPanel>(nullptr, ml::engine::Host()); }

    // The column name is pasted into the SQL, so pass only literal names. There is no where
    // clause: the settings table is expected to hold one row.
    platform::db::Value Master(const std::string& column) {
        auto rs = ml::Conn().execute("select " + column + " as v from master");
        return rs.field("v");
    }
    // Reads the row of sCurrentEnvKey at the time of the call, so changing that key changes which
    // environment is checked.
    platform::db::Value Env(const std::string& column) {
        auto rs = ml::Conn().execute("select " + column + " as v from e where b = ?", {ml::sCurrentEnvKey});
        return rs.field("v");
    }
    void Exec(const std::string& sql, const std::vector<platform::db::Value>& params = {}) {
        ml::Conn().execute(sql, params);
    }
    // Gives null when no check box has that object name, and needs MakePanel to have run.
    QCheckBox* Box(const char* name) { return panel->findChild<QCheckBox*>(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    QString folder;
    QByteArray oldXdg;
    std::unique_ptr<ml::ui::ScriptedAnswers> answers;
    std::unique_ptr<ml::preferences::PreferencesPanel> panel;
};

}  // namespace preferences_test
