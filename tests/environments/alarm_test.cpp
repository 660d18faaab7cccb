// The alarm and hourly-chime editor: what each control stores, and what the window shows again
// when it is opened, on a real small program folder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>

#include <memory>
#include <string>

#include "state/ProgramState.h"
#include "engine/Engine.h"
#include "environments/EnvFixture.h"
#include "environments/frmAlarm.h"
#include "store/database.h"

namespace {

using envtest::EnvTest;
using envtest::Value;
using namespace ml;
using namespace ml::environments;

class AlarmEditorTest : public EnvTest {
protected:
    std::unique_ptr<frmAlarm> Open() {
        auto w = std::make_unique<frmAlarm>();
        w->LoadAlarmSettings();
        return w;
    }
    std::string Master(const std::string& column) { return Scalar("select " + column + " from master").toText("<null>"); }
    std::string Chime(int h) { return Scalar("select H" + std::to_string(h) + " from hourlychimes").toText("<null>"); }
    int HalfDay(QComboBox* box, const char* text) { return box->findText(QString::fromLatin1(text)); }
    // The first chime sound (not "(Unassigned)") of a box.
    std::string FirstSoundKey(QComboBox* box) { return box->itemData(1).toString().toStdString(); }
};

TEST_F(AlarmEditorTest, OpeningStoresNothing) {
    Exec("update master set alarmwake = '19:05', alarmsleep = '00:30', usealarm = 0, alarmenvironment = '2'");
    auto w = Open();
    EXPECT_EQ(Master("alarmwake"), "19:05");
    EXPECT_EQ(Master("alarmsleep"), "00:30");
    EXPECT_EQ(Master("alarmenvironment"), "2");
    EXPECT_EQ(w->Combo5->currentData().toString(), QStringLiteral("2"));
    EXPECT_EQ(w->Text1->text(), QStringLiteral("7"));
    EXPECT_EQ(w->Text2->text(), QStringLiteral("5"));
    EXPECT_EQ(w->Combo2->currentText(), QStringLiteral("PM"));
    // 00:30 is half past twelve at night; a minute below the bar's range still shows.
    EXPECT_EQ(w->Text4->text(), QStringLiteral("12"));
    EXPECT_EQ(w->Combo4->currentText(), QStringLiteral("AM"));
    EXPECT_FALSE(w->bLoading);
}

TEST_F(AlarmEditorTest, WakeHourWrapsPastTwelveToOnePmAndBelowOneToTwelve) {
    Exec("update master set alarmwake = '11:20'");
    auto w = Open();
    ASSERT_EQ(w->Text1->text(), QStringLiteral("11"));
    w->VScroll1->setValue(12);
    EXPECT_EQ(Master("alarmwake"), "00:20");  // 12 AM
    w->VScroll1->setValue(13);
    EXPECT_EQ(w->Text1->text(), QStringLiteral("1"));
    EXPECT_EQ(w->VScroll1->value(), 1);
    EXPECT_EQ(w->Combo2->currentText(), QStringLiteral("PM"));
    EXPECT_EQ(Master("alarmwake"), "13:20");
    w->VScroll1->setValue(0);
    EXPECT_EQ(w->Text1->text(), QStringLiteral("12"));
    EXPECT_EQ(w->Combo2->currentText(), QStringLiteral("PM"));  // unchanged
    EXPECT_EQ(Master("alarmwake"), "12:20");                    // 12 PM
}

TEST_F(AlarmEditorTest, HalfDayChoiceStoresTheHourOnTheTwentyFourHourClockAndShowsAgain) {
    Exec("update master set alarmwake = '07:05'");
    {
        auto w = Open();
        w->Combo2->setCurrentIndex(HalfDay(w->Combo2, "PM"));
        EXPECT_EQ(Master("alarmwake"), "19:05");
        w->Combo2->setCurrentIndex(HalfDay(w->Combo2, "AM"));
        EXPECT_EQ(Master("alarmwake"), "07:05");
        w->Combo2->setCurrentIndex(HalfDay(w->Combo2, "PM"));
    }
    auto again = Open();
    EXPECT_EQ(again->Text1->text(), QStringLiteral("7"));
    EXPECT_EQ(again->Text2->text(), QStringLiteral("5"));
    EXPECT_EQ(again->Combo2->currentText(), QStringLiteral("PM"));
}

TEST_F(AlarmEditorTest, TwelveOClockShowsAgainAsItWasSet) {
    for (bool pm : {false, true}) {
        SCOPED_TRACE(pm ? "PM" : "AM");
        const std::string stored = frmAlarm::TimeText(12, 45, pm);
        Exec("update master set alarmwake = ?", {stored});
        auto w = Open();
        EXPECT_EQ(w->Text1->text(), QStringLiteral("12"));
        EXPECT_EQ(w->Combo2->currentText(), pm ? QStringLiteral("PM") : QStringLiteral("AM"));
    }
}

TEST_F(AlarmEditorTest, SwitchMinuteAndSleepControlsStoreTheirValues) {
    Exec("update master set alarmwake = '06:10', alarmsleep = '22:15', usealarm = 0");
    auto w = Open();
    w->Check1->setChecked(true);
    EXPECT_EQ(Master("usealarm"), "1");
    w->Check1->setChecked(false);
    EXPECT_EQ(Master("usealarm"), "0");
    w->VScroll4->setValue(42);
    EXPECT_EQ(Master("alarmwake"), "06:42");
    w->VScroll6->setValue(3);
    EXPECT_EQ(Master("alarmsleep"), "22:03");
    w->Combo4->setCurrentIndex(HalfDay(w->Combo4, "AM"));
    EXPECT_EQ(Master("alarmsleep"), "10:03");
    const int other = w->Combo5->findData(QStringLiteral("2"));
    ASSERT_GE(other, 0);
    w->Combo5->setCurrentIndex(other == 0 ? 1 : other);
    EXPECT_EQ(Master("alarmenvironment"), w->Combo5->currentData().toString().toStdString());
}

TEST_F(AlarmEditorTest, ChimeOnThePmDialIsStoredInTheAfternoonColumnAndShowsAgain) {
    auto w = Open();
    ASSERT_EQ(w->Combo1->currentText(), QStringLiteral("PM"));
    QComboBox* three = w->Combo3[2];  // 3 o'clock
    ASSERT_GT(three->count(), 1);
    EXPECT_EQ(three->itemText(0), QStringLiteral("(Unassigned)"));
    const std::string key = FirstSoundKey(three);
    three->setCurrentIndex(1);
    EXPECT_EQ(Chime(14), key);
    EXPECT_EQ(Chime(2), "");

    w->Combo1->setCurrentIndex(HalfDay(w->Combo1, "AM"));
    EXPECT_EQ(three->currentIndex(), 0);
    w->Combo1->setCurrentIndex(HalfDay(w->Combo1, "PM"));
    EXPECT_EQ(three->currentIndex(), 1);
    EXPECT_EQ(Chime(14), key);  // showing stores nothing

    three->setCurrentIndex(0);
    EXPECT_EQ(Chime(14), "");
    EXPECT_FALSE(bPlayWhileMuted);
}

TEST_F(AlarmEditorTest, ChimeItemsLeaveOutLoopsAndAnUnknownStoredKeyStaysUnassigned) {
    Exec("update hourlychimes set H0 = 'no-such-sound'");
    const std::string loop = Scalar("select pk from [1] where a = 'Sound Loops'").toText("");
    ASSERT_FALSE(loop.empty());
    Exec("update hourlychimes set H1 = ?", {loop});
    auto w = Open();
    w->Combo1->setCurrentIndex(HalfDay(w->Combo1, "AM"));
    EXPECT_EQ(w->Combo3[0]->currentIndex(), 0);
    EXPECT_EQ(w->Combo3[1]->currentIndex(), 0);
    EXPECT_EQ(w->Combo3[0]->findData(QString::fromStdString(loop)), -1);
    EXPECT_EQ(w->Combo3[0]->count(), 1 + Scalar("select count(*) from [1] where a <> 'Sound Loops' and "
                                                "a <> 'Brainwaves'").toInt(0));
    EXPECT_EQ(Chime(0), "no-such-sound");
}

TEST_F(AlarmEditorTest, OpensWithoutADatabaseAndStoresNothing) {
    oConn.reset();
    frmAlarm w;
    EXPECT_NO_THROW(w.LoadAlarmSettings());
    EXPECT_FALSE(w.bLoading);
    EXPECT_NO_THROW(w.Check1->setChecked(true));
    EXPECT_NO_THROW(w.Combo1->setCurrentIndex(1));
}

}  // namespace
