/*
 * Implements a slider that is drawn, dragged and driven by keys, with its geometry kept in twips
 * while Qt delivers pixels. The stored value counts from the left or top end, and Value mirrors it
 * for a vertical slider. Setters and keys go from the value to the thumb's position; mouse actions
 * place the thumb first and work the value out from it. A press decides which element is held, and
 * the moves and the release that follow go by that element. A change of size or orientation
 * recomputes the groove and thumb.
 */
#include "controls/ctlCustomSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "controls/OleColor.h"
#include "controls/Twips.h"
#include "state/ProgramState.h"
#include "platform/settings/ProgramFolder.h"

namespace ml {
namespace {

// Whole numbers are rounded to the nearest, ties to even.
std::int32_t RoundToLong(double v) {
    // Ties go to the even number: 2.5 gives 2 and 3.5 gives 4. The limits are applied before the
    // cast because converting a double outside the integer's range is undefined.
    const double r = std::nearbyint(v);
    if (r > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (r < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

// Cut down to a multiple of 15 twips (integer division, as the arithmetic of whole twips does).
double SnapTo15(double p) { return static_cast<double>((static_cast<std::int64_t>(p) / 15) * 15); }

// The built-in thumb picture: a small pale horizontal gradient.
QImage BuiltInThumb() {
    QImage img(19, 10, QImage::Format_RGB32);
    for (int x = 0; x < img.width(); ++x) {
        // The shade falls from 250 at the left column to 210 at the right one, with blue 5 higher
        // throughout.
        const int shade = 250 - (x * 40) / (img.width() - 1);
        for (int y = 0; y < img.height(); ++y) img.setPixel(x, y, qRgb(shade, shade, std::min(255, shade + 5)));
    }
    return img;
}

// Draws the edges of a rectangle as the Windows edge types do (bits: 1 raised outer, 2 sunken
// outer, 4 raised inner, 8 sunken inner).
void DrawEdge(QPainter& p, const QRect& r, int edge, const QPalette& pal) {
    if (r.width() <= 0 || r.height() <= 0) return;
    const QColor light = pal.color(QPalette::Light);
    const QColor highlight = pal.color(QPalette::Midlight).lighter(115);
    const QColor shadow = pal.color(QPalette::Dark);
    const QColor darkShadow = pal.color(QPalette::Shadow);
    // The bottom and right lines are drawn last, so the two corners they share with the other
    // lines take the second colour.
    auto ring = [&p](const QRect& rr, const QColor& topLeft, const QColor& bottomRight) {
        p.setPen(topLeft);
        p.drawLine(rr.left(), rr.top(), rr.right(), rr.top());
        p.drawLine(rr.left(), rr.top(), rr.left(), rr.bottom());
        p.setPen(bottomRight);
        p.drawLine(rr.left(), rr.bottom(), rr.right(), rr.bottom());
        p.drawLine(rr.right(), rr.top(), rr.right(), rr.bottom());
    };
    QRect rr = r.adjusted(0, 0, -1, -1);
    if (edge & 1) ring(rr, light, darkShadow);
    else if (edge & 2) ring(rr, shadow, highlight);
    // With an outer ring drawn, the inner one moves in by a pixel; without it, the inner ring
    // takes the outer place.
    if (edge & 3) rr = rr.adjusted(1, 1, -1, -1);
    if (edge & 4) ring(rr, highlight, shadow);
    else if (edge & 8) ring(rr, darkShadow, light);
}

}  // namespace

ctlCustomSlider::ctlCustomSlider(QWidget* parent) : QWidget(parent) {
    // Tells Qt not to clear the background, so paintEvent has to cover the whole widget itself.
    // The focus policy below lets Tab and clicks give the slider the focus its keys need.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    picture_ = BuiltInThumb();
    SetDefaultProperties();
}

ctlCustomSlider::ctlCustomSlider(const SliderDesign& design, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    picture_ = BuiltInThumb();
    LoadStoredProperties(design);
}

double ctlCustomSlider::W() const { return PixelsToTwips(width()); }
double ctlCustomSlider::H() const { return PixelsToTwips(height()); }

// The range is written straight to the fields because setMin and setMax would test each end
// against the old other one. setOrientation comes after the thumb width, which its layout reads.
// No Changed is raised.
void ctlCustomSlider::SetDefaultProperties() {
    min_ = 0;
    max_ = 100;
    stored_ = 50;
    sliderWidth_ = 315;
    setOrientation(0);
    setBorderStyle(0);
    UpdateThumbPosition();
}

// Takes the design's numbers as they are, without the range checks of the setters and without
// raising Changed. The thumb width has to be in place before setOrientation lays the control out.
void ctlCustomSlider::LoadStoredProperties(const SliderDesign& d) {
    min_ = d.min;
    max_ = d.max;
    stored_ = d.value;
    sliderWidth_ = d.sliderWidth;
    sliderColor_ = d.sliderColor;
    setBorderStyle(d.borderStyle);
    setOrientation(d.orientation);
    UpdateThumbPosition();
}

// Stores only what differs from a default SliderDesign. "Value" is the stored value, not the
// mirrored one, which matches how LoadStoredProperties takes it in.
QMap<QString, QVariant> ctlCustomSlider::SaveStoredProperties() const {
    const SliderDesign def;
    QMap<QString, QVariant> bag;
    if (min_ != def.min) bag.insert(QStringLiteral("Min"), min_);
    if (max_ != def.max) bag.insert(QStringLiteral("Max"), max_);
    if (stored_ != def.value) bag.insert(QStringLiteral("Value"), stored_);
    if (sliderWidth_ != def.sliderWidth) bag.insert(QStringLiteral("SliderWidth"), sliderWidth_);
    if (sliderColor_ != def.sliderColor) bag.insert(QStringLiteral("SliderColor"), sliderColor_);
    if (borderStyle_ != def.borderStyle) bag.insert(QStringLiteral("BorderStyle"), borderStyle_);
    if (orientation_ != def.orientation) bag.insert(QStringLiteral("Orientation"), orientation_);
    return bag;
}

void ctlCustomSlider::setBGColor(std::int32_t color) {
    bgColor_ = color;
    // Until a colour is set, the background follows the palette's window colour.
    bgColorSet_ = true;
    update();
}

void ctlCustomSlider::setSliderLineColor(std::int32_t color) {
    lineColor_ = color;
    // Recolours the upper groove line alone. setBorderColor writes both lines, so the later of the
    // two calls decides the visible colour.
    groove1Color_ = color;
    update();
}

// A minimum above the maximum is ignored, so the order of calls matters: to move 0..100 to
// 200..300, set the maximum first. A stored value below the new minimum is pulled up without
// raising Changed.
void ctlCustomSlider::setMin(std::int32_t v) {
    if (v > max_) return;
    min_ = v;
    if (stored_ < v) stored_ = v;
    UpdateThumbPosition();
}

// Refuses a maximum equal to the minimum too, whereas setMin allows the two to meet. The stored
// value is pulled down silently.
void ctlCustomSlider::setMax(std::int32_t v) {
    if (v <= min_) return;
    max_ = v;
    if (stored_ > v) stored_ = v;
    UpdateThumbPosition();
}

// Example for a vertical slider from 0 to 100: stored 30, near the top, reads as 70. The sum is
// formed in 64 bits because max_ + min_ may not fit in 32.
std::int32_t ctlCustomSlider::Value() const {
    if (orientation_ == 0) return stored_;
    return static_cast<std::int32_t>(static_cast<std::int64_t>(max_) + min_ - stored_);
}

// Takes the stored value, so on a vertical slider from 0 to 100 setValue(30) makes Value() return
// 70. Changed is raised even when nothing changed; a caller that only mirrors a model blocks the
// signals, as ShowSliderModel does.
void ctlCustomSlider::setValue(std::int32_t v) {
    if (v < min_) v = min_;
    if (v > max_) v = max_;
    stored_ = v;
    UpdateThumbPosition();
    emit Changed();
}

void ctlCustomSlider::setSliderWidth(std::int32_t v) {
    // The thumb must be shorter than the control along its direction of travel, or the call is
    // ignored and the old width stays.
    const bool fits = (orientation_ == 0 && W() > v) || (orientation_ == 1 && H() > v);
    if (!fits) return;
    sliderWidth_ = v;
    if (orientation_ == 0) {
        thumbW_ = v;
        thumbH_ = H() / 3;
    } else {
        thumbH_ = v;
        thumbW_ = W();
    }
    UpdateThumbPosition();
    update();
}

void ctlCustomSlider::setSliderColor(std::int32_t color) {
    sliderColor_ = color;
    update();
}

// The layout must come last: it sets the thumb's size from sliderWidth_ for the new orientation,
// even if setSliderWidth refused the width.
void ctlCustomSlider::setOrientation(std::int32_t v) {
    orientation_ = v;
    setSliderWidth(sliderWidth_);
    update();
    LayOutTrackAndThumb();
}

void ctlCustomSlider::setBorderStyle(std::int32_t v) {
    borderStyle_ = v;
    update();
}

void ctlCustomSlider::setBorderWidth(int pixels) {
    // Accepts the range of a signed 16-bit number and throws before anything is changed. Zero and
    // negative widths are stored, but paintEvent draws at least one pixel.
    if (pixels < -32768 || pixels > 32767) throw std::overflow_error("Overflow");
    grooveWidth_ = pixels;
    update();
}

void ctlCustomSlider::setBorderColor(std::int32_t color) {
    groove0Color_ = color;
    groove1Color_ = color;
    update();
}

// Only asks for a repaint; the value and range stay.
void ctlCustomSlider::Reset() { update(); }

// The thumb gets its 1000 twips of length before the file is read, so after a failed read the old
// picture remains on a thumb of the new length. That length lasts until the next layout, which
// goes back to sliderWidth_.
void ctlCustomSlider::setNewPic(const QString& file) {
    if (orientation_ == 1) thumbH_ = 1000;
    else thumbW_ = 1000;
    const QString path = platform::ProgramPath(QStringLiteral("Images/") + file);
    QImage img(path);
    if (img.isNull()) {
        update();
        throw std::runtime_error("File not found: " + path.toStdString());
    }
    picture_ = img;
    if (orientation_ == 1) {
        picH_ = 1000;
        picW_ = W() - 20;
    } else {
        picW_ = 1000;
    }
    update();
}

// Noting the size first lets resizeEvent and PlaceInTwips recognise a size already laid out.
// Example, horizontal, 3000 by 300 twips: w is 2985 and h 285, so the groove runs from 15 to 2970
// at height 142.5 and the thumb is about 214 high.
void ctlCustomSlider::LayOutTrackAndThumb() {
    laidOutSize_ = size();
    const double w = std::nearbyint(W() - kTwipsPerPixel);
    const double h = std::nearbyint(H() - kTwipsPerPixel);
    if (orientation_ == 0) {
        grooveX1_ = 15;
        grooveY1_ = h / 2;
        grooveX2_ = w - 15;
        grooveY2_ = h / 2;
        thumbT_ = 0;
        thumbH_ = h / 1.33;
        thumbW_ = sliderWidth_;
    } else {
        grooveX1_ = w / 2;
        grooveY1_ = 15;
        grooveX2_ = w / 2;
        grooveY2_ = h - 15;
        thumbL_ = 0;
        thumbW_ = w;
        thumbH_ = sliderWidth_ / 2.0;
    }
    UpdateThumbPosition();
    update();
}

void ctlCustomSlider::UpdateThumbPosition() {
    // With both ends equal there is no step to divide by, and the thumb stays where it is.
    if (max_ == min_) return;
    if (orientation_ == 0) {
        // The thumb's left edge can travel the control's width less the thumb's. With 3315 twips,
        // a thumb of 315 and the range 0..100, a step is 30 twips and the stored value 50 puts the
        // thumb at 1500.
        const float step = static_cast<float>((W() - sliderWidth_) / (static_cast<double>(max_) - min_));
        thumbL_ = step * (static_cast<double>(stored_) - min_);
        thumbT_ = H() / 5 - 25;
    } else {
        const float step = static_cast<float>((H() - sliderWidth_) / (static_cast<double>(max_) - min_));
        thumbT_ = (static_cast<double>(stored_) - min_) * step;
    }
    update();
}

void ctlCustomSlider::JumpThumbToClick(double x, double y) {
    if (max_ != min_) {
        const double c = orientation_ == 0 ? x : y;
        // Centres the thumb on the click and snaps it to a whole pixel. With a thumb of 315, a
        // click at 1000 gives 842 and then 840; at 30 twips a step, that is the value 28.
        double p = SnapTo15(std::nearbyint(c - sliderWidth_ / 2.0));
        if (p < 0) {
            p = 0;
        } else if (p > length() - thumbLength()) {
            p = std::nearbyint(length() - thumbLength());
        }
        if (orientation_ == 0) {
            thumbL_ = p;
            const float step = static_cast<float>((W() - thumbW_) / (static_cast<double>(max_) - min_));
            stored_ = RoundToLong(p / step + min_);
            // Marks the change as the user's before Changed is raised, so that listeners find the
            // mark already cleared.
            bSlidersSetByCode = false;
        } else {
            thumbT_ = p;
            const float step = static_cast<float>((H() - sliderWidth_) / (static_cast<double>(max_) - min_));
            stored_ = RoundToLong(p / step + min_);
        }
        update();
    }
    emit Changed();
}

// x and y count from the thumb's corner, so adding the thumb's position gives the pointer's place
// in the control, and the thumb is centred on it. The left button must be the only one held; a
// second button pauses the drag.
void ctlCustomSlider::DragThumb(Qt::MouseButtons buttons, double x, double y) {
    if (buttons != Qt::LeftButton) return;
    if (max_ == min_) return;
    const double t = orientation_ == 0 ? thumbL_ : thumbT_;
    const double c = orientation_ == 0 ? x : y;
    double p = SnapTo15(std::nearbyint(t + c - sliderWidth_ / 2.0));
    if (p < 0) {
        p = 0;
    } else if (p > length() - thumbLength()) {
        p = std::nearbyint(length() - thumbLength());
    }
    if (orientation_ == 0) thumbL_ = p;
    else thumbT_ = p;
    const float step = static_cast<float>((length() - sliderWidth_) / (static_cast<double>(max_) - min_));
    stored_ = RoundToLong(p / step + min_);
    update();
    // Changed during the drag depends on raiseEvents_; the release raises it in any case.
    if (raiseEvents_) emit Changed();
}

void ctlCustomSlider::ReleaseThumb() { emit Changed(); }

// Remembers how far the press lies from a point 150 twips into the picture. A press at 200 stores
// 50, so the unmoved pointer counts as 150 in DragThumbImage, close to the middle of a 315 twip
// thumb, and the thumb hardly jumps when the drag starts.
void ctlCustomSlider::GrabThumbImage(double x, double y) {
    grabX_ = std::nearbyint(x - 150);
    grabY_ = std::nearbyint(y - 150);
}

void ctlCustomSlider::DragThumbImage(Qt::MouseButtons buttons, double x, double y) {
    DragThumb(buttons, x - grabX_, y - grabY_);
}

void ctlCustomSlider::ReleaseThumbImage() {
    emit Changed();
    grabX_ = 0;
    grabY_ = 0;
}

// Right and bottom bounds are exclusive. The picture counts only where it lies inside the thumb,
// just as paintEvent clips it.
ctlCustomSlider::Element ctlCustomSlider::hitTest(double x, double y) const {
    const bool inThumb = x >= thumbL_ && x < thumbL_ + thumbW_ && y >= thumbT_ && y < thumbT_ + thumbH_;
    if (!inThumb) return Element::Track;
    const double px = x - thumbL_ - picL_;
    const double py = y - thumbT_ - picT_;
    if (px >= 0 && px < picW_ && py >= 0 && py < picH_) return Element::Picture;
    return Element::Thumb;
}

void ctlCustomSlider::mousePressEvent(QMouseEvent* e) {
    if (pressed_ != Element::None) return;  // a second button while one is held
    const double x = PixelsToTwips(e->position().x());
    const double y = PixelsToTwips(e->position().y());
    pressed_ = hitTest(x, y);
    // A press on the track does all its work here: later moves and the release find neither thumb
    // nor picture held and do nothing. A press on the bare thumb waits for the first move.
    switch (pressed_) {
        case Element::Track: JumpThumbToClick(x, y); break;
        case Element::Picture: GrabThumbImage(x - thumbL_ - picL_, y - thumbT_ - picT_); break;
        default: break;
    }
}

void ctlCustomSlider::mouseMoveEvent(QMouseEvent* e) {
    const double x = PixelsToTwips(e->position().x());
    const double y = PixelsToTwips(e->position().y());
    if (pressed_ == Element::Thumb) DragThumb(e->buttons(), x - thumbL_, y - thumbT_);
    else if (pressed_ == Element::Picture) DragThumbImage(e->buttons(), x - thumbL_ - picL_, y - thumbT_ - picT_);
}

void ctlCustomSlider::mouseReleaseEvent(QMouseEvent* e) {
    if (e->buttons() != Qt::NoButton) return;  // the last button held decides
    const Element was = pressed_;
    pressed_ = Element::None;
    if (was == Element::Thumb) ReleaseThumb();
    else if (was == Element::Picture) ReleaseThumbImage();
}

// Only a real change of size lays the control out again (a resize that Qt delivers late, when the
// window is first shown, must not undo a thumb picture set after the placement).
void ctlCustomSlider::resizeEvent(QResizeEvent*) {
    if (size() != laidOutSize_) LayOutTrackAndThumb();
}

void ctlCustomSlider::PlaceInTwips(double left, double top, double width, double height) {
    setGeometry(TwipsRect(left, top, width, height));
    // Qt holds back the resize event of a hidden widget until it is shown, so the layout is done
    // here at once; a resize event that has already run leaves nothing to do.
    if (size() != laidOutSize_) LayOutTrackAndThumb();
}

void ctlCustomSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), bgColorSet_ ? OleToQColor(bgColor_, pal) : pal.color(QPalette::Window));

