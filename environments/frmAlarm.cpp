#include "environments/frmAlarm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>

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
const QString kChimeSeparator = QStringLiteral("||**||");
const QString kEnvironmentSeparator = QStringLiteral("||**");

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

QScrollBar* SpinBar(QWidget* parent, const char* name, int min, int max) {
    auto* bar = new QScrollBar(Qt::Vertical, parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setRange(min, max);
    // The upper arrow counts up, as a spin control does.
    bar->setInvertedAppearance(true);
    bar->setInvertedControls(true);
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

frmAlarm::frmAlarm(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("frmAlarm"));
    setWindowTitle(QStringLiteral("Hourly Chime"));
    setFixedSize(TwipsToPixels(6900), TwipsToPixels(6600));

    // Alarm clock. The sleep group lies to the right of the frame's visible width.
    auto* frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    PlaceInTwips(frame, 120, 120, 6660, 1500);
    Caption(frame, QStringLiteral("Alarm Clock"), 60, 0, 1500);
    Check1 = new QCheckBox(QStringLiteral("Use Alarm Clock"), frame);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setToolTip(QStringLiteral("Hushwillow essentially sleeps until alarm time is reached."));
    PlaceInTwips(Check1, 120, 300, 2000, 300);
    Caption(frame, QStringLiteral("Wake Up:"), 120, 720, 900);
    Text1 = ReadOnlyBox(frame, "Text1");
    PlaceInTwips(Text1, 1020, 690, 450, 315);
    VScroll1 = SpinBar(frame, "VScroll1", 0, 13);
    PlaceInTwips(VScroll1, 1470, 690, 255, 315);
    Caption(frame, QStringLiteral(":"), 1755, 720, 90);
    Text2 = ReadOnlyBox(frame, "Text2");
    PlaceInTwips(Text2, 1860, 690, 450, 315);
    VScroll4 = SpinBar(frame, "VScroll4", 1, 59);
    PlaceInTwips(VScroll4, 2310, 690, 255, 315);
    Combo2 = List(frame, "Combo2");
    PlaceInTwips(Combo2, 2640, 690, 800, 315);
    Caption(frame, QStringLiteral("Environment"), 3600, 420, 1500);
    Combo5 = List(frame, "Combo5");
    PlaceInTwips(Combo5, 3600, 690, 2900, 315);
    Caption(frame, QStringLiteral("Sleep At:"), 7000, 720, 900);
    Text4 = ReadOnlyBox(frame, "Text4");
    PlaceInTwips(Text4, 7900, 690, 450, 315);
    VScroll5 = SpinBar(frame, "VScroll5", 0, 13);
    PlaceInTwips(VScroll5, 8350, 690, 255, 315);
    Text5 = ReadOnlyBox(frame, "Text5");
    PlaceInTwips(Text5, 8700, 690, 450, 315);
    VScroll6 = SpinBar(frame, "VScroll6", 1, 59);
    PlaceInTwips(VScroll6, 9150, 690, 255, 315);
    Combo4 = List(frame, "Combo4");
    PlaceInTwips(Combo4, 9480, 690, 800, 315);

    // Chime dial: twelve boxes around a clock face, box k at (k + 1) o'clock.
    Caption(this, QStringLiteral("Category -> Sound"), 120, 1740, 2000);
    Caption(this, QStringLiteral("AM / PM"), 2900, 3720, 900);
    Combo1 = List(this, "Combo1");
    PlaceInTwips(Combo1, 2900, 3990, 900, 315);
    const double cx = 3450, cy = 4050, rx = 2500, ry = 1800;
    const double kPi = std::acos(-1.0);
    for (int k = 0; k < 12; ++k) {
        const double angle = (k + 1) * kPi / 6.0;  // clockwise from 12 o'clock
        const double x = cx + rx * std::sin(angle), y = cy - ry * std::cos(angle);
        Caption(this, QString::number(k + 1), x - 120, y - 330, 300);
        Combo3[k] = List(this, "");
        Combo3[k]->setObjectName(QStringLiteral("Combo3_%1").arg(k));
        PlaceInTwips(Combo3[k], x - 700, y - 80, 1400, 315);
        connect(Combo3[k], &QComboBox::currentIndexChanged, this, [this, k] { AssignChimeSound(k); });
    }
    Command1 = new QPushButton(QStringLiteral("Close"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    PlaceInTwips(Command1, 5500, 6100, 1200, 375);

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
            Combo5->addItem(QString::fromStdString(rs.field("a").toText("")) + QString(50, QLatin1Char(' ')) +
                                kEnvironmentSeparator + QString::fromStdString(b),
                            QString::fromStdString(b));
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
            const QString item = category + QStringLiteral("->") + title + QString(50, QLatin1Char(' ')) +
                                 kChimeSeparator + pk;
            for (QComboBox* box : Combo3) {
                box->addItem(item, pk);
                box->setToolTip(title);
            }
        }
    }
    for (QComboBox* box : Combo3) box->setCurrentIndex(0);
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
                box->setToolTip(box->itemText(n).section(kChimeSeparator, 0, 0));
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
