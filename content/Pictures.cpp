/*
 * Paints pictures in code with QPainter, with sizes given mostly as fractions of the width and
 * height so that a scene keeps its layout at other sizes. Paint makes the image, sets up one
 * random generator and runs a list of helper calls for the chosen scene. The helpers paint opaque
 * or translucent layers from back to front, so a later call covers an earlier one. Those that
 * scatter or vary shapes take their numbers from the same generator, so an added or moved draw
 * changes what follows it in that scene. The tile is a shrunken meadow, while the slider thumbs
 * use neither the scenes nor the generator.
 */
#include "content/Pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

#include "content/Synth.h"

namespace content::pictures {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The gradient ends at h * horizon and the fill goes on below it in the plain bottom colour. With
// h = 300 and horizon = 0.6 the blend runs over rows 0 to 180, and land or water painted later
// usually hides the rest.
void sky(QPainter& p, int w, int h, QColor top, QColor bottom, double horizon = 1.0) {
    QLinearGradient g(0, 0, 0, h * horizon);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(0, 0, w, h, g);
}

// Draws a disc of radius r inside a soft halo of radius 3r. The halo goes first, because the core
// has to lie on top of its brightest part.
void glow(QPainter& p, QPointF c, double r, QColor core, QColor halo) {
    QRadialGradient g(c, r * 3);
    g.setColorAt(0, halo);
    // The outer stop is the halo colour with alpha 0, so the halo fades out in its own hue and
    // reaches its rim without a visible edge.
    QColor clear = halo;
    clear.setAlpha(0);
    g.setColorAt(1, clear);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, r * 3, r * 3);
    p.setBrush(core);
    p.drawEllipse(c, r, r);
}

// A band of rolling hills: a sum of sines along the width, filled down to the bottom.
void hills(QPainter& p, int w, int h, double baseY, double amp, QColor top, QColor bottom, synth::Rng& r) {
    // Four draws per call, in this order. f1 and f2 count half waves across the width, so f1 = 2
    // gives one full wave, and the phases shift the ridge sideways so that two ridges in one scene
    // differ.
    const double f1 = r.range(1.0, 2.2), f2 = r.range(2.5, 5.0), ph1 = r.range(0, 6.28), ph2 = r.range(0, 6.28);
    QPainterPath path;
    path.moveTo(0, h);
    for (int x = 0; x <= w; x += 4) {
        const double u = static_cast<double>(x) / w;
        // The weights 0.7 and 0.3 add up to 1, so the ridge stays within baseY - amp and baseY +
        // amp. Callers can rely on that when they place other things against it.
        const double y = baseY + amp * (std::sin(u * kPi * f1 + ph1) * 0.7 + std::sin(u * kPi * f2 + ph2) * 0.3);
        path.lineTo(x, y);
    }
    // The outline began in the bottom left corner and now comes down to the bottom right one, so
    // closing it makes a solid shape that covers all that was painted below the ridge.
    path.lineTo(w, h);
    path.closeSubpath();
    // The gradient starts at the highest point that the ridge can reach, so the crest colour
    // doesn't depend on the random shape.
    QLinearGradient g(0, baseY - amp, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(path);
}

// Three overlapping triangles, widening downwards, and a short trunk, all in one colour. baseY is
// the foot of the trunk and height the full height of the tree.
void pine(QPainter& p, double x, double baseY, double height, QColor c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double wd = height * 0.35;
    for (int tier = 0; tier < 3; ++tier) {
        const double top = baseY - height + tier * height * 0.22;
        // For height = 100 the tiers span 100 to 51, 78 to 33 and 56 to 15 above baseY, with half
        // widths of 21, 28 and 35. Each tier starts above the foot of the one before, so no sky
        // shows between them.
        const double bot = baseY - height * 0.15 - (2 - tier) * height * 0.18;
        QPolygonF tri;
        tri << QPointF(x, top) << QPointF(x - wd * (0.6 + tier * 0.2), bot) << QPointF(x + wd * (0.6 + tier * 0.2), bot);
        p.drawPolygon(tri);
    }
    // The trunk reaches 0.2 of the height up, a little past the foot of the lowest tier at 0.15,
    // so the two join without a gap.
    p.drawRect(QRectF(x - height * 0.03, baseY - height * 0.2, height * 0.06, height * 0.2));
}

void stars(QPainter& p, int w, int h, int count, synth::Rng& r) {
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        // The factor 0.55 keeps the stars in the upper part of the picture, and s is a radius in
        // pixels that doesn't grow with the picture.
        const double x = r.uniform() * w, y = r.uniform() * h * 0.55, s = r.range(0.6, 1.8);
        // The random alpha makes some stars faint and others bright, although they share one
        // colour.
        p.setBrush(QColor(255, 255, 240, static_cast<int>(r.range(90, 255))));
        p.drawEllipse(QPointF(x, y), s, s);
    }
}

