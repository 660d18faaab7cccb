/*
 * Builds the modal about box and paints its pictures at run time with QPainter, so no image files
 * are loaded. Open creates the dialog on the stack, centres it over the parent's window and blocks
 * in exec until the box closes. The constructor fixes the size first, because the pictures and
 * positions are computed from it, then creates the pictures before the labels that lie over them.
 * The version text is filled in before the final layout, which measures the finished labels. The
 * button leads to CloseAbout, which ends exec and lets Open return.
 */
#include "shell/about/About.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "controls/Twips.h"
#include "version.h"

namespace ml {
namespace {

// The product artwork: a meadow at dawn under a wide sky, with the product's name.
QPixmap Artwork(const QSize& size) {
    QPixmap pix(size);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width(), h = size.height();

    // A new pixmap's contents are undefined, so this fill has to cover all of it. Below 0.7 of the
    // height the gradient simply continues in its last colour.
    QLinearGradient sky(0, 0, 0, h * 0.7);
    sky.setColorAt(0.0, QColor(38, 62, 120));
    sky.setColorAt(0.55, QColor(214, 142, 118));
    sky.setColorAt(1.0, QColor(250, 214, 150));
    p.fillRect(pix.rect(), sky);

    // The glow fades to zero alpha exactly at the ellipse's radius, so no rim shows. Its lower
    // part is covered by the hills, which must therefore be drawn later.
    QRadialGradient sun(QPointF(w * 0.72, h * 0.56), h * 0.32);
    sun.setColorAt(0.0, QColor(255, 246, 214, 255));
    sun.setColorAt(0.18, QColor(255, 232, 170, 230));
    sun.setColorAt(1.0, QColor(255, 210, 150, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(QPointF(w * 0.72, h * 0.56), h * 0.32, h * 0.32);

    // Fills one ridge from its wavy crest down to the bottom edge. Two sines of unrelated
    // frequency keep the crest from repeating visibly; together they stay within 1.4 * amp of
    // base. It relies on the NoPen set for the sun, otherwise each ridge would get an outline.
    auto hill = [&](double base, double amp, double phase, double freq, const QColor& top, const QColor& bottom) {
        QPainterPath path(QPointF(0, h));
        // The step is clamped so that the last point falls exactly on the right edge: for a width
        // of 470 the points end 464, 468, 470. The break inside the body is the only exit.
        for (int x = 0;; x = std::min(x + 4, size.width())) {
            const double y = base + amp * std::sin(phase + x * freq) + amp * 0.4 * std::sin(phase * 2 + x * freq * 2.7);
            path.lineTo(x, y);
            if (x == size.width()) break;
        }
        path.lineTo(w, h);
        path.closeSubpath();
        QLinearGradient g(0, base - amp, 0, h);
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        p.setBrush(g);
        p.drawPath(path);
    };
    // Farthest ridge first; each nearer one starts lower and paints over the foot of the one
    // behind.
    hill(h * 0.62, h * 0.04, 0.5, 0.011, QColor(118, 128, 150), QColor(90, 104, 122));
    hill(h * 0.70, h * 0.05, 2.1, 0.008, QColor(96, 134, 84), QColor(60, 100, 60));
    hill(h * 0.80, h * 0.035, 4.0, 0.013, QColor(84, 140, 62), QColor(40, 92, 40));

    // Grass in the foreground.
    QPen grass(QColor(30, 74, 34));
    grass.setWidthF(1.2);
    p.setPen(grass);
    // The blades are scattered by remainders instead of random numbers, so the picture is the same
    // each time. Blade 10, for instance, is 8 + (137 mod 18) = 19 pixels long; lengths stay below
    // 26 and the lean within 5 either way.
    for (int i = 0; i < 220; ++i) {
        const double x = std::fmod(i * 37.3, w);
        const double len = 8 + std::fmod(i * 13.7, 18);
        const double lean = std::sin(i * 1.7) * 5;
        p.drawLine(QPointF(x, h), QPointF(x + lean, h - len));
    }

    // A lark over the meadow.
    QPen bird(QColor(40, 40, 56));
    bird.setWidthF(2.0);
    p.setPen(bird);
    // The last hill's gradient is still the current brush and would fill the open wing curves.
    p.setBrush(Qt::NoBrush);
    auto wing = [&](double cx, double cy, double s) {
        QPainterPath path(QPointF(cx - s, cy));
        path.quadTo(QPointF(cx - s / 2, cy - s * 0.6), QPointF(cx, cy));
        path.quadTo(QPointF(cx + s / 2, cy - s * 0.6), QPointF(cx + s, cy));
        p.drawPath(path);
    };
    wing(w * 0.26, h * 0.40, 14);
    wing(w * 0.34, h * 0.35, 9);

    // The name.
    QFont title(QStringLiteral("DejaVu Serif"));
    title.setPixelSize(static_cast<int>(h * 0.13));
    title.setItalic(true);
    title.setBold(true);
    p.setFont(title);
    const QRectF titleRect(0, h * 0.07, w, h * 0.16);
    // The dark, half-transparent copy goes down first, two pixels off, as a shadow that keeps the
    // light text readable against the sky.
    p.setPen(QColor(0, 0, 0, 90));
    p.drawText(titleRect.translated(2, 2), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Meadowlight"));
    p.setPen(QColor(255, 250, 236));
    p.drawText(titleRect, Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Meadowlight"));
    QFont sub(QStringLiteral("DejaVu Sans"));
    sub.setPixelSize(static_cast<int>(h * 0.04));
    sub.setLetterSpacing(QFont::AbsoluteSpacing, 2.0);
    p.setFont(sub);
    p.setPen(QColor(255, 240, 220, 230));
    p.drawText(QRectF(0, h * 0.22, w, h * 0.06), Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("ACOUSTIC ENVIRONMENTS"));
    return pix;
}

// The band along the bottom.
QPixmap Band(const QSize& size) {
    QPixmap pix(size);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, QColor(30, 70, 36));
    g.setColorAt(1, QColor(14, 40, 22));
    p.fillRect(pix.rect(), g);
    QPen line(QColor(255, 255, 255, 26));
    line.setWidthF(1.0);
    p.setPen(line);
    // Four faint waves at 0.30, 0.48, 0.66 and 0.84 of the height; adding k to the phase keeps
    // them from running in parallel.
    for (int k = 0; k < 4; ++k) {
        QPainterPath path(QPointF(0, size.height() * (0.3 + 0.18 * k)));
        for (int x = 0; x <= size.width(); x += 6)
            path.lineTo(x, size.height() * (0.3 + 0.18 * k) + 3 * std::sin(x * 0.03 + k));
        p.drawPath(path);
    }
    return pix;
}

// The parent owns the returned label. Siblings created later stack higher, so call this after the
// picture labels exist, or the text ends up behind them.
QLabel* OverlayLabel(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setAttribute(Qt::WA_TranslucentBackground);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QColor(236, 244, 226));
    l->setPalette(pal);
    return l;
}

}  // namespace

frmAbout1::frmAbout1(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint) {  // no title bar, not in the task bar
    setObjectName(QStringLiteral("frmAbout1"));
    setWindowTitle(QString());
    setModal(true);
    setFixedSize(TwipsToPixels(7065), TwipsToPixels(7365));

    Image2_ = new QLabel(this);
    Image2_->setObjectName(QStringLiteral("Image2"));
    Image2_->setGeometry(0, 0, width(), TwipsToPixels(6120));
    Image2_->setPixmap(Artwork(Image2_->size()));

    Image1_ = new QLabel(this);
    Image1_->setObjectName(QStringLiteral("Image1"));
    // The band takes whatever height is left instead of a converted length of its own, so rounding
    // can't open a gap at the bottom.
    Image1_->setGeometry(0, TwipsToPixels(6120), width(), height() - TwipsToPixels(6120));
    Image1_->setScaledContents(true);
    Image1_->setPixmap(Band(Image1_->size()));

    QFont small = font();
    small.setPointSizeF(8);

    Label1_ = OverlayLabel(this, "Label1", QStringLiteral("Version"));
    Label1_->setFont(small);
    Label3_ = OverlayLabel(this, "Label3", QString());
    QFont bold = small;
    bold.setBold(true);
    Label3_->setFont(bold);

    Label2_ = OverlayLabel(this, "Label2",
                           QStringLiteral("Meadowlight\nSounds of nature, mixed live\n\u00A9 The Meadowlight developers"));
    QFont notice(QStringLiteral("Verdana"));
    notice.setPointSizeF(8.25);
    Label2_->setFont(notice);
    Label2_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Command1_ = new QPushButton(QStringLiteral("Ok"), this);
    Command1_->setObjectName(QStringLiteral("Command1"));
    Command1_->setDefault(true);
    connect(Command1_, &QPushButton::clicked, this, &frmAbout1::CloseAbout);

    // Needs Label3_ with its bold font already set, since it also sizes the label to the text.
    ShowVersionNumber();

    // The design's places; labels and the button grow to their text where the fonts here are wider,
    // and the notice moves left rather than run into "Version".
    Label1_->adjustSize();
    Label1_->move(TwipsToPixels(5130), TwipsToPixels(6180) + 2);
    Label3_->move(Label1_->geometry().right() + 5, TwipsToPixels(6180) + 2);
    Label2_->adjustSize();
    // Takes the design's place or the rightmost one that leaves 12 pixels before "Version",
    // whichever is further left. With "Version" at 342, a design place of 162 and a notice 200
    // wide, the result is 130; a notice 340 wide would give -10, which the next line raises to 4.
    const int noticeLeft = std::min(TwipsToPixels(2430), Label1_->x() - 12 - Label2_->width());
    Label2_->move(std::max(4, noticeLeft), TwipsToPixels(6210));
    Command1_->resize(std::max(TwipsToPixels(525), Command1_->sizeHint().width()), TwipsToPixels(375));
    // Placed from its final size, so a wider button grows to the left and keeps its margin to the
    // corner.
    Command1_->move(width() - Command1_->width() - TwipsToPixels(60), height() - Command1_->height() - TwipsToPixels(60));

    // With a parent, Open does the centring instead.
    if (!parent) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
}

QString frmAbout1::VersionText(int major, int minor, int revision) {
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(revision);
}

void frmAbout1::ShowVersionNumber() {
    Label3_->setText(VersionText(MEADOWLIGHT_VERSION_MAJOR, MEADOWLIGHT_VERSION_MINOR, MEADOWLIGHT_VERSION_PATCH));
    // No layout manages this label, so it would keep its old size and cut off a longer text.
    Label3_->adjustSize();
}

void frmAbout1::CloseAbout() {
    hide();
    accept();
}

void frmAbout1::Open(QWidget* parent) {
    frmAbout1 box(parent);
    if (parent) box.move(parent->window()->geometry().center() - box.rect().center());
    box.exec();
}

}  // namespace ml
