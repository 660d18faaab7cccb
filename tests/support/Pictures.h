#pragma once
// Checks of what a picture of a window shows, for the tests that take pictures of real windows:
// where a widget lies in the picture, how many colours an area holds, how much of it one colour
// covers, how much of it is near a given colour, and whether a caption is drawn whole (its
// text-coloured pixels span the text's width and stop short of the area's edge). Also where the
// pictures go: MEADOWLIGHT_SCREENSHOT_DIR when it names a folder (to look at them), else the
// test's own temporary folder, so that every run takes and checks them.

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QRect>
#include <QSet>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace pictures {

// The folder a test writes its pictures to.
inline QString Folder(const QString& ownFolder) {
    const QString out = qEnvironmentVariable("MEADOWLIGHT_SCREENSHOT_DIR");
    return out.isEmpty() ? ownFolder : out;
}

// Saves `picture` as <folder>/<name>.png; the assertion names the file it could not write.
inline ::testing::AssertionResult Save(const QImage& picture, const QString& ownFolder, const QString& name) {
    const QString path = QDir(Folder(ownFolder)).filePath(name + QStringLiteral(".png"));
    if (picture.isNull()) return ::testing::AssertionFailure() << "no picture to save as " << path.toStdString();
    if (!picture.save(path)) return ::testing::AssertionFailure() << "could not write " << path.toStdString();
    return ::testing::AssertionSuccess();
}

// The area of `w` in a picture of `top` (one of its ancestors, or itself).
inline QRect AreaIn(const QWidget* w, const QWidget* top) { return QRect(w->mapTo(top, QPoint(0, 0)), w->size()); }

// The area of `w` in a picture of the whole screen.
inline QRect AreaOnScreen(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// Whether two colours differ by at most `tolerance` in each of red, green and blue.
inline bool Near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// How many different colours the area holds (counting stops at `cap`).
inline int DistinctColours(const QImage& image, const QRect& area, int cap = 4096) {
    QSet<QRgb> seen;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            seen.insert(image.pixel(x, y) | 0xFF000000u);
            if (seen.size() >= cap) return cap;
        }
    return static_cast<int>(seen.size());
}

// The colour that covers most of the area.
inline QColor MostFrequentColour(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    const QRect r = area.intersected(image.rect());
    QRgb best = 0;
    int most = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = image.pixel(x, y) | 0xFF000000u;
            const int n = ++counts[c];
            if (n > most) {
                most = n;
                best = c;
            }
        }
    return QColor::fromRgb(best);
}

// The share (0..1) of the area that its most frequent colour covers.
inline double LargestColourShare(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    const QRect r = area.intersected(image.rect());
    int most = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) most = std::max(most, ++counts[image.pixel(x, y) | 0xFF000000u]);
    const int all = r.width() * r.height();
    return all > 0 ? static_cast<double>(most) / all : 1.0;
}

// How many pixels of the area are near `colour`.
inline int CountNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 16) {
    const QRect r = area.intersected(image.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += Near(image.pixel(x, y), colour.rgb(), tolerance);
    return n;
}

// The share (0..1) of the area's pixels that are near `colour` (0 for an empty area).
inline double ShareNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 16) {
    const QRect r = area.intersected(image.rect());
    const int all = r.width() * r.height();
    return all > 0 ? static_cast<double>(CountNear(image, r, colour, tolerance)) / all : 0.0;
}

// How many pixels of the area differ from its most frequent colour by more than `difference` in
// one of red, green or blue: what is drawn on a plain background (text, lines, a picture).
inline int DrawnPixels(const QImage& image, const QRect& area, int difference = 96) {
    const QRect r = area.intersected(image.rect());
    const QRgb back = MostFrequentColour(image, r).rgb();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += !Near(image.pixel(x, y), back, difference);
    return n;
}