void flowers(QPainter& p, int w, int h, double fromY, int count, synth::Rng& r) {
    static const QColor colours[] = {QColor(250, 240, 90), QColor(255, 255, 255), QColor(230, 120, 180), QColor(170, 130, 230)};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        // An exponent below 1 pushes the draws towards 1, which is the bottom edge: 0.25 becomes
        // about 0.38. The meadow so looks denser near the viewer. fromY must lie above h, since
        // the next line divides by their distance.
        const double y = fromY + std::pow(r.uniform(), 0.7) * (h - fromY), x = r.uniform() * w;
        // The radius grows from 1 at fromY to 4 at the bottom edge, which gives the field its
        // depth.
        const double s = 1.0 + 3.0 * (y - fromY) / (h - fromY);
        // The upper bound of integer() is included, so 0 to 3 fits the four colours. Adding a
        // colour means raising the 3 as well.
        p.setBrush(colours[r.integer(0, 3)]);
        p.drawEllipse(QPointF(x, y), s, s * 0.8);
    }
}

// Fills from the horizon down to the bottom edge and scatters 60 light strokes over the water. The
// horizon must lie above h, because the strokes are sized by their share of that distance.
void sea(QPainter& p, int w, int h, double horizon, QColor far, QColor near, synth::Rng& r) {
    QLinearGradient g(0, horizon, 0, h);
    g.setColorAt(0, far);
    g.setColorAt(1, near);
    p.fillRect(QRectF(0, horizon, w, h - horizon), g);
    for (int i = 0; i < 60; ++i) {
        // An exponent above 1 crowds the strokes towards the horizon: a draw of 0.5 lands at about
        // 0.33 of the way down.
        const double y = horizon + std::pow(r.uniform(), 1.6) * (h - horizon), x = r.uniform() * w;
        // Strokes are 10 pixels long at the horizon and 70 at the bottom edge, and the pen below
        // grows from 1 to 3 in step, so near ripples look larger.
        const double len = 10 + 60 * (y - horizon) / (h - horizon);
        p.setPen(QPen(QColor(255, 255, 255, 70), 1 + 2 * (y - horizon) / (h - horizon)));
        p.drawLine(QPointF(x, y), QPointF(x + len, y));
    }
}

void rainStreaks(QPainter& p, int w, int h, int count, synth::Rng& r) {
    for (int i = 0; i < count; ++i) {
        // The start ranges from -30 to w + 30, beyond both sides, so that the slanting streaks
        // don't leave the right edge bare.
        const double x = r.uniform() * (w + 60) - 30, y = r.uniform() * h, len = r.range(12, 30);
        p.setPen(QPen(QColor(220, 230, 240, static_cast<int>(r.range(40, 110))), 1));
        // Each streak leans left by a quarter of its length: one of 20 falls 20 pixels and drifts
        // 5.
        p.drawLine(QPointF(x, y), QPointF(x - len * 0.25, y + len));
    }
}

