// The time and date rule editor on a real database, driven through its own controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "shipped_folder_fixture.h"
#include "engine/PlayRules.h"
#include "library/frmDate.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"
#include "state/Clock.h"
#include "state/ProgramState.h"
#include "store/database.h"

namespace {

using platform::db::Value;

// Opens the editor on a real sound row under a fixed clock. The window reports back through the
// callbacks in services_, and the fixture records those calls for the tests to check.
class DateRulesTest : public librarytest::ShippedFolderTest {
protected:
    void SetUp() override
    {
        ShippedFolderTest::SetUp();
        // A fatal failure in the base SetUp returns from that function only. Without this test the
        // lines below would go on to use a connection that may not be open.
        if (HasFatalFailure()) return;
        ml::SetClock(&clock_);
        const auto sounds = store::ReadSounds(*ml::oConn, "1");
        for (const auto& s : sounds) {
            // Collects the keys of the sounds that share the first sound's a. The first sound is
            // therefore category_[0], the one being edited, and category_[1] is a neighbour that
            // shows whether a save spread.
            if (s.a == sounds.front().a) category_.push_back(s.pk);
        }
        ASSERT_GE(category_.size(), 2u);
        ml::sCurrentSoundKey = category_[0];
        ml::sCurrentCategory = sounds.front().a;
        // The lambda reads applyAll_ when it is called, so a test can change the answer after
        // SetUp.
        services_.ApplyToAllInCategory = [this] { return applyAll_; };
        services_.RestrictionCleared = [this](bool quietly) { cleared_.push_back(quietly); };
        services_.LoadSoundTable = [this] { ++reloads_; };
    }
    void TearDown() override
    {
        // The clock is a member of the fixture, so the global pointer to it has to be dropped
        // before the fixture is destroyed.
        ml::SetClock(nullptr);
        ShippedFolderTest::TearDown();
    }

