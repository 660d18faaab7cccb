/*
 * Edits the time-of-day and date rules of the selected sound and stores them in the current
 * environment's table. The constructor builds the window, connects the signals and then loads the
 * row, so ticks set during loading already reach the table. A tick writes its use flag at once for
 * that sound alone, while times and dates are written on closing. Closing passes through done,
 * which calls Save; Command2 calls Save once before that with a wider date scope. Sound and
 * environment are read from globals at each write, so they must stay the same while the dialog is
 * open.
 */
#include "library/frmDate.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

#include "engine/PlayRules.h"
#include "platform/database/Database.h"
#include "state/Clock.h"
#include "state/ProgramState.h"
#include "store/database.h"

namespace ml {

using platform::db::DbError;
using platform::db::Value;

namespace {

// Pads to two places, so 7 gives "07"; 12 stays "12".
QString TwoDigits(int n)
{
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

// The validator only limits typing. An empty box or a 0 in an hour box can still be left behind,
// and TimeText brings those into range.
QLineEdit* NumberBox(QWidget* parent, const char* name, int max, const QRect& geometry)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(geometry);
    box->setMaxLength(2);
    box->setAlignment(Qt::AlignCenter);
    box->setValidator(new QIntValidator(0, max, box));
    return box;
}

// The start value is set before any handler is connected, so it does not write into the number box
// beside it.
QScrollBar* Spinner(QWidget* parent, const char* name, int min, int max, int design, const QRect& geometry)
{
    auto* bar = new QScrollBar(Qt::Vertical, parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setRange(min, max);
    bar->setValue(design);
    bar->setGeometry(geometry);
    return bar;
}

QComboBox* AmPm(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(geometry);
    return box;
}

// A stored "HH:MM" as a time of day; an unreadable text gives nothing.
std::optional<QTime> StoredTime(const std::string& text)
{
    const QString t = QString::fromStdString(text).trimmed();
    // The second form takes an hour without its leading zero: "7:05" fails the first and passes
    // the second. A text such as "25:00" fails both.
    for (const char* f : {"HH:mm", "H:mm"}) {
        const QTime time = QTime::fromString(t, QString::fromLatin1(f));
        if (time.isValid()) return time;
    }
    return std::nullopt;
}

}  // namespace

// The owner is the Qt parent, and the controls are children of the dialog or its group boxes, so
// Qt deletes them with it. The callbacks in services may be empty and are tested before each call.
frmDate::frmDate(Services services, QWidget* owner) : QDialog(owner), services_(std::move(services))
{
    setObjectName("frmDate");
    setWindowTitle("Assign Date/Time Rule");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setFixedSize(640, 430);

    auto* time = new QGroupBox("Time", this);
    time->setObjectName("FrameTime");
    time->setGeometry(12, 10, 616, 110);
    check1_ = new QCheckBox("Use Time Restriction", time);
    check1_->setObjectName("Check1");
    check1_->setGeometry(14, 24, 200, 24);
    auto* after = new QLabel("After:", time);
    after->setGeometry(14, 62, 50, 26);
    txtHour1_ = NumberBox(time, "txtHour1", 12, QRect(66, 62, 36, 26));
    vScroll3_ = Spinner(time, "VScroll3", 1, 12, 12, QRect(104, 58, 16, 34));
    txtMinute1_ = NumberBox(time, "txtMinute1", 59, QRect(128, 62, 36, 26));
    vScroll1_ = Spinner(time, "VScroll1", 0, 59, 59, QRect(166, 58, 16, 34));
    cboAMPM1_ = AmPm(time, "cboAMPM1", QRect(190, 62, 64, 26));
    auto* before = new QLabel("Before:", time);
    before->setGeometry(320, 62, 60, 26);
    txtHour2_ = NumberBox(time, "txtHour2", 12, QRect(382, 62, 36, 26));
    vScroll2_ = Spinner(time, "VScroll2", 1, 12, 12, QRect(420, 58, 16, 34));
    txtMinute2_ = NumberBox(time, "txtMinute2", 59, QRect(444, 62, 36, 26));
    vScroll4_ = Spinner(time, "VScroll4", 0, 59, 59, QRect(482, 58, 16, 34));
    cboAMPM2_ = AmPm(time, "cboAMPM2", QRect(506, 62, 64, 26));

    auto* date = new QGroupBox("Date", this);
    date->setObjectName("FrameDate");
    date->setGeometry(12, 126, 616, 250);
    check2_ = new QCheckBox("Use Date Restriction", date);
    check2_->setObjectName("Check2");
    check2_->setGeometry(14, 24, 200, 24);
    auto* dateAfter = new QLabel("After:", date);
    dateAfter->setGeometry(14, 50, 100, 20);
    auto* dateBefore = new QLabel("Before:", date);
    dateBefore->setGeometry(320, 50, 100, 20);
    monthView1_ = new QCalendarWidget(date);
    monthView1_->setObjectName("MonthView1");
    monthView1_->setGeometry(14, 72, 280, 170);
    monthView2_ = new QCalendarWidget(date);
    monthView2_->setObjectName("MonthView2");
    monthView2_->setGeometry(320, 72, 280, 170);

    command2_ = new QPushButton(this);
    command2_->setObjectName("Command2");
    command2_->setGeometry(412, 388, 100, 30);
    command2_->setAutoDefault(false);
    command2_->setToolTip("Save both rules for the whole category when \"Apply to All in Category\" is ticked");
    command1_ = new QPushButton("Close", this);
    command1_->setObjectName("Command1");
    command1_->setGeometry(526, 388, 100, 30);
    command1_->setAutoDefault(false);
    // Lets eventFilter see Command1 gain focus, which saves and closes the dialog.
    command1_->installEventFilter(this);

    connect(check1_, &QCheckBox::toggled, this, [this] { ToggleTimeRestriction(); });
    connect(check2_, &QCheckBox::toggled, this, [this] { ToggleDateRestriction(); });
    connect(command1_, &QPushButton::clicked, this, [this] { SaveRulesAndClose(); });
    connect(command2_, &QPushButton::clicked, this, [this] { SaveRules(); });
    const std::pair<QScrollBar*, QLineEdit*> spinners[] = {
        {vScroll3_, txtHour1_}, {vScroll1_, txtMinute1_}, {vScroll2_, txtHour2_}, {vScroll4_, txtMinute2_}};
    for (auto [bar, box] : spinners) {
        // The box pointer is captured by value because the loop variables are gone when the
        // handler runs. Focus goes to Command2 and not to Command1, which would close the dialog
        // as soon as it gained focus.
        connect(bar, &QScrollBar::valueChanged, this, [this, box](int v) {
            box->setText(TwoDigits(v));
            command2_->setFocus();
        });
    }

    // Command1 comes after Command2, so tabbing on from Command2 saves and closes.
    setTabOrder(monthView1_, monthView2_);
    setTabOrder(monthView2_, command2_);
    setTabOrder(command2_, command1_);
    // Must come after the connects: unticking an incomplete rule in here reaches the table only
    // through the toggled handlers.
    ShowSoundRules();
    // Centres on the screen area left free by the taskbar. With 1920 by 1040 free, the centres are
    // (959, 519) and (319, 214), which puts the corner at (640, 305).
    if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    monthView1_->setFocus();
}

// The index relies on the order in which ShowSoundRules fills the list, AM at 0 and PM at 1; the
// list must be filled before this is called.
void frmDate::ShowTime(const QTime& t, QLineEdit* hour, QLineEdit* minute, QComboBox* ampm)
{
    hour->setText(TwoDigits(DisplayHour(t.hour())));
    minute->setText(TwoDigits(t.minute()));
    ampm->setCurrentIndex(IsPm(t.hour()) ? 1 : 0);
}

// Fills the controls from the sound's row. With no connection, an unknown environment key, a
// failed read or no row, both boxes stay unticked and the current time and today's date are shown.
void frmDate::ShowSoundRules()
{
    for (QComboBox* box : {cboAMPM1_, cboAMPM2_}) {
        box->clear();
        box->addItems({"AM", "PM"});
    }
    std::optional<store::SoundRecord> row;
    if (oConn && store::IsEnvironmentKey(sCurrentEnvKey)) {
        try {
            row = store::ReadSound(*oConn, sCurrentEnvKey, sCurrentSoundKey);
        } catch (const DbError&) {
        }
    }
    // Read once, so every time that falls back to it shows the same moment.
    const QTime now = TimeOfDay();
    const bool timeRule = row && row->UseTime.value_or(0) == 1;
    const std::optional<QTime> start = row ? StoredTime(row->StartTime) : std::nullopt;
    const std::optional<QTime> end = row ? StoredTime(row->endtime) : std::nullopt;
    // Only a blank start time voids the rule. A start or end text that cannot be read keeps the
    // rule ticked and shows the current time in its place, and closing then stores that time.
    if (timeRule && !QString::fromStdString(row->StartTime).trimmed().isEmpty()) {
        check1_->setChecked(true);
        ShowTime(start.value_or(now), txtHour1_, txtMinute1_, cboAMPM1_);
        ShowTime(end.value_or(now), txtHour2_, txtMinute2_, cboAMPM2_);
    } else {
        if (timeRule) {
            // A rule without its start time is no rule: ticking and unticking stores that.
            check1_->setChecked(true);
            // Unticking a box that is already unticked sends no signal. The tick before it makes
            // this a real change, so ToggleTimeRestriction runs and stores UseTime = 0.
            check1_->setChecked(false);
        }
        ShowTime(now, txtHour1_, txtMinute1_, cboAMPM1_);
        ShowTime(now, txtHour2_, txtMinute2_, cboAMPM2_);
    }

    // Today is the fallback: it stays selected when there is no date rule or when a stored date
    // cannot be read.
    monthView1_->setSelectedDate(Today());
    monthView2_->setSelectedDate(Today());
    if (row && row->UseDate.value_or(0) == 1) {
        check2_->setChecked(true);
        const auto s = engine::ParseShortDate(QString::fromStdString(row->StartDate));
        const auto e = engine::ParseShortDate(QString::fromStdString(row->EndDate));
        if (QString::fromStdString(row->StartDate).trimmed().isEmpty() ||
            QString::fromStdString(row->EndDate).trimmed().isEmpty()) {
            // The tick above makes this a change, so ToggleDateRestriction stores UseDate = 0 for
            // a rule that lacks either date.
            check2_->setChecked(false);
        } else {
            if (s) monthView1_->setSelectedDate(*s);
            if (e) monthView2_->setSelectedDate(*e);
        }
    }
}

// Writes the flag for the selected sound's key only, even when the category scope is on; Save
// applies the wider scope later. A failed update is swallowed and the sound table is still
// reloaded.
void frmDate::ToggleTimeRestriction()
{
    if (!oConn || !store::IsEnvironmentKey(sCurrentEnvKey)) return;
    try {
        oConn->execute("update " + store::EnvironmentTableName(sCurrentEnvKey) + " set [UseTime] = ? where pk = ?",
                       {Value(check1_->isChecked() ? 1 : 0), Value(sCurrentSoundKey)});
    } catch (const DbError&) {
    }
    if (services_.LoadSoundTable) services_.LoadSoundTable();
}

// Works like ToggleTimeRestriction for the date flag. The chosen dates are not written here but in
// Save.
void frmDate::ToggleDateRestriction()
{
    if (!oConn || !store::IsEnvironmentKey(sCurrentEnvKey)) return;
    try {
        oConn->execute("update " + store::EnvironmentTableName(sCurrentEnvKey) + " set [UseDate] = ? where pk = ?",
                       {Value(check2_->isChecked() ? 1 : 0), Value(sCurrentSoundKey)});
    } catch (const DbError&) {
    }
    if (services_.LoadSoundTable) services_.LoadSoundTable();
}

// Text that is no number reads as 0, so an empty hour becomes 1 and an empty minute 0; a typed
// hour of 15 becomes 12. The AM/PM choice is then folded into the hour by StoredHour.
QString frmDate::TimeText(QLineEdit* hour, QLineEdit* minute, QComboBox* ampm) const
{
    // Typed values are brought into range: hours 1..12, minutes 0..59.
    const int h = std::clamp(hour->text().toInt(), 1, 12);
    const int m = std::clamp(minute->text().toInt(), 0, 59);
    return TwoDigits(StoredHour(h, ampm->currentIndex() == 1)) + ":" + TwoDigits(m);
}

// Writes both rules as the controls show them; an unticked rule only has its use flag cleared, and
// its old times or dates stay in the table. The time rule follows the category whenever the
// callback says so, the date rule only when dateFollowsCategory is set as well. Without a
// connection or a valid environment key, neither callback at the end runs.
void frmDate::Save(bool dateFollowsCategory)
{
    if (!oConn || !store::IsEnvironmentKey(sCurrentEnvKey)) return;
    const std::string table = store::EnvironmentTableName(sCurrentEnvKey);
    const bool category = services_.ApplyToAllInCategory && services_.ApplyToAllInCategory();
    const std::string where = category ? " where a = ?" : " where pk = ?";
    const Value scope = category ? Value(sCurrentCategory) : Value(sCurrentSoundKey);
    // Each where text must be paired with its own value: a takes the category and pk the key. With
    // the category on and dateFollowsCategory false, times go to the category and dates to this
    // sound alone.
    const std::string dateWhere = category && dateFollowsCategory ? " where a = ?" : " where pk = ?";
    const Value dateScope = category && dateFollowsCategory ? Value(sCurrentCategory) : Value(sCurrentSoundKey);
    // Both rules are written together; a statement that fails is passed over.
    try {
        platform::db::Transaction tx(*oConn);
        // The inner handlers keep the two statements apart: if the time update throws, the date
        // update still runs and commit is still reached.
        try {
            if (check1_->isChecked())
                oConn->execute("update " + table + " set starttime = ?, endtime = ?, usetime = 1" + where,
                               {Value(TimeText(txtHour1_, txtMinute1_, cboAMPM1_).toStdString()),
                                Value(TimeText(txtHour2_, txtMinute2_, cboAMPM2_).toStdString()), scope});
            else
                oConn->execute("update " + table + " set [usetime] = 0" + where, {scope});
        } catch (const DbError&) {
        }
        try {
            if (check2_->isChecked())
                oConn->execute("update " + table + " set [startdate] = ?, [enddate] = ?, usedate = 1" + dateWhere,
                               {Value(StoredDate(monthView1_->selectedDate()).toStdString()),
                                Value(StoredDate(monthView2_->selectedDate()).toStdString()), dateScope});
            else
                oConn->execute("update " + table + " set [usedate] = 0" + dateWhere, {dateScope});
        } catch (const DbError&) {
        }
        tx.commit();
    } catch (const DbError&) {
    }
    // With both boxes unticked, RestrictionCleared is called in place of the reload. Its argument
    // is true when the call comes from done and false when it comes from SaveRules.
    if (check1_->isChecked() || check2_->isChecked()) {
        if (services_.LoadSoundTable) services_.LoadSoundTable();
    } else if (services_.RestrictionCleared) {
        services_.RestrictionCleared(!dateFollowsCategory);
    }
}

void frmDate::SaveRulesAndClose()
{
    accept();  // the closing saves
}

// Save runs twice on this path: here with the date for the category, then in done, which accept
// calls, with the date for this sound. The second pass writes the same values, so the category
// keeps the dates from the first.
void frmDate::SaveRules()
{
    Save(true);
    accept();
}

void frmDate::done(int result)
{
    // Every way of closing saves: "Close", the focus reaching it, the other button, Escape and the
    // window's close box.
    Save(false);
    // Comes after Save, so the rules are stored before the dialog hides and its result reaches the
    // caller.
    QDialog::done(result);
}

bool frmDate::eventFilter(QObject* watched, QEvent* event)
{
    // The isVisible test ignores focus that arrives before the dialog is shown or after it has
    // been hidden, which would otherwise save and close again.
    if (watched == command1_ && event->type() == QEvent::FocusIn && isVisible()) {
        SaveRulesAndClose();
        // Returning false lets the button handle the focus event as usual.
        return false;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace ml