// The smallest rectangle around the area's pixels near `colour` (a null rectangle when none is).
inline QRect BoundsNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 16) {
    const QRect r = area.intersected(image.rect());
    int left = r.right() + 1, right = r.left() - 1, top = r.bottom() + 1, bottom = r.top() - 1;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (Near(image.pixel(x, y), colour.rgb(), tolerance)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < left) return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

inline std::string Describe(const QRect& r) {
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
           std::to_string(r.y());
}

// A picture that shows something: no one colour (blank, or all black) covers the whole of it.
inline ::testing::AssertionResult NotBlank(const QImage& image, double mostOneColour = 0.9) {
    if (image.isNull() || image.width() < 2 || image.height() < 2)
        return ::testing::AssertionFailure() << "no picture";
    const double share = LargestColourShare(image, image.rect());
    const QColor c = MostFrequentColour(image, image.rect());
    if (share > mostOneColour)
        return ::testing::AssertionFailure() << "one colour (" << c.name().toStdString() << ") covers " << share * 100
                                             << " % of the picture";
    return ::testing::AssertionSuccess();
}

// A picture area: drawn in many colours, none of which covers most of it.
inline ::testing::AssertionResult ShowsAPicture(const QImage& image, const QRect& area, int leastColours = 64,
                                                double mostOneColour = 0.5) {
    if (area.intersected(image.rect()).width() < 8 || area.intersected(image.rect()).height() < 8)
        return ::testing::AssertionFailure() << "the area " << Describe(area) << " is not in the picture";
    const int colours = DistinctColours(image, area);
    const double share = LargestColourShare(image, area);
    if (colours < leastColours || share > mostOneColour)
        return ::testing::AssertionFailure() << "the area " << Describe(area) << " holds " << colours
                                             << " colours, the most frequent one covering " << share * 100 << " %";
    return ::testing::AssertionSuccess();
}

// The least size of what a one-line text draws in `font`: the rectangle its ink covers, less a
// pixel or two on each side for the light edges of antialiased letters.
inline QSize InkSize(const QFont& font, const QString& text) {
    const QRect tight = QFontMetrics(font).tightBoundingRect(text);
    return QSize(std::max(1, tight.width() - 4), std::max(1, tight.height() - 3));
}

// A caption drawn whole in `area`: it has at least a few pixels near the `text` colour and the
// rectangle around them is at least `least` large (InkSize: a caption cut off by its box is
// narrower or lower than its text).
inline ::testing::AssertionResult ShowsTextWhole(const QImage& image, const QRect& area, const QColor& text,
                                                 QSize least, int tolerance = 48) {
    const QRect r = area.intersected(image.rect());
    const int pixels = CountNear(image, r, text, tolerance);
    // A few pixels in the text's full colour: eight for a word, fewer for one thin figure ("1").
    const int needed = std::clamp(least.width() * least.height() / 8, 3, 8);
    if (pixels < needed)
        return ::testing::AssertionFailure() << "the area " << Describe(area) << " holds " << pixels << " pixels of the text colour "
                                             << text.name().toStdString();
    // The letters: the pixels nearer the text colour than the area's background, so that the
    // light edges of antialiased letters count and frame lines and shades do not.
    const QRgb back = MostFrequentColour(image, r).rgb();
    const QRgb ink = text.rgb();
    auto distance = [](QRgb a, QRgb b) {
        return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
    };
    int left = r.right() + 1, right = r.left() - 1, top = r.bottom() + 1, bottom = r.top() - 1;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (distance(p, ink) >= distance(p, back)) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    if (width < least.width() || height < least.height())
        return ::testing::AssertionFailure() << "the text in " << Describe(area) << " is drawn " << width << "x"
                                             << height << ", it needs " << least.width() << "x" << least.height();
    return ::testing::AssertionSuccess();
}

// A picture of `top` with `w` hidden for the moment of the picture: compared with a picture
// with `w` shown, it tells what `w` itself draws over a background of many colours.
inline QImage PictureWithout(QWidget* top, QWidget* w) {
    w->hide();
    const QImage without = top->grab().toImage();
    w->show();
    return without;
}

// The smallest rectangle around the pixels of `area` that differ between two pictures of the
// same size (a null rectangle when none does).
inline QRect BoundsOfChange(const QImage& with, const QImage& without, const QRect& area, int tolerance = 24) {
    const QRect r = area.intersected(with.rect()).intersected(without.rect());
    int left = r.right() + 1, right = r.left() - 1, top = r.bottom() + 1, bottom = r.top() - 1;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (!Near(with.pixel(x, y), without.pixel(x, y), tolerance)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < left) return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// A caption drawn whole over a picture: what it changes in `area` (compared with the picture
// `without` it) is at least `least` large (InkSize) and holds pixels near the `text` colour.
inline ::testing::AssertionResult ShowsTextWholeOver(const QImage& with, const QImage& without, const QRect& area,
                                                     const QColor& text, QSize least, int tolerance = 48) {
    const QRect r = area.intersected(with.rect());
    const QRect ink = BoundsOfChange(with, without, r);
    if (ink.isNull())
        return ::testing::AssertionFailure() << "nothing is drawn in " << Describe(area);
    const int pixels = CountNear(with, ink, text, tolerance);
    if (pixels < 8)
        return ::testing::AssertionFailure() << "what is drawn in " << Describe(area) << " holds " << pixels
                                             << " pixels of the text colour " << text.name().toStdString();
    if (ink.width() < least.width() || ink.height() < least.height())
        return ::testing::AssertionFailure() << "the text in " << Describe(area) << " is drawn " << ink.width() << "x"
                                             << ink.height() << ", it needs " << least.width() << "x" << least.height();
    return ::testing::AssertionSuccess();
}

// The least size of what the label's text draws: one line, or the lines a word-wrapped label
// breaks it into (from the top of the first line's capitals to the last line's base line).
inline QSize InkSize(const QLabel* label) {
    if (!label->wordWrap()) return InkSize(label->font(), label->text());
    const QFontMetrics m(label->font());
    const QRect lines = m.boundingRect(QRect(0, 0, label->contentsRect().width(), 100000),
                                       static_cast<int>(label->alignment()) | Qt::TextWordWrap, label->text());
    const int count = std::max(1, (lines.height() + m.lineSpacing() / 2) / m.lineSpacing());
    const int capitals = m.tightBoundingRect(QStringLiteral("H")).height();
    return QSize(std::max(1, lines.width() - 8), std::max(1, (count - 1) * m.lineSpacing() + capitals - 3));
}

// A label of the window `top` whose text is drawn whole in its text colour.
inline ::testing::AssertionResult LabelShowsItsText(const QImage& image, const QLabel* label, const QWidget* top,
                                                    int tolerance = 48) {
    if (!label->isVisible()) return ::testing::AssertionFailure() << label->objectName().toStdString() << " is hidden";
    ::testing::AssertionResult r = ShowsTextWhole(image, AreaIn(label, top),
                                                  label->palette().color(label->foregroundRole()), InkSize(label), tolerance);
    if (!r) r << " (" << label->objectName().toStdString() << " \"" << label->text().toStdString() << "\")";
    return r;
}

}  // namespace pictures