    void Set(const std::string& assignment, const std::string& pk)
    {
        // The assignment is pasted into the statement, so the caller must quote text values
        // itself; the key is bound.
        ml::oConn->execute("update [1] set " + assignment + " where pk = ?", {Value(pk)});
    }
    store::SoundRecord Row(const std::string& pk) { return *store::ReadSound(*ml::oConn, "1", pk); }
    static QString Text(ml::frmDate& d, const char* box) { return d.findChild<QLineEdit*>(box)->text(); }
    static QString AmPm(ml::frmDate& d, const char* box) { return d.findChild<QComboBox*>(box)->currentText(); }
    static void Type(ml::frmDate& d, const char* box, const QString& text)
    {
        // Selecting the old text first makes the typed keys replace it instead of adding to it.
        auto* e = d.findChild<QLineEdit*>(box);
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    static void Click(ml::frmDate& d, const char* name)
    {
        QTest::mouseClick(d.findChild<QAbstractButton*>(name), Qt::LeftButton);
    }

    ml::VirtualClock clock_ {QDateTime(QDate(2024, 6, 12), QTime(14, 7, 0))};
    ml::frmDate::Services services_;
    std::vector<std::string> category_;
    bool applyAll_ = false;
    std::vector<bool> cleared_;
    int reloads_ = 0;
};

}  // namespace

TEST_F(DateRulesTest, StoredTimesShowOnTheTwelveHourClock)
{
    struct Case {
        const char* stored;
        const char* hour;
        const char* minute;
        const char* ampm;
    };
    // Covers both ends of the clock: hour 0 is shown as 12 AM, 12 stays 12 PM, and 23 becomes 23 -
    // 12 = 11 PM.
    const Case cases[] = {{"00:15", "12", "15", "AM"}, {"12:00", "12", "00", "PM"}, {"23:45", "11", "45", "PM"},
                          {"09:05", "09", "05", "AM"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The row must be written before the window is built, since the constructor fills the
        // boxes from it.
        Set(std::string("UseTime = 1, StartTime = '") + c.stored + "', endtime = '23:59'", category_[0]);
        ml::frmDate d(services_);
        EXPECT_TRUE(d.findChild<QCheckBox*>("Check1")->isChecked());
        EXPECT_EQ(Text(d, "txtHour1"), c.hour);
        EXPECT_EQ(Text(d, "txtMinute1"), c.minute);
        EXPECT_EQ(AmPm(d, "cboAMPM1"), c.ampm);
        d.reject();
    }
}

TEST_F(DateRulesTest, WithoutATimeRuleBothTimesShowTheTimeOfDay)
{
    Set("UseTime = 0, UseDate = 0", category_[0]);
    ml::frmDate d(services_);
    EXPECT_FALSE(d.findChild<QCheckBox*>("Check1")->isChecked());
    // The fixed clock says 14:07, so the boxes show 14 - 12 = 2, padded to "02", then "07" and PM,
    // and the calendar shows the clock's date.
    for (const char* box : {"txtHour1", "txtHour2"}) EXPECT_EQ(Text(d, box), "02");
    for (const char* box : {"txtMinute1", "txtMinute2"}) EXPECT_EQ(Text(d, box), "07");
    EXPECT_EQ(AmPm(d, "cboAMPM2"), "PM");
    EXPECT_EQ(d.findChild<QCalendarWidget*>("MonthView1")->selectedDate(), QDate(2024, 6, 12));
}

TEST_F(DateRulesTest, ClosingStoresTheTimesOnTheTwentyFourHourClock)
{
    struct Case {
        const char* hour;
        const char* minute;
        int ampm;
        const char* stored;
    };
    // The way back: 12 AM becomes hour 0 and the minute 5 is padded, giving "00:05"; 12 PM stays
    // 12; 7 PM is 7 + 12 = 19. In the third column 0 means AM and 1 means PM.
    const Case cases[] = {{"12", "5", 0, "00:05"}, {"12", "0", 1, "12:00"}, {"7", "30", 1, "19:30"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Set("UseTime = 0", category_[0]);
        ml::frmDate d(services_);
        d.show();
        Click(d, "Check1");
        ASSERT_TRUE(d.findChild<QCheckBox*>("Check1")->isChecked());
        Type(d, "txtHour1", c.hour);
        Type(d, "txtMinute1", c.minute);
        d.findChild<QComboBox*>("cboAMPM1")->setCurrentIndex(c.ampm);
        Click(d, "Command1");
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(Row(category_[0]).StartTime, c.stored);
        EXPECT_EQ(Row(category_[0]).UseTime.value_or(0), 1);
    }
}

TEST_F(DateRulesTest, DatesAreStoredInOneFixedFormThePlayTestReads)
{
    ml::frmDate d(services_);
    d.show();
    Click(d, "Check2");
    d.findChild<QCalendarWidget*>("MonthView1")->setSelectedDate(QDate(2024, 3, 1));
    d.findChild<QCalendarWidget*>("MonthView2")->setSelectedDate(QDate(2024, 11, 30));
    Click(d, "Command1");
    const store::SoundRecord row = Row(category_[0]);
    // Year, month, day with leading zeros does not vary with the regional settings, so
    // ParseShortDate and the window can both read it back.
    EXPECT_EQ(row.StartDate, "2024-03-01");
    EXPECT_EQ(row.EndDate, "2024-11-30");
    EXPECT_EQ(ml::engine::ParseShortDate(QString::fromStdString(row.StartDate)), QDate(2024, 3, 1));
    // The window reads what it stored.
    ml::frmDate again(services_);
    EXPECT_EQ(again.findChild<QCalendarWidget*>("MonthView1")->selectedDate(), QDate(2024, 3, 1));
    EXPECT_EQ(again.findChild<QCalendarWidget*>("MonthView2")->selectedDate(), QDate(2024, 11, 30));
}

TEST_F(DateRulesTest, TheStartAndTheEndTimeAreStoredAndShownBackEachAsTyped)
{
    Set("UseTime = 0", category_[0]);
    {
        ml::frmDate d(services_);
        d.show();
        Click(d, "Check1");
        // Both times use hour 7 but differ in minute and half of day, so a start written to the
        // end's column, or an AM/PM box read for the wrong time, would show.
        Type(d, "txtHour1", "7");
        Type(d, "txtMinute1", "15");
        d.findChild<QComboBox*>("cboAMPM1")->setCurrentIndex(0);
        Type(d, "txtHour2", "7");
        Type(d, "txtMinute2", "30");
        d.findChild<QComboBox*>("cboAMPM2")->setCurrentIndex(1);
        Click(d, "Command1");
    }
    const store::SoundRecord row = Row(category_[0]);
    EXPECT_EQ(row.StartTime, "07:15");
    EXPECT_EQ(row.endtime, "19:30");
    ml::frmDate again(services_);
    EXPECT_EQ(Text(again, "txtHour1"), "07");
    EXPECT_EQ(Text(again, "txtMinute1"), "15");
    EXPECT_EQ(AmPm(again, "cboAMPM1"), "AM");
    EXPECT_EQ(Text(again, "txtHour2"), "07");
    EXPECT_EQ(Text(again, "txtMinute2"), "30");
    EXPECT_EQ(AmPm(again, "cboAMPM2"), "PM");
}

TEST_F(DateRulesTest, TheCategoryScopeOfEachSaveButton)
{
    applyAll_ = true;
    for (const std::string& pk : category_) Set("UseTime = 0, UseDate = 0, StartDate = Null", pk);
    struct Case {
        const char* button;
        bool datesForAll;
    };
    for (const Case& c : {Case {"Command1", false}, Case {"Command2", true}}) {
        SCOPED_TRACE(c.button);
        // Reset on each round: the Command1 round already puts the time rule on the whole
        // category, and that would hide a Command2 that failed to do so.
        for (const std::string& pk : category_) Set("UseTime = 0, UseDate = 0, StartDate = Null", pk);
        ml::frmDate d(services_);
        d.show();
        Click(d, "Check1");
        Click(d, "Check2");
        Click(d, c.button);
        EXPECT_EQ(Row(category_[1]).UseTime.value_or(0), 1);  // the time rule goes to the whole category
        // With the apply-to-all answer being yes, Command1 still keeps the date rule to the edited
        // sound, while Command2 gives it to the neighbour as well.
        EXPECT_EQ(Row(category_[1]).UseDate.value_or(0), c.datesForAll ? 1 : 0);
        EXPECT_EQ(Row(category_[0]).UseDate.value_or(0), 1);
    }
}

TEST_F(DateRulesTest, UntickingBothRulesClearsTheRestrictionAndTabbingOntoCloseSaves)
{
    Set("UseTime = 1, StartTime = '08:00', endtime = '09:00', UseDate = 1, StartDate = '2024-01-01', "
        "EndDate = '2024-12-31'",
        category_[0]);
    ml::frmDate d(services_);
    d.show();
    // Keyboard focus moves only within an active window, and the Tab press below relies on it.
    QApplication::setActiveWindow(&d);
    Click(d, "Check1");
    Click(d, "Check2");
    d.findChild<QAbstractButton*>("Command2")->setFocus();
    QTest::keyClick(&d, Qt::Key_Tab);  // the focus reaches "Close": it saves and closes
    EXPECT_FALSE(d.isVisible());
    const store::SoundRecord row = Row(category_[0]);
    // Falling back to -1 tells Null from 0, so the test demands that a real 0 was stored.
    EXPECT_EQ(row.UseTime.value_or(-1), 0);
    EXPECT_EQ(row.UseDate.value_or(-1), 0);
    ASSERT_FALSE(cleared_.empty());
    EXPECT_TRUE(cleared_.back());
}
