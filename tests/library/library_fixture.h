/*
 * Builds a throwaway program folder for each test, points the program's global state at it, and
 * gives the test helpers to fill, drive and read it. SetUp opens the global connection that the
 * SQL helpers use and installs the clock, the random source and the device factory. A test then
 * adds sounds, calls BuildPool where it needs channels, and calls MakePanel before any helper that
 * touches the list. The mouse helpers send real Qt events to the widgets, and Column, Int and
 * Snapshot read the outcome back from the database rather than from the panel.
 */
#pragma once
// The Edit Sounds panel over a real encrypted database with environments "1" and "2", real WAVE
// files in snd/, the real mixer on an offline device, virtual time, a seeded random source and
// scripted message boxes. Every test starts from the program's fresh state and puts it back.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "content/ContentBuilder.h"
#include "controls/Twips.h"
#include "controls/ctlCustomSlider.h"
#include "engine/Engine.h"
#include "environments/EnvironmentCommands.h"
#include "library/Library.h"
#include "platform/database/Database.h"
#include "shell/ui/MsgBox.h"
#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "state/Random.h"
#include "store/schema.h"
#include "support/EngineGlobals.h"

namespace librarytest {

using platform::db::Value;

// One row and the wave file that belongs to it. The pk names the file too, and frequency goes only
// into the row: the file is written at 44,100 Hz whatever it says.
struct Sound {
    std::string pk;
    std::string category = "Birds";
    std::string title{};
    Value c = 500;
    Value d = 80;
    Value e = 50;
    Value g = 0;
    Value h = 0;
    Value i = 0;
    Value frequency = 44100;
    Value loaded = 1;
    Value imageLink{};
    Value note{};
    Value location{};
    Value randomVolume = 0;
    Value randomProbability = 0;
    Value randomPan = 0;
    Value randomFrequency = 0;
    double toneHz = 0;  // a sine of this pitch, else a constant level
    // The sample value of a constant file, or the peak of the sine.
    float level = 0.5f;
    double seconds = 1.0;
};

// These flags outlive a test, so they are cleared both before and after each one; a flag left set
// would change how the next test's panel reacts.
inline void ResetLibraryGlobals() {
    mltest::ResetEngineGlobals();
    ml::bSoundListKeyDown = false;
    ml::bRandomShiftSetByCode = false;
    ml::bSuppressSelectionPreview = false;
    ml::bNeverPlaySetByCode = false;
    ml::bApplyAllSetByCode = false;
    ml::bKeyHeld = false;
    ml::bStartingUp = false;
    ml::bResettingEnvironment = false;
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ResetLibraryGlobals();
        time = std::make_unique<ml::VirtualScheduler>(QDateTime(QDate(2024, 6, 12), QTime(12, 0, 0)));
        // Only the address of the member is handed over, so TearDown has to put null back before
        // the fixture goes.
        ml::SetRandomSource(&random);
        QDir(dir.path()).mkpath("snd");
        const std::string db = dir.path().toStdString() + "/main.mdb";
        {
            // The creating connection closes at the end of this block, before the file is opened
            // again below.
            auto c = platform::db::Connection::create(db, "test-password");
            store::CreateFixedTables(*c);
        }
        ml::oConn = platform::db::Connection::open(db, "test-password");
        Exec("insert into master (defaultEnvironment, totalprocessed, DoNotPlay) values ('1', 0, 0)");
        AddEnvironment("1", "Garden");
        AddEnvironment("2", "Shore");
        ml::sCurrentEnvKey = "1";
        ml::sCurrentEnvName = "Garden";
        // 0.05 s of silence, 2,205 frames, under the name BuildPool passes on; the snd folder must
        // exist by now.
        WriteSound("buffer.msf", 0.0, 0.0f, 0.05);
        ml::DX8Sound::SetSoundFolder(dir.path().toStdString() + "/snd");
        // Whatever device is asked for, the engine gets an offline one at the rate WriteSound
        // uses.
        ml::engine::SetDeviceFactory([](const platform::sound::DeviceList&, int) {
            platform::sound::DeviceOptions o;
            o.outputRate = 44100;
            return platform::sound::Device::createOffline(o);
        });
        ml::lCanPlayColor = 0x00000000;
        ml::lLoopPlayingColor = 0x0000FF00;
        ml::lNeverPlayColor = 0x000000FF;
        answers = std::make_unique<ml::ui::ScriptedAnswers>();
    }

