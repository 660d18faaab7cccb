/*
 * Gives each start-up test a fresh program folder and a main window that has not started yet. A
 * test first changes files, settings or rows, then calls Run(), and then reads the outcome from
 * the prompts, the opened addresses, the count of program ends and the ml globals. Much of the
 * state is process-wide, so it is reset both before and after a test. WithDatabase() and
 * SetMaster() work before the start on a connection of their own, while Master() needs the
 * connection in ml::oConn.
 */
#pragma once
// The start-up over a real program folder (the content builder's small folder: environments "1"
// Spring Meadow and "2" Forest Night), with its update server pointed at a closed port on
// 127.0.0.1, per-user settings in the test's folder, scripted message boxes, virtual timers and
// SDL's dummy output.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/frmMain.h"
#include "app/preferences/PreferencesPanel.h"
#include "shell/desktop/Browser.h"
#include "app/startup/MainWindowLoad.h"
#include "app/startup/Startup.h"
#include "app/startup/frmLogo.h"
#include "state/FrameState.h"
#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "state/Registry.h"
#include "shell/ui/MsgBox.h"
#include "content/ContentBuilder.h"
#include "engine/Engine.h"
#include "environments/Scheduler.h"
#include "images/Slideshow.h"
#include "platform/database/Database.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"
#include "platform/settings/UserSettings.h"