    // The groove: line 0 first, line 1 (the coloured one) on top.
    auto groove = [&](std::int32_t color) {
        QPen pen(OleToQColor(color, pal));
        pen.setWidth(std::max(1, grooveWidth_));
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawLine(QPointF(grooveX1_ / kTwipsPerPixel, grooveY1_ / kTwipsPerPixel),
                   QPointF(grooveX2_ / kTwipsPerPixel, grooveY2_ / kTwipsPerPixel));
    };
    groove(groove0Color_);
    groove(groove1Color_);

    DrawEdge(p, QRect(0, 0, TwipsToPixels(W()), TwipsToPixels(H())), borderStyle_, pal);

    // The thumb: its background, the picture over it, a raised inner edge.
    const QRect thumb(TwipsToPixels(thumbL_), TwipsToPixels(thumbT_), std::max(1, TwipsToPixels(thumbW_)),
                      std::max(1, TwipsToPixels(thumbH_)));
    p.fillRect(thumb, OleToQColor(sliderColor_, pal));
    p.save();
    // The picture may be larger than the thumb, and the clip keeps it off the groove.
    p.setClipRect(thumb);
    const QRectF pic((thumbL_ + picL_) / kTwipsPerPixel, (thumbT_ + picT_) / kTwipsPerPixel, picW_ / kTwipsPerPixel,
                     picH_ / kTwipsPerPixel);
    p.drawImage(pic, picture_);
    p.restore();
    DrawEdge(p, QRect(thumb.left(), thumb.top(), static_cast<int>(thumbW_ / 15), static_cast<int>(thumbH_ / 15)), 4, pal);

