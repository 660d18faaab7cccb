// The alarm and hourly-chime editor: what each control stores, and what the window shows again
// when it is opened, on a real small program folder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWindow>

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

// Drives the alarm and chime window through its own controls and compares what they show with what
// the database holds. A test writes times, switches or chime keys first, then opens the window
// through the fixture, moves controls and reads the row back. Alarm times are stored as 24-hour
// "HH:MM" text while the window shows a twelve-hour clock, so much of the work here is conversion
// at noon and midnight. Chimes live in numbered hour columns and are shown twelve at a time. The
// last test stands outside the fixture and asks the X server itself how two native windows are
// linked.
class AlarmEditorTest : public EnvTest {
protected:
    // Loading is a separate step after construction, so a test must write its rows before calling
    // this. The caller owns the window, and as a local in the test body it is gone before the
    // fixture is torn down.
    std::unique_ptr<frmAlarm> Open() {
        auto w = std::make_unique<frmAlarm>();
        w->LoadAlarmSettings();
        return w;
    }
    // The column name is pasted into the statement, so pass only fixed identifiers. The fallback
    // "<null>" keeps a null apart from an empty text in a failed comparison.
    std::string Master(const std::string& column) { return Scalar("select " + column + " from master").toText("<null>"); }
    // Columns count from zero: the box for clock hour n on the PM dial belongs to column n - 1 +
    // 12, so 3 PM is H14 and 3 AM is H2.
    std::string Chime(int h) { return Scalar("select H" + std::to_string(h) + " from hourlychimes").toText("<null>"); }
    // Searching by text frees the tests from the order of the two items. A missing text gives -1,
    // which would clear the box's choice instead of changing it.
    int HalfDay(QComboBox* box, const char* text) { return box->findText(QString::fromLatin1(text)); }
    // The first chime sound (not "(Unassigned)") of a box.
    std::string FirstSoundKey(QComboBox* box) { return box->itemData(1).toString().toStdString(); }
};

TEST_F(AlarmEditorTest, OpeningStoresNothing) {
    // Both times are awkward to show: 19:05 must be split into 7, 5 and PM, with no leading zero
    // on the minute, and 00:30 has hour zero, which a twelve-hour clock shows as 12 AM.
    Exec("update master set alarmwake = '19:05', alarmsleep = '00:30', usealarm = 0, alarmenvironment = '2'");
    auto w = Open();
    // Filling the controls changes their values just as a user would, so these reads catch a load
    // that writes its own half-filled state back.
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
    // Going from 11 to 12 leaves the half of the day at AM, so the hour stored is 00 and not 12.
    w->VScroll1->setValue(12);
    EXPECT_EQ(Master("alarmwake"), "00:20");  // 12 AM
    // 13 lies one past the clock. The bar is put back to 1 and AM turns into PM, which gives 1 +
    // 12 = 13 in the stored text.
    w->VScroll1->setValue(13);
    EXPECT_EQ(w->Text1->text(), QStringLiteral("1"));
    EXPECT_EQ(w->VScroll1->value(), 1);
    EXPECT_EQ(w->Combo2->currentText(), QStringLiteral("PM"));
    EXPECT_EQ(Master("alarmwake"), "13:20");
    // Downwards the wrap is not symmetrical: 0 becomes 12 but PM stays, so 13:20 turns into 12:20
    // rather than into a morning time.
    w->VScroll1->setValue(0);
    EXPECT_EQ(w->Text1->text(), QStringLiteral("12"));
    EXPECT_EQ(w->Combo2->currentText(), QStringLiteral("PM"));  // unchanged
    EXPECT_EQ(Master("alarmwake"), "12:20");                    // 12 PM
}

TEST_F(AlarmEditorTest, HalfDayChoiceStoresTheHourOnTheTwentyFourHourClockAndShowsAgain) {
    Exec("update master set alarmwake = '07:05'");
    {
        auto w = Open();
        // PM adds twelve to the stored hour, 7 + 12 = 19, and AM takes it off again; the minute
        // must come through both changes untouched.
        w->Combo2->setCurrentIndex(HalfDay(w->Combo2, "PM"));
        EXPECT_EQ(Master("alarmwake"), "19:05");
        w->Combo2->setCurrentIndex(HalfDay(w->Combo2, "AM"));
        EXPECT_EQ(Master("alarmwake"), "07:05");
        w->Combo2->setCurrentIndex(HalfDay(w->Combo2, "PM"));
    }
    // The first window has been destroyed by the end of its block, so what this one shows can only
    // come from the stored 19:05.
    auto again = Open();
    EXPECT_EQ(again->Text1->text(), QStringLiteral("7"));
    EXPECT_EQ(again->Text2->text(), QStringLiteral("5"));
    EXPECT_EQ(again->Combo2->currentText(), QStringLiteral("PM"));
}