// Stacks four tiers on the centre line cx, each with a trapezoid roof and a block under it. size
// is the width scale of the lowest tier, and the whole tower with its spire rises 1.45 times size
// above baseY.
void pagoda(QPainter& p, double cx, double baseY, double size, QColor c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    for (int tier = 0; tier < 4; ++tier) {
        // The tiers shrink to 1.0, 0.8, 0.6 and 0.4 of size, and each sits 0.32 of size higher
        // than the one below.
        const double wd = size * (1.0 - tier * 0.2), y = baseY - tier * size * 0.32;
        QPolygonF roof;
        roof << QPointF(cx - wd * 0.7, y - size * 0.1) << QPointF(cx + wd * 0.7, y - size * 0.1)
             << QPointF(cx + wd * 0.45, y - size * 0.24) << QPointF(cx - wd * 0.45, y - size * 0.24);
        p.drawPolygon(roof);
        p.drawRect(QRectF(cx - wd * 0.35, y - size * 0.1, wd * 0.7, size * 0.12));
    }
    // The spire runs from 1.45 down to 1.20 of size above baseY. That is just where the top roof
    // ends: 3 * 0.32 + 0.24 = 1.20. Changing the number of tiers or their spacing means moving it
    // too.
    p.drawRect(QRectF(cx - size * 0.02, baseY - size * 1.45, size * 0.04, size * 0.25));
}

// A fixed figure without random draws. The order matters: the breast covers part of the body and
// head, and the eye comes last so that nothing hides it.
void birdOnBranch(QPainter& p, int w, int h) {
    p.setPen(QPen(QColor(80, 55, 35), h * 0.035, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, h * 0.72), QPointF(w, h * 0.6));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(95, 85, 75));
    p.drawEllipse(QPointF(w * 0.5, h * 0.5), w * 0.11, h * 0.1);          // body
    p.drawEllipse(QPointF(w * 0.6, h * 0.4), w * 0.055, h * 0.065);       // head
    p.setBrush(QColor(215, 100, 40));
    p.drawEllipse(QPointF(w * 0.55, h * 0.52), w * 0.06, h * 0.065);      // red breast
    QPolygonF tail;
    tail << QPointF(w * 0.4, h * 0.52) << QPointF(w * 0.3, h * 0.62) << QPointF(w * 0.33, h * 0.5);
    p.setBrush(QColor(80, 70, 62));
    p.drawPolygon(tail);
    QPolygonF beak;
    beak << QPointF(w * 0.65, h * 0.39) << QPointF(w * 0.7, h * 0.405) << QPointF(w * 0.65, h * 0.42);
    p.setBrush(QColor(230, 190, 60));
    p.drawPolygon(beak);
    p.setBrush(Qt::black);
    // Both radii come from w, so the eye stays round, while the body and head stretch with the
    // shape of the picture.
    p.drawEllipse(QPointF(w * 0.615, h * 0.39), w * 0.008, w * 0.008);
}

void owl(QPainter& p, int w, int h) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 25, 20));
    p.drawEllipse(QPointF(w * 0.5, h * 0.62), w * 0.1, h * 0.17);
    p.drawEllipse(QPointF(w * 0.5, h * 0.42), w * 0.085, h * 0.09);
    QPolygonF ears;
    ears << QPointF(w * 0.43, h * 0.36) << QPointF(w * 0.44, h * 0.29) << QPointF(w * 0.47, h * 0.35);
    p.drawPolygon(ears);
    QPolygonF ear2;
    ear2 << QPointF(w * 0.57, h * 0.36) << QPointF(w * 0.56, h * 0.29) << QPointF(w * 0.53, h * 0.35);
    p.drawPolygon(ear2);
    p.setBrush(QColor(250, 200, 60));
    p.drawEllipse(QPointF(w * 0.465, h * 0.42), w * 0.022, w * 0.022);
    p.drawEllipse(QPointF(w * 0.535, h * 0.42), w * 0.022, w * 0.022);
    // The branch is drawn after the owl. At the middle it passes at 0.79 of the height, exactly
    // where the body ends (0.62 + 0.17), so the owl seems to sit behind and on it.
    p.setPen(QPen(QColor(35, 28, 20), h * 0.03));
    p.drawLine(QPointF(w * 0.1, h * 0.8), QPointF(w * 0.9, h * 0.78));
}