    // The focus: a dotted frame round the control.
    if (hasFocus()) {
        QPen pen(pal.color(QPalette::Highlight));
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void ctlCustomSlider::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    // The dotted frame depends on the focus, so gaining or losing it needs a repaint.
    update();
}

void ctlCustomSlider::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    update();
}

// The keys of a focused slider move the thumb as a user's move does: the arrows by one, Page Up and
// Page Down by a tenth of the range, Home and End to the ends (the left or top end, the right or
// bottom end). Right and Up raise the value, Left and Down lower it; on a vertical slider, whose
// value counts from the bottom, the thumb so follows the up and down arrows. A key on a horizontal
// slider is the user's change, as a press on its track is: it clears the sliders' code-set mark
// before Changed is raised.
void ctlCustomSlider::keyPressEvent(QKeyEvent* e) {
    // At least 1, so the page keys still move a short range: for 0..5 the division gives 0. The
    // difference is taken in 64 bits because it may exceed 32.
    const std::int64_t page = std::max<std::int64_t>(1, (std::int64_t(max_) - min_) / 10);
    std::int64_t step = 0;
    bool toEnd = false;
    std::int32_t end = 0;
    // Steps of the public Value: the stored value of a vertical slider runs the other way.
    const int sign = orientation_ == 0 ? 1 : -1;
    switch (e->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up:
        step = sign;
        break;
    case Qt::Key_Left:
    case Qt::Key_Down:
        step = -sign;
        break;
    case Qt::Key_PageUp:
        step = sign * page;
        break;
    case Qt::Key_PageDown:
        step = -sign * page;
        break;
    case Qt::Key_Home:
        toEnd = true;
        end = min_;
        break;
    case Qt::Key_End:
        toEnd = true;
        end = max_;
        break;
    default:
        // Other keys go to the base class, which leaves them for the parent widget to handle.
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
    // An empty range still consumes the key but changes nothing and raises no signal.
    if (max_ <= min_) return;
    // Page Up from 98 in 0..100 stops at 100. On a vertical slider of that range with 30 stored,
    // Up gives 29, so Value rises from 70 to 71. The 64-bit sum cannot overflow before the clamp.
    const std::int64_t target = toEnd ? end : std::clamp<std::int64_t>(std::int64_t(stored_) + step, min_, max_);
    if (orientation_ == 0) bSlidersSetByCode = false;
    // Value writes the stored value in both orientations.
    setValue(static_cast<std::int32_t>(target));
}

}  // namespace ml