    // The panel goes first, while the connection, the clock and the globals it works with still
    // exist; the connection and the clock are let go after the globals are reset.
    void TearDown() override {
        panel.reset();
        answers.reset();
        ResetLibraryGlobals();
        ml::oConn.reset();
        ml::SetRandomSource(nullptr);
        time.reset();
    }

    void AddEnvironment(const std::string& key, const std::string& name) {
        store::CreateEnvironmentTable(*ml::oConn, key);
        // Column a takes the name and b the key, so the values are bound in the reverse order of
        // the parameters.
        Exec("insert into e (a, b, RandomRate, PopulationDensity, MaxChannels, FadeRate, FadeLoopedSounds, "
             "RandomPanRate, applyallVolume, applyallPan, applyallProbability, applyallFrequency) values "
             "(?, ?, 2000, 2000, 25, 1000, 0, 15, 0, 0, 0, 0)",
             {name, key});
    }

    // The row goes into each of `envs`; the file is written once.
    void AddSound(const Sound& s, const std::vector<std::string>& envs = {"1", "2"}) {
        // A table name cannot be a bound parameter, so it is joined into the text. The values must
        // keep the order of the question marks; f, Private, UseTime and UseDate are fixed at 0,
        // and an empty title is stored as the pk.
        for (const std::string& env : envs)
            Exec("insert into [" + env +
                     "] (pk, a, b, c, d, e, f, g, h, i, Frequency, Loaded, Private, UseTime, UseDate, ImageLink, note, "
                     "location, ApplyRandomVolume, ApplyRandomProbability, ApplyRandomPan, ApplyRandomFrequency) "
                     "values (?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, 0, 0, 0, ?, ?, ?, ?, ?, ?, ?)",
                 {s.pk, s.category, s.title.empty() ? s.pk : s.title, s.c, s.d, s.e, s.g, s.h, s.i, s.frequency,
                  s.loaded, s.imageLink, s.note, s.location, s.randomVolume, s.randomProbability, s.randomPan,
                  s.randomFrequency});
        WriteSound(s.pk + ".msf", s.toneHz, s.level, s.seconds);
    }

    // Writes interleaved stereo with both channels alike. A tone is moved to the nearest whole
    // number of periods: 440.4 Hz for 0.5 s is 220.2 periods, rounded to 220, so the file holds
    // 440 Hz. Less than half a period rounds to 0 and gives silence.
    void WriteSound(const std::string& file, double toneHz, float level, double seconds) {
        const int rate = 44100;
        const auto frames = static_cast<std::size_t>(seconds * rate);
        std::vector<float> samples(frames * 2, level);
        if (toneHz > 0) {
            // Whole periods, so that a loop of the file joins without a step.
            const double periods = std::round(toneHz * seconds);
            for (std::size_t f = 0; f < frames; ++f) {
                const float v = level * static_cast<float>(std::sin(2 * M_PI * periods * f / frames));
                samples[2 * f] = samples[2 * f + 1] = v;
            }
        }
        // A failure here leaves only this helper; the caller carries on.
        ASSERT_TRUE(content::WriteWave(dir.path().toStdString() + "/snd/" + file, rate, 2, samples));
    }

    // Relies on the silent file, the sound folder and the device factory from SetUp. If the sound
    // setup fails, the helper stops before the next channel is set to 1.
    void BuildPool(int n) {
        ml::lChannelCount = n;
        ml::engine::ResizeFadeArrays(n);
        ml::engine::SetupDX8Sound(n, "buffer.msf");
        ASSERT_TRUE(ml::bDirectSoundReady);
        ml::lNextChannel = 1;
    }

    void MakePanel() {
        // The panel has no parent, so this pointer is its only owner.
        panel = std::make_unique<ml::library::EditSoundsPanel>(nullptr, ml::engine::Host());
        panel->show();
        QApplication::processEvents();
    }

