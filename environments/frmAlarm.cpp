#include "environments/frmAlarm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "controls/Twips.h"
#include "state/ProgramState.h"
#include "engine/Engine.h"
#include "platform/database/Database.h"
#include "store/database.h"

namespace ml::environments {

using platform::db::DbError;
using platform::db::ErrorsIgnored;
using platform::db::Value;

namespace {

const QString kUnassigned = QStringLiteral("(Unassigned)");

// Runs a statement; a failure is ignored (the window keeps what the user chose).
void Store(const std::string& sql, const std::vector<Value>& params = {}) {
    try {
        Conn().execute(sql, params);
    } catch (const DbError&) {
    }
}

// A whole number from text, or the fallback.
int Number(const std::string& s, int fallback) {
    try {
        std::size_t used = 0;
        const int v = std::stoi(s, &used);
        return used == 0 ? fallback : v;
    } catch (...) {
        return fallback;
    }
}

QLineEdit* ReadOnlyBox(QWidget* parent, const char* name) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setReadOnly(true);
    return box;
}

// A vertical scroll bar used as a spin control: the upper arrow (and the Up key) raises the value,
// the lower one lowers it, and the thumb stands high for a high value.
QScrollBar* SpinBar(QWidget* parent, const char* name, int min, int max) {
    auto* bar = new QScrollBar(Qt::Vertical, parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setRange(min, max);
    bar->setInvertedAppearance(true);
    // A scroll bar's upper arrow and the track above the thumb step down; the action is turned
    // round before the value moves (the slider position may be set while the action is raised).
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [bar](int action) {
        switch (action) {
            case QAbstractSlider::SliderSingleStepSub: bar->setSliderPosition(bar->value() + bar->singleStep()); break;
            case QAbstractSlider::SliderSingleStepAdd: bar->setSliderPosition(bar->value() - bar->singleStep()); break;
            case QAbstractSlider::SliderPageStepSub: bar->setSliderPosition(bar->value() + bar->pageStep()); break;
            case QAbstractSlider::SliderPageStepAdd: bar->setSliderPosition(bar->value() - bar->pageStep()); break;
            default: break;
        }
    });
    return bar;
}

QComboBox* List(QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QLabel* Caption(QWidget* parent, const QString& text, double left, double top, double width) {
    auto* l = new QLabel(text, parent);
    PlaceInTwips(l, left, top, width, 255);
    return l;
}

}  // namespace

// A window owned by the main window, not modal: the desktop keeps it in front of its owner.
frmAlarm::frmAlarm(QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
    setObjectName(QStringLiteral("frmAlarm"));
    setWindowTitle(QStringLiteral("Hourly Chime"));

    // Alarm clock. The sleep group lies to the right of the frame's visible width (LayOutDial).
    Frame1 = new QWidget(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Caption(Frame1, QStringLiteral("Alarm Clock"), 60, 0, 1500);
    Check1 = new QCheckBox(QStringLiteral("Use Alarm Clock"), Frame1);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setToolTip(QStringLiteral("Hushwillow essentially sleeps until alarm time is reached."));
    PlaceInTwips(Check1, 120, 300, 2400, 300);
    Check1->adjustSize();
    Caption(Frame1, QStringLiteral("Wake Up:"), 120, 720, 900)->adjustSize();
    Text1 = ReadOnlyBox(Frame1, "Text1");
    PlaceInTwips(Text1, 1020, 660, 480, 375);
    VScroll1 = SpinBar(Frame1, "VScroll1", 0, 13);
    PlaceInTwips(VScroll1, 1500, 600, 255, 495);
    Caption(Frame1, QStringLiteral(":"), 1785, 720, 90);
    Text2 = ReadOnlyBox(Frame1, "Text2");
    PlaceInTwips(Text2, 1890, 660, 480, 375);
    VScroll4 = SpinBar(Frame1, "VScroll4", 1, 59);
    PlaceInTwips(VScroll4, 2370, 600, 255, 495);
    Combo2 = List(Frame1, "Combo2");
    PlaceInTwips(Combo2, 2700, 660, 900, 375);
    Caption(Frame1, QStringLiteral("Environment"), 3780, 420, 1500)->adjustSize();
    Combo5 = List(Frame1, "Combo5");
    PlaceInTwips(Combo5, 3780, 660, 2900, 375);
    sleepCaption_ = Caption(Frame1, QStringLiteral("Sleep At:"), 7000, 720, 900);
    Text4 = ReadOnlyBox(Frame1, "Text4");
    VScroll5 = SpinBar(Frame1, "VScroll5", 0, 13);
    Text5 = ReadOnlyBox(Frame1, "Text5");
    VScroll6 = SpinBar(Frame1, "VScroll6", 1, 59);
    Combo4 = List(Frame1, "Combo4");

    // Chime dial: twelve boxes around a clock face, box k at (k + 1) o'clock.
    dialCaption_ = Caption(this, QStringLiteral("Category -> Sound"), 120, 1740, 2000);
    dialCaption_->adjustSize();
    halfDayCaption_ = new QLabel(QStringLiteral("AM / PM"), this);
    Combo1 = List(this, "Combo1");
    for (int k = 0; k < 12; ++k) {
        hourLabels_[static_cast<std::size_t>(k)] = new QLabel(QString::number(k + 1), this);
        Combo3[k] = List(this, "");
        Combo3[k]->setObjectName(QStringLiteral("Combo3_%1").arg(k));
        Combo3[k]->addItem(kUnassigned, QString());
        connect(Combo3[k], &QComboBox::currentIndexChanged, this, [this, k] { AssignChimeSound(k); });
    }
    Command1 = new QPushButton(QStringLiteral("Close"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    LayOutDial();

    connect(Check1, &QCheckBox::toggled, this, [this] { ToggleAlarm(); });
    connect(VScroll1, &QScrollBar::valueChanged, this, [this] { SpinWakeHour(); });
    connect(VScroll4, &QScrollBar::valueChanged, this, [this] { SpinWakeMinute(); });
    connect(Combo2, &QComboBox::currentIndexChanged, this, [this] { SelectWakeHalfDay(); });
    connect(VScroll5, &QScrollBar::valueChanged, this, [this] { SpinSleepHour(); });
    connect(VScroll6, &QScrollBar::valueChanged, this, [this] { SpinSleepMinute(); });
    connect(Combo4, &QComboBox::currentIndexChanged, this, [this] { SelectSleepHalfDay(); });
    connect(Combo5, &QComboBox::currentIndexChanged, this, [this] { SelectAlarmEnvironment(); });
    connect(Combo1, &QComboBox::currentIndexChanged, this, [this] { SelectChimeHalfDay(); });
    connect(Command1, &QPushButton::clicked, this, [this] { CloseAlarmEditor(); });

    // The window belongs to the main window and stays in front of it. When the main window's
    // native window is made anew (a change of its border style or of "Keep Form On Top"), the
    // desktop forgets that this window belongs to it: the link is made again.
    if (owner) owner->window()->installEventFilter(this);
}

bool frmAlarm::eventFilter(QObject* watched, QEvent* event) {
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (owner && (watched == owner || watched == owner->windowHandle())) {
        switch (event->type()) {
            case QEvent::WinIdChange:
            case QEvent::Show:
            case QEvent::PlatformSurface:
            case QEvent::Expose:
                QTimer::singleShot(0, this, [this] { KeepInFrontOfOwner(); });
                break;
            default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmAlarm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (owner && owner->windowHandle()) {
        owner->windowHandle()->installEventFilter(this);
        linkedOwner_ = owner->windowHandle()->winId();
    }
}

void frmAlarm::KeepInFrontOfOwner() {
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!owner || !isVisible() || !windowHandle() || !owner->windowHandle() || !owner->windowHandle()->handle()) return;
    owner->windowHandle()->installEventFilter(this);  // a new QWindow of the owner, if it got one
    const WId now = owner->windowHandle()->winId();
    if (windowHandle()->transientParent() == owner->windowHandle() && now == linkedOwner_) return;
    // The desktop reads the link when the window is shown: link it again and show it again where
    // it was.
    linkedOwner_ = now;
    const QPoint at = pos();
    windowHandle()->setTransientParent(nullptr);
    windowHandle()->setTransientParent(owner->windowHandle());
    hide();
    move(at);
    show();
    raise();
}

void frmAlarm::LayOutDial() {
    // Every box as wide as its longest item, so that no text is cut.
    int boxWidth = TwipsToPixels(1400);
    for (QComboBox* box : Combo3) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        boxWidth = std::max(boxWidth, box->sizeHint().width());
    }
    boxWidth = std::min(boxWidth, 320);
    const int boxHeight = std::max(Combo3[0]->sizeHint().height(), TwipsToPixels(315));
    const int labelWidth = fontMetrics().horizontalAdvance(QStringLiteral("12")) + 6;
    // Around the face the boxes keep apart: neighbours at 12 and 1 o'clock differ in height by
    // (1 - cos 30 degrees) of the vertical radius, at least a box's height; the side boxes stay
    // clear of the half-day list in the middle.
    const int ry = static_cast<int>(std::ceil((boxHeight + 6) / (1.0 - std::cos(std::acos(-1.0) / 6.0))));
    const int rx = boxWidth + labelWidth + 40;
    const int top = dialCaption_->geometry().bottom() + 12;
    const int cx = 12 + rx + (labelWidth + boxWidth) / 2;
    const int cy = top + ry + boxHeight / 2;
    const double kPi = std::acos(-1.0);
    for (int k = 0; k < 12; ++k) {
        const double angle = (k + 1) * kPi / 6.0;  // clockwise from 12 o'clock
        const int x = cx + static_cast<int>(std::lround(rx * std::sin(angle)));
        const int y = cy - static_cast<int>(std::lround(ry * std::cos(angle)));
        QLabel* label = hourLabels_[static_cast<std::size_t>(k)];
        const int left = x - (labelWidth + boxWidth) / 2;
        label->setGeometry(left, y - boxHeight / 2, labelWidth, boxHeight);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Combo3[k]->setGeometry(left + labelWidth + 2, y - boxHeight / 2, boxWidth, boxHeight);
    }
    const QSize halfDay = Combo1->sizeHint().expandedTo(QSize(TwipsToPixels(900), boxHeight));
    halfDayCaption_->adjustSize();
    halfDayCaption_->move(cx - halfDayCaption_->width() / 2, cy - halfDay.height() / 2 - halfDayCaption_->height() - 2);
    Combo1->setGeometry(cx - halfDay.width() / 2, cy - halfDay.height() / 2, halfDay.width(), halfDay.height());

    const int width = std::max(2 * cx, TwipsToPixels(6900));
    const int bottom = cy + ry + boxHeight / 2;
    Command1->adjustSize();
    const QSize close = Command1->sizeHint().expandedTo(QSize(TwipsToPixels(1200), TwipsToPixels(375)));
    Command1->setGeometry(width - close.width() - 12, bottom + 12, close.width(), close.height());
    Frame1->setGeometry(TwipsToPixels(120), TwipsToPixels(120), width - 2 * TwipsToPixels(120), TwipsToPixels(1500));
    // The sleep group: right of the frame's visible width, where the user does not see it.
    const int hidden = Frame1->width() + 20;
    sleepCaption_->move(hidden, TwipsToPixels(720));
    Text4->setGeometry(hidden + 60, TwipsToPixels(660), TwipsToPixels(480), TwipsToPixels(375));
    VScroll5->setGeometry(hidden + 95, TwipsToPixels(600), TwipsToPixels(255), TwipsToPixels(495));
    Text5->setGeometry(hidden + 115, TwipsToPixels(660), TwipsToPixels(480), TwipsToPixels(375));
    VScroll6->setGeometry(hidden + 150, TwipsToPixels(600), TwipsToPixels(255), TwipsToPixels(495));
    Combo4->setGeometry(hidden + 170, TwipsToPixels(660), TwipsToPixels(900), TwipsToPixels(375));
    setFixedSize(width, Command1->geometry().bottom() + 12);
}

std::string frmAlarm::TimeText(int shownHour, int minute, bool pm) {
    const int hour = ((shownHour % 12) + 12) % 12 + (pm ? 12 : 0);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", hour, std::clamp(minute, 0, 59));
    return text;
}

void frmAlarm::SelectWithLoading(QComboBox* box, int index) {
    const bool was = bLoading;
    bLoading = true;
    box->setCurrentIndex(index);
    bLoading = was;
}

// ---- Opening --------------------------------------------------------------------------------

void frmAlarm::LoadAlarmSettings() {
    // Without a database the window opens with what it could fill.
    try {
        FillFromDatabase();
    } catch (const DbError&) {
    }
    bLoading = false;
}

void frmAlarm::FillFromDatabase() {
    bLoading = true;
    auto& conn = Conn();

    // Environments, by name; the stored alarm environment is shown (the first one when none is).
    Combo5->clear();
    {
        ErrorsIgnored ignore(conn);
        auto rs = conn.execute("select * from e order by a");
        for (; !rs.eof(); rs.moveNext()) {
            const std::string b = rs.field("b").toText("");
            // The name shows; the key is the item's data, never part of its text.
            Combo5->addItem(QString::fromStdString(rs.field("a").toText("")), QString::fromStdString(b));
        }
    }
    LoadChimeData();

    Combo2->clear();
    Combo2->addItems({QStringLiteral("AM"), QStringLiteral("PM")});
    Combo4->clear();
    Combo4->addItems({QStringLiteral("AM"), QStringLiteral("PM")});
    bLoading = true;

    std::optional<platform::db::Recordset> master;
    {
        ErrorsIgnored ignore(conn);
        auto rs = conn.execute("select * from master");
        if (!rs.eof()) master = rs;
    }
    const auto text = [&](const char* column) {
        return master && master->hasField(column) ? master->field(column).toText("") : std::string();
    };
    if (master) {
        Check1->setChecked(master->hasField("usealarm") && master->field("usealarm").toInt(0) == 1);
        const int at = Combo5->findData(QString::fromStdString(text("alarmenvironment")));
        Combo5->setCurrentIndex(at >= 0 ? at : (Combo5->count() > 0 ? 0 : -1));
    } else if (Combo5->count() > 0) {
        Combo5->setCurrentIndex(0);
    }
    ShowStoredTime(text("alarmwake"), Text1, VScroll1, Text2, VScroll4, Combo2);
    ShowStoredTime(text("alarmsleep"), Text4, VScroll5, Text5, VScroll6, Combo4);
    bLoading = false;
}

void frmAlarm::ShowStoredTime(const std::string& stored, QLineEdit* hour, QScrollBar* hourBar, QLineEdit* minute,
                              QScrollBar* minuteBar, QComboBox* halfDay) {
    int h = Number(stored.substr(0, 2), 0);
    if (h < 0 || h > 24) h = 0;
    int m = stored.size() >= 5 ? Number(stored.substr(3, 2), 0) : 0;
    if (m < 0 || m > 59) m = 0;
    const bool pm = h > 11 && h < 24;
    const int shown = h % 12 == 0 ? 12 : h % 12;
    SelectWithLoading(halfDay, pm ? 1 : 0);
    {
        const QSignalBlocker block(hourBar);
        hourBar->setValue(shown);
    }
    hour->setText(QString::number(shown));
    {
        // A stored minute of 00 lies below the bar's range: the box still shows it.
        const QSignalBlocker block(minuteBar);
        minuteBar->setValue(m);
    }
    minute->setText(QString::number(m));
}

void frmAlarm::LoadChimeData() {
    const bool was = bLoading;
    bLoading = true;
    Combo1->clear();
    Combo1->addItems({QStringLiteral("PM"), QStringLiteral("AM")});
    for (QComboBox* box : Combo3) {
        box->clear();
        box->addItem(kUnassigned, QString());
    }
    Combo1->setCurrentIndex(0);

    if (!oConn) {
        bLoading = was;
        return;
    }
    auto& conn = *oConn;
    ErrorsIgnored ignore(conn);
    std::optional<std::string> catalogue = store::CatalogueTable(conn);
    if (catalogue && store::IsEnvironmentKey(*catalogue)) {
        auto rs = conn.execute("select * from [" + *catalogue +
                               "] where (a <> 'Sound Loops' and a <> 'Brainwaves') order by a,b asc");
        for (; !rs.eof(); rs.moveNext()) {
            QString category = QString::fromStdString(rs.field("a").toText(""));
            if (category.size() > 9) category = category.left(9) + QStringLiteral("...");
            const QString title = QString::fromStdString(rs.field("b").toText(""));
            const QString pk = QString::fromStdString(rs.field("pk").toText(""));
            // The category and title show; the sound's key is the item's data, never part of its text.
            const QString item = category + QStringLiteral("->") + title;
            for (QComboBox* box : Combo3) {
                box->addItem(item, pk);
                box->setToolTip(title);
            }
        }
    }
    for (QComboBox* box : Combo3) box->setCurrentIndex(0);
    LayOutDial();
    bLoading = was;
    UpdateChimeData();
}

void frmAlarm::UpdateChimeData() {
    for (QComboBox* box : Combo3) SelectWithLoading(box, 0);
    const int offset = Combo1->currentText() == QLatin1String("PM") ? 12 : 0;
    if (!oConn) return;
    auto& conn = *oConn;
    ErrorsIgnored ignore(conn);
    auto rs = conn.execute("select * from hourlychimes where cid = 0");
    if (rs.eof()) return;
    for (int i = offset; i < offset + 12; ++i) {
        const std::string column = "H" + std::to_string(i);
        if (!rs.hasField(column)) continue;
        const std::string value = rs.field(column).toText("");
        if (value.empty() || value == "''") continue;
        QComboBox* box = Combo3[static_cast<std::size_t>(i - offset)];
        for (int n = 1; n < box->count(); ++n) {
            if (box->itemData(n).toString().toStdString() == value) {
                SelectWithLoading(box, n);
                box->setToolTip(box->itemText(n));
                break;
            }
        }
    }
}

// ---- Change handlers ------------------------------------------------------------------------

void frmAlarm::ToggleAlarm() {
    if (bLoading) return;
    Store(Check1->isChecked() ? "update master set UseAlarm = 1" : "update master set UseAlarm = 0");
}

void frmAlarm::SpinHour(QScrollBar* bar, QLineEdit* text, QComboBox* halfDay, bool wrapToPm) {
    int v = bar->value();
    if (v > 12) {
        v = 1;
        if (wrapToPm) SelectWithLoading(halfDay, 1);
        const QSignalBlocker block(bar);
        bar->setValue(v);
    } else if (v <= 0) {
        v = 12;
        const QSignalBlocker block(bar);
        bar->setValue(v);
    }
    text->setText(QString::number(v));
}

void frmAlarm::StoreTime(const char* column, QLineEdit* hour, QLineEdit* minute, QComboBox* halfDay) {
    if (bLoading) return;
    const std::string t = TimeText(Number(hour->text().toStdString(), 12), Number(minute->text().toStdString(), 0),
                                   halfDay->currentText() == QLatin1String("PM"));
    Store(std::string("update master set ") + column + " = ?;", {Value(t)});
}

void frmAlarm::SpinWakeHour() {
    SpinHour(VScroll1, Text1, Combo2, true);
    StoreTime("alarmwake", Text1, Text2, Combo2);
}

void frmAlarm::SpinWakeMinute() {
    Text2->setText(QString::number(VScroll4->value()));
    StoreTime("alarmwake", Text1, Text2, Combo2);
}

void frmAlarm::SelectWakeHalfDay() { StoreTime("alarmwake", Text1, Text2, Combo2); }

void frmAlarm::SpinSleepHour() {
    SpinHour(VScroll5, Text4, Combo4, false);
    StoreTime("alarmsleep", Text4, Text5, Combo4);
}

void frmAlarm::SpinSleepMinute() {
    Text5->setText(QString::number(VScroll6->value()));
    StoreTime("alarmsleep", Text4, Text5, Combo4);
}

void frmAlarm::SelectSleepHalfDay() { StoreTime("alarmsleep", Text4, Text5, Combo4); }

void frmAlarm::SelectAlarmEnvironment() {
    if (bLoading) return;
    const std::string b = Combo5->currentData().toString().toStdString();
    if (!store::IsEnvironmentKey(b)) return;
    Store("update master set alarmenvironment = ?;", {Value(b)});
}

void frmAlarm::SelectChimeHalfDay() {
    if (Combo1->count() < 2) return;  // being filled
    UpdateChimeData();
}

void frmAlarm::AssignChimeSound(int index) {
    if (bLoading || index < 0 || index >= 12) return;
    QComboBox* box = Combo3[static_cast<std::size_t>(index)];
    if (box->currentIndex() < 0) return;
    const int column = index + (Combo1->currentText() == QLatin1String("PM") ? 12 : 0);
    const std::string sql = "update hourlychimes set H" + std::to_string(column) + " = ?;";
    if (box->currentIndex() == 0) {
        Store(sql, {Value("")});
        return;
    }
    const std::string pk = box->currentData().toString().toStdString();
    Store(sql, {Value(pk)});
    // A preview of the chime, also under "Mute All"; its failures are ignored.
    bPlayWhileMuted = true;
    try {
        engine::PlaySoundFromFile(pk, 0, true, -1, true);
    } catch (...) {
    }
    bPlayWhileMuted = false;
    QCoreApplication::processEvents();
}

void frmAlarm::CloseAlarmEditor() { close(); }

}  // namespace ml::environments