TEST_F(AlarmEditorTest, TwelveOClockShowsAgainAsItWasSet) {
    for (bool pm : {false, true}) {
        SCOPED_TRACE(pm ? "PM" : "AM");
        // The stored text comes from the window's own formatter, so this checks the round trip:
        // whatever is written for 12:45 in either half must be read back as 12 with the same half.
        // Hour 12 is the one where simply adding twelve for PM would go wrong.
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
    // Each bar replaces only its own part of the text: 06:10 becomes 06:42 with the hour kept.
    w->VScroll4->setValue(42);
    EXPECT_EQ(Master("alarmwake"), "06:42");
    w->VScroll6->setValue(3);
    EXPECT_EQ(Master("alarmsleep"), "22:03");
    // The minute is already 03 from the step before, so AM takes 22:03 to 10:03.
    w->Combo4->setCurrentIndex(HalfDay(w->Combo4, "AM"));
    EXPECT_EQ(Master("alarmsleep"), "10:03");
    const int other = w->Combo5->findData(QStringLiteral("2"));
    ASSERT_GE(other, 0);
    // A combo box signals only when its index really changes. Should key "2" sit at index 0, the
    // item at 1 is chosen instead; the expected key is read from the box, so either choice can be
    // checked.
    w->Combo5->setCurrentIndex(other == 0 ? 1 : other);
    EXPECT_EQ(Master("alarmenvironment"), w->Combo5->currentData().toString().toStdString());
}

TEST_F(AlarmEditorTest, ChimeOnThePmDialIsStoredInTheAfternoonColumnAndShowsAgain) {
    auto w = Open();
    // The checks below count on the dial opening at PM; with AM the same choice would go to H2.
    ASSERT_EQ(w->Combo1->currentText(), QStringLiteral("PM"));
    // The boxes are indexed by clock hour minus one.
    QComboBox* three = w->Combo3[2];  // 3 o'clock
    ASSERT_GT(three->count(), 1);
    EXPECT_EQ(three->itemText(0), QStringLiteral("(Unassigned)"));
    const std::string key = FirstSoundKey(three);
    three->setCurrentIndex(1);
    EXPECT_EQ(Chime(14), key);
    // The morning column for the same box position must stay empty, which shows that the dial's
    // half is part of the address.
    EXPECT_EQ(Chime(2), "");

    // Turning the dial shows the other twelve columns in the same boxes. H2 is empty, so the 3
    // o'clock box falls back to "(Unassigned)" and finds its sound again when PM returns.
    w->Combo1->setCurrentIndex(HalfDay(w->Combo1, "AM"));
    EXPECT_EQ(three->currentIndex(), 0);
    w->Combo1->setCurrentIndex(HalfDay(w->Combo1, "PM"));
    EXPECT_EQ(three->currentIndex(), 1);
    EXPECT_EQ(Chime(14), key);  // showing stores nothing

    // Choosing "(Unassigned)" stores an empty text, not a null.
    three->setCurrentIndex(0);
    EXPECT_EQ(Chime(14), "");
    EXPECT_FALSE(bPlayWhileMuted);
}

TEST_F(AlarmEditorTest, ChimeItemsLeaveOutLoopsAndAnUnknownStoredKeyStaysUnassigned) {
    Exec("update hourlychimes set H0 = 'no-such-sound'");
    const std::string loop = Scalar("select pk from [1] where a = 'Sound Loops'").toText("");
    ASSERT_FALSE(loop.empty());
    // This key does exist in the sound table, but its category is left out of the lists. The box
    // can't find it and must treat it like the unknown key in H0.
    Exec("update hourlychimes set H1 = ?", {loop});
    auto w = Open();
    w->Combo1->setCurrentIndex(HalfDay(w->Combo1, "AM"));
    EXPECT_EQ(w->Combo3[0]->currentIndex(), 0);
    EXPECT_EQ(w->Combo3[1]->currentIndex(), 0);
    EXPECT_EQ(w->Combo3[0]->findData(QString::fromStdString(loop)), -1);
    // The leading 1 is the "(Unassigned)" item; the query counts the sounds outside the two
    // categories that the lists leave out.
    EXPECT_EQ(w->Combo3[0]->count(), 1 + Scalar("select count(*) from [1] where a <> 'Sound Loops' and "
                                                "a <> 'Brainwaves'").toInt(0));
    // Showing "(Unassigned)" for a key the list lacks must not overwrite the stored key.
    EXPECT_EQ(Chime(0), "no-such-sound");
}

TEST_F(AlarmEditorTest, OpensWithoutADatabaseAndStoresNothing) {
    // Dropping the connection before the window is made means that loading and the later control
    // changes all run without a database. None of them may throw, and bLoading must still end up
    // false.
    oConn.reset();
    frmAlarm w;
    EXPECT_NO_THROW(w.LoadAlarmSettings());
    EXPECT_FALSE(w.bLoading);
    EXPECT_NO_THROW(w.Check1->setChecked(true));
    EXPECT_NO_THROW(w.Combo1->setCurrentIndex(1));
}

// A click on one of a spin bar's arrows, where the style draws it.
void ClickArrow(QScrollBar* bar, bool upper) {
    // The option is filled by hand because QScrollBar keeps its own initStyleOption protected. It
    // has to mirror the bar's present state, or the style would compute arrow places for a
    // different bar.
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.subControls = QStyle::SC_All;
    opt.orientation = bar->orientation();
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    opt.upsideDown = bar->invertedAppearance();
    const QRect arrow = bar->style()->subControlRect(
        QStyle::CC_ScrollBar, &opt, upper ? QStyle::SC_ScrollBarSubLine : QStyle::SC_ScrollBarAddLine, bar);
    // A fatal assertion in a helper returns from the helper only: the test is marked as failed,
    // but the caller goes on with its next line.
    ASSERT_TRUE(arrow.isValid() && !arrow.isEmpty());
    QTest::mouseClick(bar, Qt::LeftButton, {}, arrow.center());
}

TEST_F(AlarmEditorTest, TheUpperArrowRaisesAndTheLowerArrowLowersTheHourAndTheMinute) {
    Exec("update master set alarmwake = '09:20'");
    auto w = Open();
    // The arrows are located from the bar's real size, so the window must be shown and laid out
    // before the first click.
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_EQ(w->Text1->text(), QStringLiteral("9"));
    ClickArrow(w->VScroll1, true);
    EXPECT_EQ(w->Text1->text(), QStringLiteral("10"));
    EXPECT_EQ(Master("alarmwake"), "10:20");
    // Two clicks down from 10 reach 8, one below the starting 9, so a lower arrow that did nothing
    // or went upwards would be noticed.
    ClickArrow(w->VScroll1, false);
    ClickArrow(w->VScroll1, false);
    EXPECT_EQ(w->Text1->text(), QStringLiteral("8"));
    ClickArrow(w->VScroll4, true);
    EXPECT_EQ(w->Text2->text(), QStringLiteral("21"));
    ClickArrow(w->VScroll4, false);
    ClickArrow(w->VScroll4, false);
    EXPECT_EQ(w->Text2->text(), QStringLiteral("19"));
    EXPECT_EQ(Master("alarmwake"), "08:19");
    // The keys go the same way as the arrows.
    w->VScroll4->setFocus();
    QTest::keyClick(w->VScroll4, Qt::Key_Up);
    EXPECT_EQ(w->Text2->text(), QStringLiteral("20"));
    QTest::keyClick(w->VScroll4, Qt::Key_Down);
    EXPECT_EQ(w->Text2->text(), QStringLiteral("19"));
    // Past twelve by the upper arrow: one in the afternoon.
    for (int i = 0; i < 5; ++i) ClickArrow(w->VScroll1, true);
    // Five clicks from 8 pass 9, 10, 11 and 12 and then wrap to 1, turning AM into PM on the way.
    EXPECT_EQ(w->Text1->text(), QStringLiteral("1"));
    EXPECT_EQ(w->Combo2->currentText(), QStringLiteral("PM"));
}

TEST_F(AlarmEditorTest, ListsShowNamesAndCategoryWithTitleNeverAKeyAndNoTextIsCut) {
    // Gives one listed sound a known category and title, so that the exact "category->title" text
    // can be looked for below.
    Exec("update [1] set a = 'Birds', b = 'Robin Song' where pk = (select min(pk) from [1] where a <> 'Sound Loops' "
         "and a <> 'Brainwaves')");
    auto w = Open();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    QComboBox* box = w->Combo3[0];
    ASSERT_GT(box->count(), 1);
    EXPECT_NE(box->findText(QStringLiteral("Birds->Robin Song")), -1);
    for (int i = 1; i < box->count(); ++i) {
        const QString text = box->itemText(i);
        EXPECT_FALSE(text.contains(QStringLiteral("||"))) << text.toStdString();
        // The item's data is its key. This is a plain substring search, so a title that happened
        // to contain its own key would fail too.
        EXPECT_FALSE(text.contains(box->itemData(i).toString())) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("->"))) << text.toStdString();
    }
    for (int i = 0; i < w->Combo5->count(); ++i) {
        // Environments are looked up by key, column b, and their name in column a must be the
        // whole item text.
        const std::string name = Scalar("select a from e where b = ?", {w->Combo5->itemData(i).toString().toStdString()}).toText("");
        EXPECT_EQ(w->Combo5->itemText(i).toStdString(), name);
    }
    // Every box is wide enough for its longest item, every caption for its text, and none lies
    // over another.
    const QFontMetrics fm(box->font());
    for (QComboBox* b : w->Combo3) {
        int longest = 0;
        // Text widths are measured with the first box's font and used for all twelve-hour boxes,
        // so the boxes need to share one font.
        for (int i = 0; i < b->count(); ++i) longest = std::max(longest, fm.horizontalAdvance(b->itemText(i)));
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
        EXPECT_GT(b->width(), longest) << b->objectName().toStdString();
        EXPECT_TRUE(w->rect().contains(b->geometry())) << b->objectName().toStdString();
        for (QComboBox* other : w->Combo3) {
            if (other == b) continue;
            EXPECT_FALSE(b->geometry().intersects(other->geometry()))
                << b->objectName().toStdString() << " over " << other->objectName().toStdString();
        }
    }
    for (QLabel* label : w->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(w.get()) || label->text().isEmpty()) continue;
        // A child widget is clipped by its parent, so only the part inside the parent's rectangle
        // counts as visible width.
        const QRect shown = label->geometry().intersected(label->parentWidget()->rect());
        if (shown.isEmpty()) continue;  // the sleep group, outside the frame's visible width
        EXPECT_GE(shown.width(), label->fontMetrics().horizontalAdvance(label->text())) << label->text().toStdString();
    }
    EXPECT_GE(w->Check1->width(), w->Check1->sizeHint().width());
    // The sleep group stays out of sight.
    EXPECT_FALSE(w->Frame1->rect().intersects(w->Text4->geometry()));
}