    void Exec(const std::string& sql, const std::vector<Value>& params = {}) { ml::oConn->execute(sql, params); }

    // The alias v lets one field name serve for whichever column is asked for. A missing row gives
    // an empty Value.
    Value Column(const std::string& pk, const std::string& column, const std::string& env = "1") {
        auto rs = ml::oConn->execute("select " + column + " as v from [" + env + "] where pk = ?", {pk});
        if (rs.eof()) return Value();
        return rs.field("v");
    }
    std::int64_t Int(const std::string& pk, const std::string& column, const std::string& env = "1") {
        // The fallback of -999 keeps a missing row from passing for a stored 0.
        return Column(pk, column, env).toInt(-999);
    }

    // Every stored value of the environment's table, as text, for before/after comparisons.
    std::vector<std::string> Snapshot(const std::string& env = "1") {
        std::vector<std::string> out;
        // Sorting by pk lets two snapshots be compared entry by entry. The values 1, null and
        // empty text become "1|<null>||", so null and empty stay distinct.
        for (auto rs = ml::oConn->execute("select * from [" + env + "] order by pk"); !rs.eof(); rs.moveNext()) {
            std::string row;
            for (std::size_t f = 0; f < rs.fieldCount(); ++f) row += rs.field(f).toText("<null>") + "|";
            out.push_back(row);
        }
        return out;
    }

    QTreeWidgetItem* Row(int index) { return panel->ListView2->topLevelItem(index); }
    int RowOf(const std::string& pk) {
        // Matches the key in the row's tag, as titles may repeat. The index holds only until the
        // list is refilled or sorted.
        for (int i = 0; i < panel->ListView2->topLevelItemCount(); ++i)
            if (ml::Mod_LView1::TagText(Row(i)).toStdString() == pk) return i;
        return -1;
    }
    // A mouse click on the row of the sound.
    void ClickSound(const std::string& pk) {
        const int r = RowOf(pk);
        ASSERT_GE(r, 0) << pk;
        QTreeWidget* list = panel->ListView2;
        // The row is scrolled into view first, since its rectangle is relative to the viewport and
        // a click outside that would miss it.
        list->scrollToItem(Row(r));
        const QRect rect = list->visualItemRect(Row(r));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }
    // A press on the slider's track at `fraction` of its length (a user's click there).
    static void ClickTrack(ml::ctlCustomSlider* s, double fraction) {
        // On a slider 200 pixels wide, 0.5 presses at x = 100. Keep the fraction below 1, as 1
        // lands just past the right edge.
        const QPoint at(static_cast<int>(s->width() * fraction), s->height() / 2);
        QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, at);
    }
    // A drag of the slider's thumb by `dxPixels`.
    static void DragThumb(ml::ctlCustomSlider* s, int dxPixels) {
        // The thumb's geometry is in twips and mouse events are in pixels; the press lands on the
        // thumb's centre.
        const QPoint from(ml::TwipsToPixels(s->thumbLeft() + s->thumbWidth() / 2),
                          ml::TwipsToPixels(s->thumbTop() + s->thumbHeight() / 2));
        const QPoint to = from + QPoint(dxPixels, 0);
        QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, from);
        // Four steps in whole pixels, the last at the full distance: a drag of 10 moves to 2, 5, 7
        // and 10.
        for (int k = 1; k <= 4; ++k) {
            // No button changes during a move, but the left one is reported as held, which is what
            // makes it a drag.
            QMouseEvent move(QEvent::MouseMove, from + QPoint(dxPixels * k / 4, 0),
                             s->mapToGlobal(from + QPoint(dxPixels * k / 4, 0)), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(s, &move);
        }
        QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, to);
    }

    ml::engine::EngineHost& host() { return ml::engine::Host(); }

    // Declared first and so destroyed last: the folder is removed after the other members are
    // gone.
    QTemporaryDir dir;
    std::unique_ptr<ml::VirtualScheduler> time;
    ml::SeededRandom random{4242};
    std::unique_ptr<ml::ui::ScriptedAnswers> answers;
    std::unique_ptr<ml::library::EditSoundsPanel> panel;
};

}  // namespace librarytest