void bell(QPainter& p, int w, int h) {
    QPainterPath path;
    const double cx = w * 0.5, top = h * 0.22, bot = h * 0.72, half = w * 0.2;
    path.moveTo(cx - half * 0.35, top);
    // The left side is a curve from the narrow crown to the flared rim, and the right side below
    // mirrors it around cx. A change to one set of factors has to be made in the other.
    path.cubicTo(cx - half * 0.5, top + (bot - top) * 0.5, cx - half * 0.8, bot - 20, cx - half * 1.1, bot);
    path.lineTo(cx + half * 1.1, bot);
    path.cubicTo(cx + half * 0.8, bot - 20, cx + half * 0.5, top + (bot - top) * 0.5, cx + half * 0.35, top);
    path.closeSubpath();
    QLinearGradient g(cx - half, 0, cx + half, 0);
    g.setColorAt(0, QColor(120, 80, 30));
    // The bright stop sits left of the middle, so the flat outline looks like rounded metal lit
    // from one side.
    g.setColorAt(0.4, QColor(230, 180, 90));
    g.setColorAt(1, QColor(110, 70, 25));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(path);
    p.setBrush(QColor(90, 60, 25));
    p.drawRect(QRectF(cx - w * 0.02, top - h * 0.08, w * 0.04, h * 0.08));
    p.drawRect(QRectF(w * 0.2, top - h * 0.1, w * 0.6, h * 0.025));
    p.setPen(QPen(QColor(255, 240, 200, 90), 2));
    // Qt counts arc angles in sixteenths of a degree from the three o'clock position, so these
    // arcs run from -50 to +50 degrees and open to the left, like sound leaving the bell.
    for (int i = 1; i <= 3; ++i) p.drawArc(QRectF(cx + half * 1.2 + i * 12 - 30, bot - 60 - i * 8, 40 + i * 10, 80 + i * 16), -50 * 16, 100 * 16);
}

void bigWave(QPainter& p, int w, int h) {
    QPainterPath path;
    path.moveTo(0, h);
    path.lineTo(0, h * 0.7);
    path.cubicTo(w * 0.3, h * 0.62, w * 0.45, h * 0.2, w * 0.7, h * 0.25);
    // This curve swings out to about 0.85 of the width and comes back to 0.72, so the crest
    // overhangs the trough on its right.
    path.cubicTo(w * 0.85, h * 0.28, w * 0.82, h * 0.42, w * 0.72, h * 0.42);
    path.cubicTo(w * 0.8, h * 0.55, w * 0.9, h * 0.65, w, h * 0.66);
    path.lineTo(w, h);
    path.closeSubpath();
    QLinearGradient g(0, h * 0.2, 0, h);
    g.setColorAt(0, QColor(60, 160, 190));
    g.setColorAt(1, QColor(10, 50, 90));
    p.setPen(QPen(QColor(240, 250, 255, 200), 4));
    p.setBrush(g);
    p.drawPath(path);
}

}  // namespace

