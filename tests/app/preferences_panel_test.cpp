// The Preferences panel: the option boxes and their columns, the suppression flags, the device
// list, the channel count, the binding of the widgets to the engine's models, and the failures.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "controls/ctlCustomSlider.h"
#include "app/preferences/UpDownControl.h"
#include "shell/desktop/LaunchAtLogon.h"
#include "state/Registry.h"
#include "preferences_fixture.h"

namespace {

using ml::ctlCustomSlider;
using preferences_test::PreferencesTest;

// ---- Option boxes -----------------------------------------------------------------------------

TEST_F(PreferencesTest, EachOptionBoxWritesItsColumnOfTheSettingsRow) {
    MakePanel();
    struct Case {
        const char* box;
        const char* column;
    };
    const Case cases[] = {{"Check16", "autoupdate"},
                          {"Check17", "checkintegrity"},
                          {"Check19", "donotalertnewfiles"},
                          {"Check11", "DoNotPlay"},
                          {"Check12", "LaunchOnStart"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        QCheckBox* box = Box(c.box);
        ASSERT_NE(box, nullptr);
        // Each box goes on and then off, so the column must follow in both directions; a stored 1
        // alone could have been there before. The -1 fallback matches neither expected value.
        box->setChecked(true);
        EXPECT_EQ(Master(c.column).toInt(-1), 1);
        box->setChecked(false);
        EXPECT_EQ(Master(c.column).toInt(-1), 0);
    }
}

TEST_F(PreferencesTest, NewFilesAlertBoxKeepsTheProgramWideFlagInStep) {
    MakePanel();
    Box("Check19")->setChecked(true);
    EXPECT_TRUE(ml::bDoNotAlertNewFiles);
    Box("Check19")->setChecked(false);
    EXPECT_FALSE(ml::bDoNotAlertNewFiles);
}

TEST_F(PreferencesTest, TipsBoxStoresTheUserSettingAsTrueOrFalse) {
    MakePanel();
    // The box starts checked, so the test unchecks it first: checking it again would change
    // nothing and raise no signal.
    EXPECT_TRUE(Box("Check18")->isChecked());  // design state
    Box("Check18")->setChecked(false);
    EXPECT_EQ(ml::registry::Read(ml::registry::kTipsAtStart), "False");
    Box("Check18")->setChecked(true);
    EXPECT_EQ(ml::registry::Read(ml::registry::kTipsAtStart), "True");
}

TEST_F(PreferencesTest, LaunchAtStartBoxArmsAndDisarmsAndWarnsOnlyOutsideLoadingAndPlayCounting) {
    struct Case {
        bool loading;
        bool counting;
        bool warned;
    };
    // The three rows are the plain case and each flag alone. Only the warning depends on the
    // flags; the start-up entry is written in all three.
    const Case cases[] = {{false, false, true}, {true, false, false}, {false, true, false}};
    MakePanel();
    // Replaces the lookup of the running program, so the entry does not name the test binary. The
    // path contains a space, as an installed path may.
    panel->executablePath = [] { return QStringLiteral("/opt/Meadow light/Meadowlight"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "loading " << c.loading << " counting " << c.counting);
        // Prompts add up in the scripted answers, so they are cleared before each click to count
        // only what that click showed.
        answers->clear();
        ml::bMainFormLoading = c.loading;
        ml::bUpdatingPlayCounters = c.counting;
        Box("Check12")->setChecked(true);
        EXPECT_TRUE(mod_regapi::StartupStubExists());
        const auto prompts = answers->prompts();
        if (c.warned) {
            ASSERT_EQ(prompts.size(), 1u);
            EXPECT_EQ(prompts[0], "Please make sure you uncheck this before uninstalling this application");
        } else {
            EXPECT_TRUE(prompts.empty());
        }
        answers->clear();
        Box("Check12")->setChecked(false);
        EXPECT_FALSE(mod_regapi::StartupStubExists());
        // Unchecking removes the entry without a message, whatever the flags are.
        EXPECT_TRUE(answers->prompts().empty());
    }
}

TEST_F(PreferencesTest, LaunchAtStartThatCannotBeArmedIsToldAndTheBoxClearsAgain) {
    // A file where the autostart folder should be: the entry cannot be written.
    QDir().mkpath(folder + "/xdg");
    // SetUp points XDG_CONFIG_HOME at this xdg folder. A plain file named autostart keeps a
    // directory of that name from being created there.
    QFile blocker(folder + "/xdg/autostart");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    MakePanel();
    Box("Check12")->setChecked(true);
    const auto prompts = answers->prompts();
    // One prompt only: the failure message appears and the uninstall warning does not, since
    // nothing was armed.
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_TRUE(prompts[0].startsWith("Meadowlight could not be set to start when the computer starts."));
    EXPECT_FALSE(Box("Check12")->isChecked());
    // Clearing the box must also leave 0 in the column, or the settings row would claim a start-up
    // entry that does not exist.
    EXPECT_EQ(Master("LaunchOnStart").toInt(-1), 0);
}

// ---- Failures of the option handlers --------------------------------------------------------

TEST_F(PreferencesTest, ReportedOptionFailuresShowTheErrorAndIgnoredOnesPassSilently) {
    MakePanel();
    // The table goes after the panel is built, so the failure hits the option handlers and not the
    // construction.
    Exec("drop table master");
    struct Case {
        const char* box;
        bool reported;
        // The handler is also called directly, past the widget's signal. That shows where an error
        // is dealt with: a reported handler throws and the click path turns it into a message box,
        // while the ignored one swallows the error itself.
        void (ml::preferences::PreferencesPanel::*handler)();
    };
    const Case cases[] = {{"Check16", true, &ml::preferences::PreferencesPanel::ToggleAutoUpdate},
                          {"Check17", true, &ml::preferences::PreferencesPanel::ToggleValidateOnStart},
                          {"Check19", true, &ml::preferences::PreferencesPanel::ToggleNewFilesAlert},
                          {"Check11", false, &ml::preferences::PreferencesPanel::ToggleDoNotPlayOnSelect}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        answers->clear();
        Box(c.box)->setChecked(true);
        // The box keeps the user's new state; the program goes on.
        EXPECT_TRUE(Box(c.box)->isChecked());
        const auto& shown = answers->shown();
        if (c.reported) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_TRUE(shown[0].prompt.contains("master", Qt::CaseInsensitive)) << shown[0].prompt.toStdString();
            // The style is a set of bits, so it is masked before the comparison and other button
            // or icon bits do not matter.
            EXPECT_EQ(shown[0].style & ml::vbCritical, ml::vbCritical);
            EXPECT_THROW((panel.get()->*c.handler)(), platform::db::DbError);
        } else {
            EXPECT_TRUE(shown.empty());
            EXPECT_NO_THROW((panel.get()->*c.handler)());
        }
    }
}

// ---- Device list -------------------------------------------------------------------------------

class DeviceListTest : public PreferencesTest {
protected:
    // The base SetUp must come first, since the panel needs its host and the update needs its
    // connection. The stored device and the selected index both start at "Speakers", so a later
    // difference comes from the test.
    void SetUp() override {
        PreferencesTest::SetUp();
        MakePanel();
        Exec("update master set defaultdriver = 'Speakers'");
        // Stands in for the start-up that follows a device change. It refills and reselects the
        // list while the change is still being handled, which is where a handler without a guard
        // would call itself again.
        panel->onDeviceChanged = [this] {
            ++runs;
            // Sampled inside the callback because the list is enabled again by the time the test
            // can look.
            enabledDuringRun = panel->Combo4->isEnabled();
            // As the start-up does: the list again, and the stored device selected by code.
            panel->SetDeviceList(devices);
            auto rs = ml::Conn().execute("select defaultdriver as d from master");
            const QString stored = QString::fromStdString(rs.field("d").toText(""));
            int index = 0;
            // The stored text has no outer spaces, so each entry is trimmed before the comparison:
            // " Headphones 'USB' " matches at index 1. With no match the index stays 0.
            for (int i = 0; i < devices.size(); ++i)
                if (devices[i].trimmed() == stored) index = i;
            panel->SelectDeviceByCode(index);
            // Runs last, after the reselection, so a test can act as a user who changes the list
            // before the start-up has returned.
            if (nested) nested();
        };
        panel->onFatalError = [this](const QString& e) { fatal.push_back(e); };
        panel->SetDeviceList(devices);
        panel->SelectDeviceByCode(0);
    }
    std::string StoredDevice() { return Master("defaultdriver").toText("<null>"); }

