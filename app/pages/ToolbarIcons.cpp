/*
 * Paints the toolbar pictures with vector calls, so no image files are needed. ToolbarIcon checks
 * the key and then has Draw paint the same picture into two pixmaps, 32 and 64 pixels wide. Draw
 * picks the shapes in one chain of comparisons and works on a 32 by 32 grid, which the painter's
 * scale carries to the larger size. A new key has to be added both to the list in ToolbarIcon and
 * to the chain in Draw.
 */
#include "app/pages/ToolbarIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace ml::pages {

namespace {

constexpr int kSize = 32;

const QColor kInk(0x2b, 0x3a, 0x4a);
const QColor kLeaf(0x3f, 0x9b, 0x4f);
const QColor kSky(0x4a, 0x90, 0xd9);
const QColor kSun(0xf2, 0xb2, 0x30);
const QColor kRed(0xd8, 0x3a, 0x35);

QPen Pen(const QColor& c, double w = 2.0) {
    QPen p(c, w);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// Sun and hills are placed by fractions of r, so the same picture works from 10 by 9 up to 26 by
// 20 units. It leaves the painter with no pen and a green brush; callers set their own before
// drawing on.
void Landscape(QPainter& p, const QRectF& r) {
    p.setPen(Pen(kInk, 1.6));
    p.setBrush(QColor(0xe8, 0xf2, 0xfb));
    p.drawRoundedRect(r, 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(kSun);
    p.drawEllipse(QPointF(r.right() - r.width() * 0.28, r.top() + r.height() * 0.3), r.width() * 0.11, r.width() * 0.11);
    QPainterPath hills;
    // One unit inside the frame, which clears the inner half (0.8) of the 1.6 wide outline.
    hills.moveTo(r.left() + 1, r.bottom() - 1);
    hills.lineTo(r.left() + r.width() * 0.35, r.top() + r.height() * 0.45);
    hills.lineTo(r.left() + r.width() * 0.6, r.top() + r.height() * 0.72);
    hills.lineTo(r.left() + r.width() * 0.75, r.top() + r.height() * 0.58);
    hills.lineTo(r.right() - 1, r.bottom() - 1);
    hills.closeSubpath();
    p.setBrush(kLeaf);
    p.drawPath(hills);
}

void Draw(QPainter& p, const QString& key) {
    if (key == QLatin1String("enviro")) {  // a collection: environments stacked
        // Painted from back to front: first the upper right picture at (12, 4), then (8, 8), and
        // last the lower left one at (4, 12), which overlaps the others.
        for (int i = 2; i >= 0; --i) Landscape(p, QRectF(4 + i * 4, 4 + (2 - i) * 4, 18, 14));
    } else if (key == QLatin1String("background")) {  // show pictures
        Landscape(p, QRectF(3, 6, 26, 20));
    } else if (key == QLatin1String("envman")) {  // choose an environment: a leaf
        QPainterPath leaf;
        leaf.moveTo(6, 27);
        leaf.cubicTo(4, 12, 14, 4, 27, 4);
        leaf.cubicTo(28, 18, 20, 27, 6, 27);
        p.setPen(Pen(kLeaf.darker(140), 1.6));
        p.setBrush(kLeaf);
        p.drawPath(leaf);
        p.setPen(Pen(QColor(0xe8, 0xf5, 0xe9), 1.6));
        p.drawLine(QPointF(7, 26), QPointF(22, 10));
    } else if (key == QLatin1String("mix")) {  // edit sounds: three faders
        // Heights of the knob centres: 20 gives a knob from 17 to 23 on the middle fader.
        const double knobs[3] = {11, 20, 15};
        for (int i = 0; i < 3; ++i) {
            const double x = 8 + i * 8;
            p.setPen(Pen(kInk, 2));
            p.drawLine(QPointF(x, 5), QPointF(x, 27));
            p.setPen(Pen(kInk, 1.2));
            p.setBrush(kSky);
            p.drawRoundedRect(QRectF(x - 4, knobs[i] - 3, 8, 6), 1.5, 1.5);
        }
    } else if (key == QLatin1String("preferences")) {  // a gear
        QPainterPath gear;
        const QPointF c(16, 16);
        for (int i = 0; i < 16; ++i) {
            const double a = i * M_PI / 8;
            // Sixteen points, 22.5 degrees apart, alternate between radius 13 and 10, which makes
            // eight teeth.
            const double r = (i % 2 == 0) ? 13 : 10;
            const QPointF pt(c.x() + r * qCos(a), c.y() + r * qSin(a));
            if (i == 0) gear.moveTo(pt); else gear.lineTo(pt);
        }
        gear.closeSubpath();
        gear.addEllipse(c, 4, 4);
        // With the odd-even rule the inner circle becomes a hole, and the transparent background
        // shows through it.
        gear.setFillRule(Qt::OddEvenFill);
        p.setPen(Pen(kInk, 1.4));
        p.setBrush(QColor(0x8a, 0x99, 0xa8));
        p.drawPath(gear);
    } else if (key == QLatin1String("manageslideshow")) {  // the picture library: a film strip
        p.setPen(Pen(kInk, 1.4));
        p.setBrush(kInk);
        p.drawRoundedRect(QRectF(3, 7, 26, 18), 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        for (int i = 0; i < 6; ++i) {
            p.drawRect(QRectF(5 + i * 4, 8.5, 2, 2));
            p.drawRect(QRectF(5 + i * 4, 21.5, 2, 2));
        }
        Landscape(p, QRectF(5, 11.5, 10, 9));
        Landscape(p, QRectF(17, 11.5, 10, 9));
    } else if (key == QLatin1String("record")) {  // a microphone
        p.setPen(Pen(kInk, 1.6));
        p.setBrush(kRed);
        p.drawRoundedRect(QRectF(11, 3, 10, 16), 5, 5);
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
        // From 200 degrees over 140 this runs to 340, the lower curve under the microphone.
        p.drawArc(QRectF(7, 8, 18, 16), 200 * 16, 140 * 16);
        p.drawLine(QPointF(16, 24), QPointF(16, 28));
        p.drawLine(QPointF(11, 28.5), QPointF(21, 28.5));
    } else if (key == QLatin1String("alarm")) {  // an alarm clock
        p.setPen(Pen(kInk, 1.6));
        p.setBrush(kSun);
        p.drawEllipse(QPointF(7, 7), 4, 4);
        p.drawEllipse(QPointF(25, 7), 4, 4);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(16, 17), 11, 11);
        p.drawLine(QPointF(16, 17), QPointF(16, 10));
        p.drawLine(QPointF(16, 17), QPointF(21, 19));
    } else if (key == QLatin1String("save")) {  // record what is heard: a disk with a red dot
        p.setPen(Pen(kInk, 1.6));
        p.setBrush(kSky);
        p.drawRoundedRect(QRectF(4, 4, 24, 24), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(9, 4, 14, 8));
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawEllipse(QPointF(16, 20), 4.5, 4.5);
    } else if (key == QLatin1String("web")) {  // a globe
        p.setPen(Pen(kInk, 1.5));
        p.setBrush(QColor(0xd6, 0xea, 0xfb));
        p.drawEllipse(QPointF(16, 16), 12, 12);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(16, 16), 5, 12);
        p.drawLine(QPointF(4, 16), QPointF(28, 16));
        p.drawLine(QPointF(6, 10), QPointF(26, 10));
        p.drawLine(QPointF(6, 22), QPointF(26, 22));
    } else if (key == QLatin1String("help")) {  // a question mark
        p.setPen(Qt::NoPen);
        p.setBrush(kSky);
        p.drawEllipse(QPointF(16, 16), 13, 13);
        QFont f = p.font();
        f.setBold(true);
        // A size in pixels grows with the painter's scale and does not depend on the screen's
        // resolution, unlike one in points.
        f.setPixelSize(20);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(3, 3, 26, 26), Qt::AlignCenter, QStringLiteral("?"));
    } else if (key == QLatin1String("exit")) {  // a power symbol
        p.setPen(Pen(kRed, 3));
        p.setBrush(Qt::NoBrush);
        // Starts at 120 degrees and runs 300 to 420, which is 60, so the gap at the top lies
        // between 60 and 120 degrees, where the vertical stroke goes.
        p.drawArc(QRectF(6, 7, 20, 20), 120 * 16, 300 * 16);
        p.drawLine(QPointF(16, 4), QPointF(16, 15));
    }
}

}  // namespace

QIcon ToolbarIcon(const QString& imageKey) {
    static const QStringList known = {"enviro", "background", "envman", "mix", "preferences", "manageslideshow",
                                      "record", "alarm", "save", "web", "help", "exit"};
    // Draw has no branch for other keys and would leave blank pixmaps, which make an icon that is
    // not null.
    if (!known.contains(imageKey)) return {};
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pm(kSize * scale, kSize * scale);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        Draw(p, imageKey);
        // Painting is finished before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace ml::pages