QImage Paint(Scene scene, int w, int h, std::uint64_t seed) {
    QImage img(w, h, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so it is filled before painting starts.
    img.fill(Qt::black);
    // The scene number goes into the seed, so two scenes painted with the same seed start from
    // different values. It is the position in the enum: inserting a scene in the middle changes
    // the random shapes of those after it.
    synth::Rng r(seed * 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(scene));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    switch (scene) {
    case Scene::Meadow:
        sky(p, w, h, QColor(70, 140, 220), QColor(190, 225, 250), 0.6);
        glow(p, QPointF(w * 0.8, h * 0.18), h * 0.06, QColor(255, 250, 220), QColor(255, 240, 170, 120));
        hills(p, w, h, h * 0.55, h * 0.05, QColor(120, 170, 90), QColor(70, 120, 60), r);
        // The nearer ridge is lower and more vivid than the far one and has to follow it, since
        // each ridge fills everything beneath it.
        hills(p, w, h, h * 0.68, h * 0.06, QColor(110, 190, 70), QColor(60, 140, 40), r);
        flowers(p, w, h, h * 0.7, 260, r);
        break;
    case Scene::MeadowEvening:
        sky(p, w, h, QColor(60, 70, 140), QColor(250, 170, 110), 0.62);
        glow(p, QPointF(w * 0.3, h * 0.52), h * 0.07, QColor(255, 210, 140), QColor(255, 160, 80, 140));
        hills(p, w, h, h * 0.58, h * 0.05, QColor(90, 100, 80), QColor(50, 60, 40), r);
        hills(p, w, h, h * 0.7, h * 0.05, QColor(70, 110, 50), QColor(35, 60, 25), r);
        flowers(p, w, h, h * 0.74, 150, r);
        break;
    case Scene::Shore:
        sky(p, w, h, QColor(90, 160, 230), QColor(210, 235, 250), 0.5);
        glow(p, QPointF(w * 0.2, h * 0.15), h * 0.05, QColor(255, 252, 230), QColor(255, 245, 200, 110));
        sea(p, w, h, h * 0.5, QColor(40, 110, 170), QColor(70, 170, 190), r);
        hills(p, w, h, h * 0.8, h * 0.03, QColor(235, 215, 165), QColor(210, 185, 130), r);
        break;
    case Scene::ShoreDusk:
        sky(p, w, h, QColor(40, 40, 100), QColor(240, 130, 100), 0.5);
        // The sun reaches from 0.39 to 0.55 of the height and the sea painted next starts at 0.5,
        // so its lower part sinks below the horizon.
        glow(p, QPointF(w * 0.6, h * 0.47), h * 0.08, QColor(255, 190, 120), QColor(255, 120, 80, 140));
        sea(p, w, h, h * 0.5, QColor(90, 60, 100), QColor(30, 40, 80), r);
        hills(p, w, h, h * 0.85, h * 0.02, QColor(120, 90, 70), QColor(70, 50, 40), r);
        break;
    case Scene::ForestNight:
        sky(p, w, h, QColor(5, 10, 35), QColor(25, 45, 90), 0.7);
        stars(p, w, h, 180, r);
        glow(p, QPointF(w * 0.75, h * 0.2), h * 0.05, QColor(245, 245, 225), QColor(200, 210, 255, 80));
        hills(p, w, h, h * 0.75, h * 0.04, QColor(10, 25, 20), QColor(5, 12, 10), r);
        // The trees come after the ground. The green value climbs from 15 to 32, so the later
        // trees, which overlap the earlier ones, stand out slightly.
        for (int i = 0; i < 18; ++i)
            pine(p, r.uniform() * w, h * r.range(0.8, 1.0), h * r.range(0.3, 0.6), QColor(5, 15 + i, 12));
        break;
    case Scene::NightPond:
        sky(p, w, h, QColor(10, 15, 45), QColor(40, 60, 100), 0.55);
        stars(p, w, h, 120, r);
        glow(p, QPointF(w * 0.3, h * 0.18), h * 0.045, QColor(250, 250, 230), QColor(210, 220, 255, 70));
        sea(p, w, h, h * 0.58, QColor(20, 30, 60), QColor(10, 15, 30), r);
        hills(p, w, h, h * 0.58, h * 0.04, QColor(15, 30, 25), QColor(10, 20, 15), r);
        break;
    case Scene::Rain:
        sky(p, w, h, QColor(90, 95, 105), QColor(160, 165, 170), 0.6);
        hills(p, w, h, h * 0.6, h * 0.06, QColor(70, 90, 80), QColor(50, 65, 55), r);
        hills(p, w, h, h * 0.75, h * 0.04, QColor(60, 100, 60), QColor(40, 70, 40), r);
        // The rain falls in front of the hills, so it is the last layer.
        rainStreaks(p, w, h, 700, r);
        break;
    case Scene::RainWindow: {
        sky(p, w, h, QColor(70, 80, 95), QColor(120, 130, 140));
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 160; ++i) {
            const double x = r.uniform() * w, y = r.uniform() * h, s = r.range(2, 7);
            // The centre of the gradient is moved up and left of the drop, which puts the
            // highlight off centre and makes the drop look round.
            QRadialGradient g(QPointF(x - s * 0.3, y - s * 0.3), s);
            g.setColorAt(0, QColor(230, 235, 245, 180));
            g.setColorAt(1, QColor(120, 130, 150, 60));
            p.setBrush(g);
            p.drawEllipse(QPointF(x, y), s * 0.8, s);
        }
        // The window bars follow the drops and cover those that landed under them.
        p.setPen(QPen(QColor(40, 30, 25), w * 0.03));
        p.drawLine(QPointF(w * 0.5, 0), QPointF(w * 0.5, h));
        p.drawLine(QPointF(0, h * 0.5), QPointF(w, h * 0.5));
        break;
    }
    case Scene::Temple:
        sky(p, w, h, QColor(240, 170, 130), QColor(255, 230, 190), 0.6);
        glow(p, QPointF(w * 0.5, h * 0.4), h * 0.08, QColor(255, 230, 170), QColor(255, 200, 120, 120));
        hills(p, w, h, h * 0.45, h * 0.12, QColor(150, 110, 120), QColor(120, 90, 100), r);
        hills(p, w, h, h * 0.62, h * 0.07, QColor(90, 80, 90), QColor(60, 50, 60), r);
        pagoda(p, w * 0.68, h * 0.72, h * 0.2, QColor(40, 30, 35));
        hills(p, w, h, h * 0.8, h * 0.03, QColor(50, 45, 50), QColor(30, 25, 30), r);
        break;
    case Scene::TempleMist:
        sky(p, w, h, QColor(180, 190, 200), QColor(230, 232, 235), 0.8);
        // The lower colour is lighter than the upper one, so the hills pale towards their feet, as
        // they would in mist.
        hills(p, w, h, h * 0.5, h * 0.1, QColor(150, 160, 170), QColor(190, 195, 205), r);
        pagoda(p, w * 0.3, h * 0.68, h * 0.18, QColor(90, 95, 105));
        hills(p, w, h, h * 0.75, h * 0.05, QColor(110, 120, 125), QColor(150, 155, 160), r);
        break;
    case Scene::Relaxation:
    case Scene::RelaxationDeep: {
        // Both scenes share the layout. The deep one takes darker sky colours and fainter discs,
        // with an alpha of 35 in place of 55.
        const bool deep = scene == Scene::RelaxationDeep;
        sky(p, w, h, deep ? QColor(10, 10, 40) : QColor(60, 40, 120), deep ? QColor(30, 60, 110) : QColor(200, 140, 200));
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 14; ++i) {
            const QPointF c(r.uniform() * w, r.uniform() * h);
            const double rad = r.range(h * 0.08, h * 0.35);
            QRadialGradient g(c, rad);
            g.setColorAt(0, QColor(255, 255, 255, deep ? 35 : 55));
            g.setColorAt(1, QColor(255, 255, 255, 0));
            p.setBrush(g);
            p.drawEllipse(c, rad, rad);
        }
        p.setPen(QPen(QColor(255, 255, 255, 60), 2));
        // Without this the rings would be filled with the gradient brush left over from the last
        // disc.
        p.setBrush(Qt::NoBrush);
        // Six rings around the middle at equal steps: for h = 300 the radii are 18, 36 and so on
        // up to 108.
        for (int i = 1; i <= 6; ++i) p.drawEllipse(QPointF(w * 0.5, h * 0.5), h * 0.06 * i, h * 0.06 * i);
        break;
    }
    case Scene::Robin:
        sky(p, w, h, QColor(150, 200, 150), QColor(220, 240, 200));
        birdOnBranch(p, w, h);
        break;
    case Scene::Owl:
        sky(p, w, h, QColor(10, 15, 45), QColor(40, 55, 95));
        stars(p, w, h, 60, r);
        glow(p, QPointF(w * 0.75, h * 0.25), h * 0.08, QColor(250, 250, 230), QColor(220, 220, 255, 70));
        owl(p, w, h);
        break;
    case Scene::Bell:
        sky(p, w, h, QColor(110, 50, 40), QColor(240, 180, 120));
        bell(p, w, h);
        break;
    case Scene::Wave:
        sky(p, w, h, QColor(120, 190, 230), QColor(230, 245, 250));
        bigWave(p, w, h);
        break;
    case Scene::Default: {
        sky(p, w, h, QColor(40, 80, 60), QColor(150, 200, 140));
        hills(p, w, h, h * 0.65, h * 0.05, QColor(80, 130, 70), QColor(40, 80, 40), r);
        QFont f = p.font();
        // The title scales with the picture but stays at 10 pixels or more: h = 300 gives 33,
        // while h = 60 would give 6 and is raised to 10.
        f.setPixelSize(std::max(10, h / 9));
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(255, 255, 240, 220));
        p.drawText(QRectF(0, h * 0.25, w, h * 0.25), Qt::AlignCenter, QStringLiteral("Meadowlight"));
        break;
    }
    }
    // The painter has to let go of the image before the image is handed out.
    p.end();
    return img;
}