    // The second entry has outer spaces to show the trimming, and quotes that would break an SQL
    // text built by joining strings.
    QStringList devices{"Speakers", " Headphones 'USB' ", "HDMI Output"};
    int runs = 0;
    bool enabledDuringRun = true;
    std::function<void()> nested;
    std::vector<QString> fatal;
};

TEST_F(DeviceListTest, TheListIsNotEditable) { EXPECT_FALSE(panel->Combo4->isEditable()); }

TEST_F(DeviceListTest, SelectingByCodeStoresNothingAndStartsNothingButMovesTheEnginesDevice) {
    panel->SelectDeviceByCode(2);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(StoredDevice(), "Speakers");
    // The engine's index moves even though nothing is stored, so code that selects a device still
    // has to keep the two in step.
    EXPECT_EQ(ml::engine::Host().Combo4ListIndex, 2);
    // Filling the list runs no handler either.
    panel->SetDeviceList(devices);
    EXPECT_EQ(runs, 0);
}

TEST_F(DeviceListTest, UsersChoiceStoresTheTrimmedTextAndRunsTheStartUpOnce) {
    // A direct setCurrentIndex counts as the user's choice; code that must not trigger the handler
    // uses SelectDeviceByCode instead.
    panel->Combo4->setCurrentIndex(1);
    EXPECT_EQ(StoredDevice(), "Headphones 'USB'");
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(enabledDuringRun);
    EXPECT_TRUE(panel->Combo4->isEnabled());
    // The start-up found the stored device again.
    EXPECT_EQ(panel->Combo4->currentIndex(), 1);
    EXPECT_EQ(ml::engine::Host().Combo4ListIndex, 1);
    EXPECT_TRUE(answers->shown().empty());
}

TEST_F(DeviceListTest, AChangeWhileTheStartUpRunsDoesNotStartItAgain) {
    // The second choice arrives while the first is being handled. It neither starts another run
    // nor replaces the stored name, so the database keeps entry 1 and not entry 2.
    nested = [this] { panel->Combo4->setCurrentIndex(2); };
    panel->Combo4->setCurrentIndex(1);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(StoredDevice(), "Headphones 'USB'");
}

TEST_F(DeviceListTest, DeviceChangeWhoseStartUpFailsIsReportedAndHandedToTheFrame) {
    // Replaces the callback from SetUp, so the run counter and the reselection are not in play
    // here.
    panel->onDeviceChanged = [] { throw std::runtime_error("The database file is damaged."); };
    panel->Combo4->setCurrentIndex(2);
    ASSERT_EQ(answers->prompts().size(), 1u);
    EXPECT_EQ(answers->prompts()[0], "The database file is damaged.");
    ASSERT_EQ(fatal.size(), 1u);
    EXPECT_EQ(fatal[0], "The database file is damaged.");
    // The list must be enabled again on the error path too, or the user could not pick another
    // device.
    EXPECT_TRUE(panel->Combo4->isEnabled());
}

TEST_F(DeviceListTest, DeviceThatCannotBeStoredIsReportedAndTheStartUpDoesNotRun) {
    Exec("drop table master");
    panel->Combo4->setCurrentIndex(2);
    // Storing comes before the start-up, so a failed write stops the sequence there. It is
    // reported but not fatal, unlike a failed start-up.
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(answers->prompts().size(), 1u);
    EXPECT_TRUE(fatal.empty());
}

// ---- Sliders and boxes bound to the engine ---------------------------------------------------------

// Each slider: a user's move and an engine's write both reach the other side, and the engine's
// handler runs exactly once for each.
TEST_F(PreferencesTest, SlidersFollowTheEngineBothWaysAndRunItsHandlerOnce) {
    ml::engine::EngineHost& h = ml::engine::Host();
    struct Case {
        const char* name;
        ml::engine::CustomSlider* model;
        int userValue;
        int engineValue;
        const char* column;
    };
    // The user and engine values differ in each row, so every write is a real change and the
    // column shows which side wrote last.
    const Case cases[] = {{"Slider4", &h.Slider4, 3000, 500, "PopulationDensity"},
                          {"HScrollBarFade", &h.HScrollBarFade, 4000, 1200, "FadeRate"},
                          {"HScrollbar1", &h.HScrollbar1, 7000, 600, "RandomRate"},
                          {"ctlCustomSlider2", &h.ctlCustomSlider2, 7, 12, "RandomPanRate"}};
    int counts[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        // The engine's handler is wrapped before MakePanel, so the counter sits on the engine's
        // side of whatever the panel attaches. The index is captured by value because the loop
        // variable is gone when the handler runs.
        auto engineHandler = cases[i].model->changed;
        cases[i].model->changed = [&counts, i, engineHandler] {
            ++counts[i];
            engineHandler();
        };
    }
    MakePanel();
    for (int i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        auto* w = panel->findChild<ctlCustomSlider*>(c.name);
        ASSERT_NE(w, nullptr);
        // Drops runs counted before this point, including any from building the panel.
        counts[i] = 0;
        w->setValue(c.userValue);  // raises Changed as the user's move does
        EXPECT_EQ(c.model->value, c.userValue);
        EXPECT_EQ(counts[i], 1);
        EXPECT_EQ(Env(c.column).toInt(-1), c.userValue);

        c.model->SetValue(c.engineValue);
        EXPECT_EQ(w->Value(), c.engineValue);
        // The total is 2: one for the user's move and one for this write. If the widget's update
        // were sent back to the model as a new change, it would be 3.
        EXPECT_EQ(counts[i], 2);
        EXPECT_EQ(Env(c.column).toInt(-1), c.engineValue);
    }
}

TEST_F(PreferencesTest, FlagsSetByCodeKeepTheSlidersFromStoring) {
    MakePanel();
    const auto rate = Env("RandomRate").toInt(-1);
    const auto pan = Env("RandomPanRate").toInt(-1);
    const auto fade = Env("FadeRate").toInt(-1);
    // An arbitrary interval set beforehand; if it is still 1234 after the moves, the slider
    // handler did not touch the timer.
    ml::engine::Timer8().SetInterval(1234);
    ml::bSlidersSetByCode = true;
    // Picks a value other than the stored one, so an unwanted write could not go unnoticed by
    // storing the same number.
    panel->HScrollbar1->setValue(rate == 9000 ? 9001 : 9000);
    panel->ctlCustomSlider2->setValue(pan == 4 ? 5 : 4);
    EXPECT_EQ(Env("RandomRate").toInt(-1), rate);
    EXPECT_EQ(Env("RandomPanRate").toInt(-1), pan);
    EXPECT_EQ(ml::engine::Timer8().Interval(), 1234);
    ml::bSlidersSetByCode = false;

    // The fade slider sets the fade timer always (nearest whole millisecond) and stores only
    // when not set by code.
    ml::bFadeSliderSetByCode = true;
    panel->HScrollBarFade->setValue(1002);
    // With the divisor 5, 1002 / 5 = 200.4 gives 200 and 1003 / 5 = 200.6 gives 201. Cutting off
    // the fraction would give 200 for both.
    EXPECT_EQ(ml::engine::Timer12().Interval(), 200);
    panel->HScrollBarFade->setValue(1003);
    EXPECT_EQ(ml::engine::Timer12().Interval(), 201);
    EXPECT_EQ(Env("FadeRate").toInt(-1), fade);
    ml::bFadeSliderSetByCode = false;
    // The slider already stands at 1003, so this relies on setValue raising its change even for an
    // equal value. Only the flag differs from the call before.
    panel->HScrollBarFade->setValue(1003);
    EXPECT_EQ(Env("FadeRate").toInt(-1), 1003);
}

TEST_F(PreferencesTest, PressOnASlidersTrackClearsTheSetByCodeFlagAndStores) {
    MakePanel();
    // Starts with the flag set, as code would leave it. The press must clear it before the change
    // is handled, or the new value would not be stored.
    ml::bSlidersSetByCode = true;
    panel->HScrollbar1->JumpThumbToClick(5000, 100);
    EXPECT_FALSE(ml::bSlidersSetByCode);
    // The resulting position depends on the slider's geometry, so the model, column and timer are
    // compared with the widget's own value and not with fixed numbers.
    EXPECT_EQ(ml::engine::Host().HScrollbar1.value, panel->HScrollbar1->Value());
    EXPECT_EQ(Env("RandomRate").toInt(-1), panel->HScrollbar1->Value());
    EXPECT_EQ(ml::engine::Timer8().Interval(), panel->HScrollbar1->Value());
}

TEST_F(PreferencesTest, FadeBoxStoresItsStateAndShowsTheEnginesWrites) {
    MakePanel();
    panel->Check15->setChecked(true);
    EXPECT_EQ(ml::engine::Host().Check15.value, 1);
    EXPECT_EQ(Env("FadeLoopedSounds").toInt(-1), 1);
    // A write through the model also runs the engine's handler, which is why the column changes
    // along with the box.
    ml::engine::Host().Check15.SetValue(0);
    EXPECT_FALSE(panel->Check15->isChecked());
    EXPECT_EQ(Env("FadeLoopedSounds").toInt(-1), 0);
    // A greyed state written by code shows greyed.
    ml::engine::Host().Check15.SetValue(2);
    EXPECT_EQ(panel->Check15->checkState(), Qt::PartiallyChecked);
}

TEST_F(PreferencesTest, ActivationShowsTheEnvironmentsSettingsInTheWidgets) {
    // The row is changed before the load, and the panel is built before it too, so the values can
    // reach the widgets only through the bound models.
    Exec("update e set PopulationDensity = 900, FadeLoopedSounds = 1, RandomPanRate = 5, RandomRate = 4500, "
         "MaxChannels = 40 where b = ?",
         {ml::sCurrentEnvKey});
    MakePanel();
    ml::engine::LoadEnvironment();
    EXPECT_EQ(panel->Slider4->Value(), 900);
    EXPECT_TRUE(panel->Check15->isChecked());
    EXPECT_EQ(panel->ctlCustomSlider2->Value(), 5);
    EXPECT_EQ(panel->HScrollbar1->Value(), 4500);
    EXPECT_EQ(panel->VScroll2->value(), 40);
    EXPECT_EQ(panel->txtMaximumChannels->text(), "40");
    EXPECT_EQ(ml::engine::Timer8().Interval(), 4500);
}

TEST_F(PreferencesTest, MuteAllAndPandomaniaBoxesCarryTheirModels) {
    MakePanel();
    panel->Check13->setChecked(true);
    EXPECT_EQ(ml::engine::Host().Check13.value, 1);
    panel->Check7->setChecked(true);
    EXPECT_EQ(ml::engine::Host().Check7.value, 1);
    ml::engine::Host().Check7.SetValue(0);
    EXPECT_FALSE(panel->Check7->isChecked());
}

// ---- Channel count ------------------------------------------------------------------------------------

TEST_F(PreferencesTest, UpDownChangesOnlyTheLockedCountUntilApply) {
    Exec("update e set MaxChannels = 25 where b = ?", {ml::sCurrentEnvKey});
    MakePanel();
    // Set by hand because no environment is loaded here; the check below needs a known count to
    // show that stepping leaves it alone.
    ml::lChannelCount = 25;
    panel->VScroll2->setValue(25);
    panel->VScroll2->stepUp();
    EXPECT_EQ(panel->txtMaximumChannels->text(), "26");
    EXPECT_TRUE(panel->txtMaximumChannels->isReadOnly());
    // Stepping moves only the displayed number. The column and the live channel count stay at 25
    // until Command20 is clicked.
    EXPECT_EQ(Env("MaxChannels").toInt(-1), 25);
    EXPECT_EQ(ml::lChannelCount, 25);
    // Range: the smallest count with a rotation channel, up to 9999.
    panel->VScroll2->setValue(0);
    EXPECT_EQ(panel->VScroll2->value(), ml::preferences::kMinChannelCount);
    // 20000 is above the range and is held at 9999, just as 0 was raised to the minimum.
    panel->VScroll2->setValue(20000);
    EXPECT_EQ(panel->txtMaximumChannels->text(), "9999");
}

TEST_F(PreferencesTest, ApplyStoresTheCountRebuildsThePoolAndSetsTheMetersMaximum) {
    // Points the sound folder into the test's own directory before the click, because applying
    // rebuilds the channel pool.
    ml::DX8Sound::SetSoundFolder((folder + "/snd").toStdString());
    MakePanel();
    panel->Command20->show();
    panel->VScroll2->setValue(12);
    panel->Command20->click();
    // One click must bring the column, the live count and the meter's maximum to the same 12;
    // otherwise the meter would be scaled for a different pool.
    EXPECT_EQ(Env("MaxChannels").toInt(-1), 12);
    EXPECT_EQ(ml::lChannelCount, 12);
    EXPECT_EQ(panel->ProgressBar1->maximum(), 12);
    EXPECT_EQ(ml::engine::Host().caption, "Preferences");
}

TEST_F(PreferencesTest, ApplyWhileTheMainWindowLoadsDoesNothing) {
    Exec("update e set MaxChannels = 25 where b = ?", {ml::sCurrentEnvKey});
    MakePanel();
    // Set after the panel is built, so only the click is affected. The new count of 12 stays in
    // the control and the column keeps 25.
    ml::bMainFormLoading = true;
    panel->VScroll2->setValue(12);
    panel->Command20->click();
    EXPECT_EQ(Env("MaxChannels").toInt(-1), 25);
}

TEST_F(PreferencesTest, MeterAndCountersShowWhatTheEngineWrote) {
    MakePanel();
    ml::engine::EngineHost& h = ml::engine::Host();
    // These are plain field writes that run no handler, unlike SetValue, so the widgets show them
    // only after RefreshFromHost.
    h.ProgressBar1.max = 30;
    h.ProgressBar1.value = 7;
    h.Label23 = "12";
    h.Label33 = "3456";
    panel->RefreshFromHost();
    EXPECT_EQ(panel->ProgressBar1->maximum(), 30);
    EXPECT_EQ(panel->ProgressBar1->value(), 7);
    EXPECT_EQ(panel->Label23->text(), "12");
    EXPECT_EQ(panel->Label33->text(), "3456");
}

TEST_F(PreferencesTest, DestroyingThePanelGivesTheEngineItsHandlersBack) {
    MakePanel();
    panel.reset();
    ml::engine::Host().HScrollbar1.SetValue(8000);  // no widget left to update: must not crash
    // The stored 8000 shows that the engine's own handler is in place again; merely clearing the
    // panel's handler would avoid the crash but store nothing.
    EXPECT_EQ(Env("RandomRate").toInt(-1), 8000);
}

}  // namespace
