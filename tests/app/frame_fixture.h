/*
 * Gives each test a fresh temporary program folder, an open database in ml::oConn and a new main
 * window. SetUp opens the database and resets the shared variables before it constructs the
 * window, and TearDown destroys the window first, while both are still there. Tests drive form and
 * read the outcome from the settings row, from the panels that are not hidden, or from opened and
 * programEnds, which record calls that would otherwise reach the browser or end the program.
 */
#pragma once
// A main window over a real program folder: the content builder's small folder when it can be
// built, else a database with the fixed tables and one settings row.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QtTest/QTest>

#include <memory>
#include <string>

#include "controls/Twips.h"
#include "app/frmMain.h"
#include "images/CubeSettings.h"
#include "images/frmCubeIt.h"
#include "shell/desktop/Browser.h"
#include "state/ProgramState.h"
#include "state/Registry.h"
#include "shell/ui/MsgBox.h"
#include "content/ContentBuilder.h"
#include "engine/EngineState.h"
#include "engine/EngineTimers.h"
#include "platform/database/Database.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"
#include "store/schema.h"

namespace frame_test {

// These variables belong to the program and not to the window, so they outlive a test, and a value
// left behind would steer the next one. SetUp and TearDown both call this.
inline void ResetFrameGlobals() {
    ml::sCurrentPageKey.clear();
    ml::sLayoutPage.clear();
    ml::bRecordLayoutReference = false;
    ml::bSlideshowRunning = false;
    ml::lSlideInterval = 0;
    ml::bChangeImageByTimer = false;
    ml::lSlideCountdown = 0;
    ml::bFullScreen = false;
    ml::bLargeFrameActive = false;
    ml::bStartingUp = false;
    ml::bMainFormLoading = false;
    ml::bCollectionPlaying = false;
    ml::bAppUpdateRunning = false;
    ml::bRecordingLive = false;
    ml::sCurrentEnvKey.clear();
    ml::sCurrentEnvName.clear();
    ml::curTotalProcessed = 0;
    ml::engine::ResetEngineTimers();
    ml::bWatchCube = false;
}

// While it lives, leaves the cube view with Escape as soon as the view draws its frames (the
// toolbar's picture button runs the view until then).
class CubeLeaver {
public:
    CubeLeaver() {
        timer.setInterval(5);
        // The toolbar call does not return while the view runs, so the key has to come from a
        // timer served by the event loop. The timer is also the context object, which ends the
        // connection together with this object.
        QObject::connect(&timer, &QTimer::timeout, &timer, [] {
            ml::images::frmCubeIt* cube = ml::images::frmCubeIt::Loaded();
            if (cube && cube->model.running) QTest::keyClick(cube, Qt::Key_Escape);
        });
        timer.start();
    }

private:
    QTimer timer;
};

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path();
        platform::SetProgramFolderForTesting(folder);
        platform::ReloadConfig();
        bool built = false;
        // built is set last, so a failure to build the folder and a failure to open its database
        // both lead to the fallback below.
        try {
            content::BuildOptions options;
            options.full = false;
            content::BuildProgramFolder(folder.toStdString(), options);
            // The folder has been filled since the first reload, and the password used below comes
            // from the configuration.
            platform::ReloadConfig();
            ml::oConn = platform::db::Connection::open((folder + "/main.mdb").toStdString(),
                                                       platform::Config().databasePassword.toStdString());
            built = true;
        } catch (...) {
            ml::oConn.reset();
        }
        if (!built) {
            // A half-built file may be left from the failed attempt, and the fallback has to start
            // from an empty database.
            QDir(folder).remove("main.mdb");
            ml::oConn = platform::db::Connection::create((folder + "/main.mdb").toStdString(),
                                                         platform::Config().databasePassword.toStdString());
            store::CreateFixedTables(*ml::oConn);
            ml::oConn->execute("insert into master (currenttoolbaritem, defaultEnvironment, totalprocessed) "
                               "values ('Scenery', '1', 0)");
        }
        ResetFrameGlobals();
        // The callback holds this, so TearDown replaces it with an empty one before the fixture
        // goes away.
        ml::SetBrowserOpenerForTesting([this](const QString& a) { opened.push_back(a); });
        form = std::make_unique<ml::frmMain>();
        form->SetProgramEnd([this] { ++programEnds; });
    }

    void TearDown() override {
        form.reset();
        ml::SetBrowserOpenerForTesting({});
        ml::oConn.reset();
        ResetFrameGlobals();
        platform::SetProgramFolderForTesting(QString());
        platform::ReloadConfig();
    }

    // A text column of the settings row ("" for Null).
    std::string Master(const char* column) {
        // The column name is pasted into the statement, and the alias v lets the value be read
        // under one fixed name.
        auto rs = ml::Conn().execute(std::string("select ") + column + " as v from master");
        return rs.field("v").toText("");
    }
    // Master returns "" for Null and for an empty text alike; this tells the two apart.
    bool MasterIsNull(const char* column) {
        auto rs = ml::Conn().execute(std::string("select ") + column + " as v from master");
        return rs.field("v").isNull();
    }
    // Takes one or more assignments, such as "useslideshow = 1, usetimer = 1". There is no where
    // clause, as the table is used with a single row.
    void SetMaster(const std::string& assignment) { ml::Conn().execute("update master set " + assignment); }

    // The panels, for "which one shows".
    std::vector<std::pair<std::string, QWidget*>> Panels() const {
        return {{"Frame8", form->Frame8},       {"framePreferences", form->framePreferences},
                {"Frame19", form->Frame19},     {"Frame2", form->Frame2},
                {"Frame16", form->Frame16},     {"Frame21", form->Frame21}};
    }
    // The panels not hidden, by name.
    std::vector<std::string> ShownPanels() const {
        // Asks isHidden and not isVisible, because a child of a window that was never shown is not
        // visible even when its page is the chosen one.
        std::vector<std::string> shown;
        for (auto& [name, w] : Panels())
            if (!w->isHidden()) shown.push_back(name);
        return shown;
    }

    static int Px(double twips) { return ml::TwipsToPixels(twips); }

    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<ml::frmMain> form;
    std::vector<QString> opened;
    int programEnds = 0;
};

}  // namespace frame_test