// The seed is fixed, so the tile looks the same each time. The size drops by exactly four in both
// directions, so ignoring the aspect ratio distorts nothing.
QImage EnvironmentTile() {
    // Painted large and scaled down, so the flowers and hills keep their proportions.
    QImage img = Paint(Scene::Meadow, 400, 300, 7).scaled(100, 75, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter p(&img);
    p.setPen(QPen(QColor(255, 255, 255, 160), 2));
    p.setBrush(Qt::NoBrush);
    // The outline keeps one pixel away from the edges, because half of the 2 pixel pen falls
    // outside it.
    p.drawRect(1, 1, 97, 72);
    return img;
}

QImage SliderThumb(bool vertical) {
    const int w = vertical ? 16 : 64, h = vertical ? 64 : 16;
    // The image needs no clearing, since the fillRect below covers all of it.
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    // The shading runs across the narrow side in both forms: left to right for the upright thumb,
    // top to bottom for the lying one.
    QLinearGradient g(0, 0, vertical ? w : 0, vertical ? 0 : h);
    g.setColorAt(0, QColor(250, 250, 245));
    g.setColorAt(0.5, QColor(215, 220, 225));
    g.setColorAt(1, QColor(170, 175, 185));
    p.fillRect(0, 0, w, h, g);
    p.setPen(QColor(120, 125, 135));
    // A one pixel pen draws a rectangle one pixel wider and taller than its given size, so w - 1
    // and h - 1 keep the right and bottom edges inside the image.
    p.drawRect(0, 0, w - 1, h - 1);
    // Grip lines across the middle.
    for (int i = -2; i <= 2; ++i) {
        p.setPen(QColor(140, 145, 155));
        // Five lines, 3 pixels apart: on the upright thumb they lie on rows 26, 29, 32, 35 and 38
        // and leave 3 pixels free at each side.
        if (vertical) p.drawLine(3, h / 2 + i * 3, w - 4, h / 2 + i * 3);
        else p.drawLine(w / 2 + i * 3, 3, w / 2 + i * 3, h - 4);
    }
    p.end();
    return img;
}

}  // namespace content::pictures