namespace startup_test {

// A TCP port on 127.0.0.1 that nothing listens on.
inline int ClosedPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname then reads back. The socket never
    // listens and is closed, so a connection to that number is refused.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    // Returned when bind or getsockname fails.
    int port = 9;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// Sets one key of the program folder's Meadowlight.conf.
inline void SetConfKey(const QString& folder, const QString& key, const QString& value) {
    QFile file(folder + "/Meadowlight.conf");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    file.close();
    bool set = false;
    // The "=" in the match keeps a longer key with the same beginning from being overwritten. Each
    // line that sets the key is replaced.
    for (QString& line : lines)
        if (line.startsWith(key + "=")) {
            line = key + "=" + value;
            set = true;
        }
    // A new key goes in after the first line, which stays on top. Index 1 is valid even for an
    // empty file, since split() returns at least one element.
    if (!set) lines.insert(1, key + "=" + value);
    // Without Truncate, a shorter text would leave the end of the old one in the file. Callers
    // reload the configuration afterwards to see the change.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    file.write(lines.join('\n').toUtf8());
}

// Puts the globals that a start changes back to a known state, so that one test's start does not
// affect the next. A new global that the start-up sets belongs here too.
inline void ResetStartupGlobals() {
    using namespace ml;
    sCurrentPageKey.clear();
    sLayoutPage.clear();
    bRecordLayoutReference = false;
    bSlideshowRunning = false;
    lSlideInterval = 0;
    bChangeImageByTimer = false;
    lSlideCountdown = 0;
    bFullScreen = false;
    bLargeFrameActive = false;
    bStartWithSlideshow = false;
    bNewFilesPending = false;
    bSuppressSelectionPreview = false;
    bStartingUp = false;
    bMainFormLoading = false;
    bStartingLoops = false;
    bCollectionPlaying = false;
    bAppUpdateRunning = false;
    bRecordingLive = false;
    bSplashVisible = false;
    bSplashEscape = false;
    bSettingDriverByCode = false;
    bDoNotAlertNewFiles = false;
    bKeyHeld = false;
    bSamplerStarted = false;
    bFullScreenStepped = false;
    sCurrentEnvKey.clear();
    sCurrentEnvName.clear();
    sCurrentCollectionId.clear();
    sCurrentCollectionName.clear();
    curTotalProcessed = 0;
    // Not zero like the counters: the sequence tests expect Timer12's interval to be the fade rate
    // over 5, for example 1000 / 5 = 200.
    lFadeDivisor = 5;
    engine::ResetDefaultHost();
    engine::ResetEngineTimers();
    engine::SetDeviceFactory(nullptr);
    oChannelBuffers.clear();
    ds.reset();
    DSEnum.reset();
    vSoundMatrix.reset();
}

class StartupTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path();
        opened.clear();
        programEnds = 0;
        // The two overrides come before anything that reads or saves settings; otherwise the
        // registry Save below would write to the user's own settings.
        platform::SetUserSettingsFileForTesting(folder + "/settings.ini");
        platform::SetProgramFolderForTesting(folder);
        platform::ReloadConfig();
        content::BuildOptions options;
        options.full = false;
        ASSERT_NO_THROW(content::BuildProgramFolder(folder.toStdString(), options));
        // Kept in a member because a test that builds the folder again has to write the address
        // into the new configuration.
        server = "http://127.0.0.1:" + QString::number(ClosedPort());
        SetConfKey(folder, "UpdateServer", server);
        platform::ReloadConfig();
        ResetStartupGlobals();
        // The first-run repair has run on this machine, unless a test says otherwise.
        ml::registry::Save(ml::registry::kPicturePathsRebuilt, "X");
        ml::SetBrowserOpenerForTesting([this](const QString& a) { opened.push_back(a); });
        // Reports no other running player, so one already open on this machine does not turn the
        // start away.
        ml::startup::SetInstanceTestForTesting([] { return false; });
        answers = std::make_unique<ml::ui::ScriptedAnswers>();
        // A fixed starting moment makes timed work repeatable. The clock and the scripted answers
        // exist before the form and are released after it.
        clock = std::make_unique<ml::VirtualScheduler>(QDateTime(QDate(2024, 5, 4), QTime(10, 0)));
        form = std::make_unique<ml::frmMain>();
        // Counts the request instead of ending the test process.
        form->SetProgramEnd([this] { ++programEnds; });
    }

    // Undoes SetUp in dependency order: the callbacks first, then the form while its clock and
    // answers still exist, then the connection, the globals and last the folder and settings
    // overrides.
    void TearDown() override {
        ml::startup::SetStatusObserver({});
        ml::startup::SetEndProgram({});
        ml::startup::SetInstanceTestForTesting(nullptr);
        form.reset();
        clock.reset();
        answers.reset();
        ml::SetBrowserOpenerForTesting({});
        ml::oConn.reset();
        ResetStartupGlobals();
        platform::SetProgramFolderForTesting(QString());
        // Reloaded after the folder override is gone, so the configuration no longer comes from
        // the test's folder.
        platform::ReloadConfig();
        platform::SetUserSettingsFileForTesting(QString());
    }

    // Statements on the program folder's database before the start-up opens its own connection.
    void WithDatabase(const std::function<void(platform::db::Connection&)>& f) {
        // This connection closes when the function returns, before the start opens its own.
        auto conn = platform::db::Connection::open((folder + "/main.mdb").toStdString(),
                                                   platform::Config().databasePassword.toStdString());
        f(*conn);
    }
    void SetMaster(const std::string& assignment) {
        // The text goes into the statement unchanged, so callers write SQL literals with their
        // quotes, as in currenttoolbaritem = 'Preferences'.
        WithDatabase([&](platform::db::Connection& c) { c.execute("update master set " + assignment); });
    }
    std::string Master(const char* column) {
        auto rs = ml::Conn().execute(std::string("select ") + column + " as v from master");
        // A Null comes back as "<null>", which keeps it apart from an empty text.
        return rs.field("v").toText("<null>");
    }

    // Calls the sequence directly, without the splash window or LoadMainWindow(), and can be
    // called again on the same form.
    ml::startup::InitResult Run() { return ml::InitForm(*form); }

    // The prompts shown so far.
    std::vector<QString> Prompts() const { return answers->prompts(); }
    bool PromptShown(const QString& start) const {
        for (const QString& p : answers->prompts())
            if (p.startsWith(start)) return true;
        return false;
    }

    QString Path(const QString& relative) const { return folder + "/" + relative; }

    // The panels not hidden, by name.
    std::vector<std::string> ShownPanels() const {
        std::vector<std::pair<std::string, QWidget*>> panels = {
            {"Frame8", form->Frame8},   {"framePreferences", form->framePreferences}, {"Frame19", form->Frame19},
            {"Frame2", form->Frame2},   {"Frame16", form->Frame16},                   {"Frame21", form->Frame21}};
        std::vector<std::string> shown;
        for (auto& [name, w] : panels)
            if (!w->isHidden()) shown.push_back(name);
        return shown;
    }

    // Declared first and so destroyed last: the folder is removed only after the members that may
    // still use it.
    QTemporaryDir dir;
    QString folder;
    QString server;
    std::unique_ptr<ml::ui::ScriptedAnswers> answers;
    std::unique_ptr<ml::VirtualScheduler> clock;
    std::unique_ptr<ml::frmMain> form;
    std::vector<QString> opened;
    // Set to zero in SetUp as well, because some tests call SetUp again on the same object.
    int programEnds = 0;
};

}  // namespace startup_test