// Under a real X display: when the main window's native window is made anew (as "Keep Form On Top"
// does), the alarm window is linked to the new one, so the desktop keeps it in front.
TEST(AlarmWindowOnTheDesktop, StaysLinkedToTheMainWindowWhenItsNativeWindowIsMadeAnew) {
    // Qt picks its platform when the application object is made, so a run on another platform
    // can't switch to X. The program starts itself again with xcb and a filter for this one test;
    // the child then takes the path below, and its result becomes the parent's.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=AlarmWindowOnTheDesktop.*")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        // A skipped test also ends with exit code 0, so the output must say that one test really
        // passed.
        EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
        return;
    }
    // Asks the X server through xprop instead of trusting Qt's own record. The id is read from
    // "0x" to the end of the line as hexadecimal; a timeout, a failed start or a missing property
    // gives 0, which matches no real window.
    const auto transientFor = [](WId id) -> WId {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(id), QStringLiteral("WM_TRANSIENT_FOR")});
        if (!xprop.waitForFinished(10000)) return 0;
        const QString out = QString::fromLocal8Bit(xprop.readAll());
        const int at = out.indexOf(QStringLiteral("0x"));
        return at < 0 ? 0 : out.mid(at).section(QLatin1Char('\n'), 0, 0).trimmed().toULongLong(nullptr, 16);
    };
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    // Declared after its owner, the alarm window is destroyed first, so the parent never tries to
    // delete an object on the stack.
    frmAlarm alarm(&owner);
    alarm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&alarm));
    EXPECT_EQ(transientFor(alarm.winId()), owner.winId());

    // The owner's native window is made anew.
    const WId before = owner.winId();
    owner.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    owner.hide();
    // Destroying the native window while the widget lives on forces show() to create a new one, to
    // which the alarm window's link must be moved.
    owner.windowHandle()->destroy();
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    // Gives the relinking and the window manager about 200 ms of event handling before the
    // property is read again.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(10);
    }
    // Informative only: the server may hand out the same id again, so the test does not depend on
    // it having changed.
    std::fprintf(stderr, "owner window %s\n", before == owner.winId() ? "kept" : "made anew");
    EXPECT_TRUE(alarm.isVisible());
    EXPECT_EQ(transientFor(alarm.winId()), owner.winId());
}

}  // namespace
