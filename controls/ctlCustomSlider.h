#pragma once
// The program's own slider control: a thumb box moving over a groove of two lines, horizontally or
// vertically, keeping an integer value in a range and raising one event, Changed.
//
// All lengths are twips (15 twips to the pixel). Writing Value always raises Changed, also when
// the value did not change; writing Min or Max never does. A vertical slider counts its stored
// value from the top and reads Value back mirrored (Max + Min - stored value). A press on the track
// of a horizontal slider clears bSlidersSetByCode before Changed is raised. The control takes the
// focus (Tab or a click), shows it with a dotted frame and moves with the keyboard's arrows, Page
// Up, Page Down, Home and End.

#include <QImage>
#include <QMap>
#include <QVariant>
#include <QWidget>

#include <cstdint>

namespace ml {

// The design values of an instance as the host window stores them.
struct SliderDesign {
    std::int32_t min = 0;
    std::int32_t max = 100;
    std::int32_t value = 50;  // the stored value
    std::int32_t sliderWidth = 315;
    std::int32_t sliderColor = static_cast<std::int32_t>(0x8000000F);
    std::int32_t borderStyle = 0;
    std::int32_t orientation = 0;
};

class ctlCustomSlider : public QWidget {
    Q_OBJECT

public:
    // A new instance with the default design values.
    explicit ctlCustomSlider(QWidget* parent = nullptr);
    // An instance loaded with its window's stored design values.
    ctlCustomSlider(const SliderDesign& design, QWidget* parent = nullptr);

    // --- members -------------------------------------------------------------------------
    void setBGColor(std::int32_t color);
    std::int32_t BGColor() const { return bgColor_; }
    void setSliderLineColor(std::int32_t color);
    WId hWnd() { return winId(); }

    std::int32_t Min() const { return min_; }
    void setMin(std::int32_t v);
    std::int32_t Max() const { return max_; }
    void setMax(std::int32_t v);
    std::int32_t Value() const;
    void setValue(std::int32_t v);

    std::int32_t SliderWidth() const { return sliderWidth_; }
    void setSliderWidth(std::int32_t v);
    std::int32_t SliderColor() const { return sliderColor_; }
    void setSliderColor(std::int32_t color);
    std::int32_t Orientation() const { return orientation_; }
    void setOrientation(std::int32_t v);
    std::int32_t BorderStyle() const { return borderStyle_; }
    void setBorderStyle(std::int32_t v);
    // 16-bit integer: values outside -32768..32767 throw std::overflow_error.
    void setBorderWidth(int pixels);
    void setBorderColor(std::int32_t color);
    void Reset();
    void setRaiseEvents(bool b) { raiseEvents_ = b; }
    bool RaiseEvents() const { return raiseEvents_; }
    // Loads the thumb picture <program folder>/Images/<file>; throws std::runtime_error when the
    // file cannot be loaded (the thumb has already been given its 1000-twip length).
    void setNewPic(const QString& file);

    // --- stored design values ------------------------------------------------------------
    void LoadStoredProperties(const SliderDesign& design);
    // The persisted properties whose values differ from their defaults.
    QMap<QString, QVariant> SaveStoredProperties() const;

    // --- mouse input in twips, relative to the element pressed (also driven by tests) -----
    void JumpThumbToClick(double x, double y);                          // press outside the thumb
    void DragThumb(Qt::MouseButtons buttons, double x, double y);       // move over the thumb box
    void ReleaseThumb();                                                 // release over the thumb box
    void GrabThumbImage(double x, double y);                             // press on the thumb picture
    void DragThumbImage(Qt::MouseButtons buttons, double x, double y);  // move over the thumb picture
    void ReleaseThumbImage();                                            // release over the thumb picture

    // --- geometry, for layout and tests (twips) --------------------------------------------
    double thumbLeft() const { return thumbL_; }
    double thumbTop() const { return thumbT_; }
    double thumbWidth() const { return thumbW_; }
    double thumbHeight() const { return thumbH_; }
    double grooveY() const { return grooveY1_; }
    double grooveX1() const { return grooveX1_; }
    double grooveX2() const { return grooveX2_; }
    std::int32_t storedValue() const { return stored_; }
    // Places the control in its parent (twips) and lays it out at once when its size changed.
    void PlaceInTwips(double left, double top, double width, double height);
    // Control width and height in twips.
    double W() const;
    double H() const;

signals:
    void Changed();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    enum class Element { None, Track, Thumb, Picture };

    void SetDefaultProperties();
    void LayOutTrackAndThumb();
    void UpdateThumbPosition();
    double length() const { return orientation_ == 0 ? W() : H(); }
    double thumbLength() const { return orientation_ == 0 ? thumbW_ : thumbH_; }
    Element hitTest(double x, double y) const;

    std::int32_t min_ = 0;
    std::int32_t max_ = 100;
    std::int32_t stored_ = 50;
    std::int32_t sliderWidth_ = 315;
    std::int32_t bgColor_ = 0;
    bool bgColorSet_ = false;
    std::int32_t borderStyle_ = 0;
    std::int32_t lineColor_ = 0x00C00000;
    bool raiseEvents_ = false;
    std::int32_t orientation_ = 0;
    double grabX_ = 0;
    double grabY_ = 0;

    std::int32_t sliderColor_ = static_cast<std::int32_t>(0x8000000F);
    // The thumb box and its picture (picture relative to the thumb), in twips.
    double thumbL_ = 0, thumbT_ = 0, thumbW_ = 315, thumbH_ = 180;
    double picL_ = -30, picT_ = 0, picW_ = 345, picH_ = 315;
    QImage picture_;
    // The groove lines.
    double grooveX1_ = 0, grooveY1_ = 0, grooveX2_ = 0, grooveY2_ = 0;
    std::int32_t groove0Color_ = static_cast<std::int32_t>(0x80000010);
    std::int32_t groove1Color_ = 0x00C00000;
    int grooveWidth_ = 2;

    Element pressed_ = Element::None;
    QSize laidOutSize_;
};

}  // namespace ml
