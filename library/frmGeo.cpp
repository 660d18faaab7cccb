/*
 * Shows a world map and turns a typed latitude and longitude into a pixel on it, marked by two red
 * lines and a small outlined box. The texts go through ReadCoordinate, RoundNum and PlotPoint in
 * turn; one that can't be read or is too large brings up an error message and leaves the mark
 * where it was. Mouse moves over the picture reach the same drawing step, ShowCrossHair, while
 * bTracking_ is on. Only PlotMap records its point in crossHair_, so that stays the last plotted
 * position while the lines follow the mouse.
 */
#include "library/frmGeo.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include <cmath>

#include "controls/Twips.h"
#include "platform/settings/ProgramFolder.h"
#include "shell/ui/MsgBox.h"

namespace ml {

namespace {

constexpr int kMapW = 721;
constexpr int kMapH = 360;

// Rounds to the nearest whole number, halves to even.
int RoundHalfEven(double x)
{
    return static_cast<int>(std::nearbyint(x));
}

// A number as a user types it: an optional sign, digits with at most one decimal separator of
// the user's locale (or a point), an optional exponent, blanks around it.
std::optional<double> ReadNumber(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    // The user's locale is tried first, so "12,5" is read where the comma is the decimal sign; the
    // form with a point is the second try. Texts such as "nan" can parse as numbers, hence the
    // isfinite test.
    double v = QLocale().toDouble(t, &ok);
    if (!ok) v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// A coordinate: a number, or a number followed by its hemisphere letter.
std::optional<double> ReadCoordinate(const QString& text, QChar positive, QChar negative)
{
    QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    // The letter counts in either case, but positive and negative must be passed as capitals.
    // "33.5 s" read with N and S loses its letter, ReadNumber trims the blank that is left, and
    // the result is -33.5. A letter alone gives nothing.
    const QChar last = t.back().toUpper();
    double sign = 1;
    if (last == positive || last == negative) {
        sign = last == negative ? -1 : 1;
        t.chop(1);
    }
    const std::optional<double> v = ReadNumber(t);
    if (!v) return std::nullopt;
    return sign * *v;
}

void ShowError(int number, const QString& description)
{
    MsgBox("Error Number: " + QString::number(number) + "\n" + "Description: " + description, vbOKOnly + vbCritical,
           "Error");
}

}  // namespace

std::optional<std::int16_t> frmGeo::RoundNum(double number)
{
    const double r = std::floor(number + 0.5);
    // Written as a negated range test so that a NaN, for which both comparisons are false, also
    // gives nothing. Halves go up: 2.5 gives 3 and -2.5 gives -2.
    if (!(r >= -32768 && r <= 32767)) return std::nullopt;
    return static_cast<std::int16_t>(r);
}

QPoint frmGeo::PlotPoint(int longitude, int latitude, int w, int h)
{
    // The scale is a whole number of pixels a degree, so a map picture has to be close to a
    // multiple of 360 by 180 for points to lie true. For 721 x 360, cx is 360, cy is 180, and px
    // and py are 2: longitude 151 gives x 360 + 302 = 662, and latitude -33 gives y 2 * 123 = 246.
    const int cx = RoundHalfEven(w / 2.0);
    const int cy = RoundHalfEven(h / 2.0);
    const int px = RoundHalfEven(w / 360.0);
    const int py = RoundHalfEven(h / 180.0);
    int x = 0;
    if (longitude == -180) x = 1;
    else if (longitude < 0) x = px * (longitude + 180);
    else if (longitude == 0) x = cx;
    else x = cx + px * longitude;
    int y = 0;
    // On a map 360 high the general formula would give 2 * 180 = 360 here, one row below the last.
    if (latitude == -90) y = h - 1;
    else if (latitude == 0) y = cy;
    else y = py * (90 - latitude);
    return {x, y};
}

frmGeo::frmGeo(const QString& lat, const QString& lon, QWidget* owner) : QDialog(owner)
{
    setObjectName("frmGeo");
    setWindowTitle("Map Sound File");
    setModal(true);
    setFixedSize(TwipsToPixels(10875), TwipsToPixels(7170));
    setCursor(Qt::ArrowCursor);

    picture1_ = new QLabel(this);
    picture1_->setObjectName("Picture1");
    QPixmap map(platform::ProgramPath("Images/worldmap.png"));
    if (map.isNull()) {
        map = QPixmap(kMapW, kMapH);
        map.fill(QColor(164, 196, 226));
    }
    picture1_->setPixmap(map);
    picture1_->setGeometry(2, 2, map.width(), map.height());
    // Without tracking, the label would get move events only while a mouse button is held.
    picture1_->setMouseTracking(true);
    picture1_->installEventFilter(this);

    line1_ = new QWidget(picture1_);
    line1_->setObjectName("Line1");
    line1_->setStyleSheet("background: red;");
    // The marks are children of the picture, so they use its pixel coordinates. They let the mouse
    // through; otherwise the picture would miss moves over them.
    line1_->setAttribute(Qt::WA_TransparentForMouseEvents);
    line2_ = new QWidget(picture1_);
    line2_->setObjectName("Line2");
    line2_->setStyleSheet("background: red;");
    line2_->setAttribute(Qt::WA_TransparentForMouseEvents);
    shape1_ = new QLabel(picture1_);
    shape1_->setObjectName("Shape1");
    shape1_->setStyleSheet("border: 1px solid red; border-radius: 2px; background: transparent;");
    shape1_->resize(5, 9);
    shape1_->setAttribute(Qt::WA_TransparentForMouseEvents);
    readOut_ = new QLabel(picture1_);
    readOut_->setObjectName("ReadOut");
    readOut_->setStyleSheet("background: #ffffc0; border: 1px solid #808060;");
    readOut_->setGeometry(4, kMapH - 24, 90, 18);
    readOut_->setAttribute(Qt::WA_TransparentForMouseEvents);

    const int below = map.height() + 12;
    auto* coords = new QGroupBox("Lat / Long", this);
    coords->setObjectName("Frame1");
    coords->setGeometry(8, below, 330, 100);
    auto* latLabel = new QLabel("Latitude:", coords);
    latLabel->setGeometry(12, 24, 80, 24);
    text1_ = new QLineEdit(coords);
    text1_->setObjectName("Text1");
    text1_->setGeometry(96, 24, 130, 24);
    auto* lonLabel = new QLabel("Longitude:", coords);
    lonLabel->setGeometry(12, 58, 80, 24);
    text2_ = new QLineEdit(coords);
    text2_->setObjectName("Text2");
    text2_->setGeometry(96, 58, 130, 24);
    auto* unused = new QCheckBox(coords);
    unused->setObjectName("Check1");
    unused->setGeometry(236, 24, 20, 24);

    auto* server = new QGroupBox("Server Location", this);
    server->setObjectName("Frame2");
    server->setGeometry(346, below, 250, 100);
    auto* ip = new QLabel("IP Address:", server);
    ip->setGeometry(10, 24, 84, 24);
    (new QLineEdit(server))->setGeometry(96, 24, 120, 24);
    auto* web = new QLabel("Web Address:", server);
    web->setGeometry(10, 58, 84, 24);
    (new QLineEdit(server))->setGeometry(96, 58, 120, 24);
    (new QCheckBox(server))->setGeometry(222, 24, 20, 24);
    (new QCheckBox(server))->setGeometry(222, 58, 20, 24);

    auto* plot = new QPushButton("Plot Map", this);
    plot->setObjectName("Command2");
    plot->setGeometry(606, below + 4, 110, 28);
    check4_ = new QCheckBox("Mouse Tracking", this);
    check4_->setObjectName("Check4");
    check4_->setGeometry(606, below + 38, 120, 24);
    check4_->setChecked(true);
    auto* close = new QPushButton("Close", this);
    close->setObjectName("Command1");
    close->setGeometry(606, below + 70, 110, 28);

    connect(plot, &QPushButton::clicked, this, [this] { PlotEnteredPosition(); });
    connect(check4_, &QCheckBox::toggled, this, [this](bool on) {
        bTracking_ = on;
        readOut_->setVisible(on);
    });
    // Closing the map closes the map window only; the program goes on.
    connect(close, &QPushButton::clicked, this, [this] { accept(); });

    if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    // The box was ticked before its handler was connected, so the flag is read here by hand.
    bTracking_ = check4_->isChecked();
    // Puts the mark at the centre first, so it has a place even when a given text can't be read.
    // PlotEnteredPosition then runs before the window is shown, and so does any error message it
    // raises.
    PlotMap(0, 0);
    text1_->setText(lat);
    text2_->setText(lon);
    PlotEnteredPosition();
}

void frmGeo::ShowCrossHair(const QPoint& at)
{
    const int w = picture1_->width();
    const int h = picture1_->height();
    line1_->setGeometry(at.x(), 0, 1, h);
    line2_->setGeometry(0, at.y(), w, 1);
    shape1_->move(at.x() - 2, at.y() - 4);
}

// The first argument is used as the longitude and the second as the latitude, whatever their names
// say; PlotEnteredPosition passes them in that order.
QString frmGeo::PlotMap(int lLat, int lLong)
{
    const QPoint p = PlotPoint(lLat, lLong, picture1_->width(), picture1_->height());
    crossHair_ = p;
    ShowCrossHair(p);
    return QString::number(p.x()) + "," + QString::number(p.y());
}

// Latitude is read and checked in full before longitude, so with two bad texts only the latitude's
// error shows.
void frmGeo::PlotEnteredPosition()
{
    const std::optional<double> lat = ReadCoordinate(text1_->text(), QLatin1Char('N'), QLatin1Char('S'));
    if (!lat) return ShowError(13, "Type mismatch");
    const std::optional<std::int16_t> wholeLat = RoundNum(*lat);
    if (!wholeLat) return ShowError(6, "Overflow");
    const std::optional<double> lon = ReadCoordinate(text2_->text(), QLatin1Char('E'), QLatin1Char('W'));
    if (!lon) return ShowError(13, "Type mismatch");
    const std::optional<std::int16_t> wholeLon = RoundNum(*lon);
    if (!wholeLon) return ShowError(6, "Overflow");
    PlotMap(*wholeLon, *wholeLat);
}

void frmGeo::TrackCrossHair(const QPoint& at)
{
    if (!bTracking_) return;
    ShowCrossHair(at);
}

bool frmGeo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == picture1_ && event->type() == QEvent::MouseMove)
        TrackCrossHair(static_cast<QMouseEvent*>(event)->position().toPoint());
    return QDialog::eventFilter(watched, event);
}

}  // namespace ml
