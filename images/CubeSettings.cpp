#include "images/CubeSettings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>

#include <algorithm>
#include <cstdint>

#include "controls/Twips.h"
#include "controls/ctlCustomSlider.h"
#include "engine/Activation.h"
#include "state/FrameState.h"
#include "state/ProgramState.h"
#include "state/Steps.h"
#include "images/ImageLibrary.h"
#include "images/ImageManagerPanel.h"
#include "images/PictureSubsystem.h"

namespace ml {

bool bWatchCube = false;

namespace images {

namespace {

constexpr std::int32_t kYellow = 65535;

// The cube settings' controls on the picture subsystem's Image Manager page (nullptr without it).
QGroupBox* CubeFrame() { return ImageManager() ? ImageManager()->Frame25 : nullptr; }
ctlCustomSlider* ZoomSlider() { return ImageManager() ? ImageManager()->zoomrate : nullptr; }
ctlCustomSlider* SensitivitySlider() { return ImageManager() ? ImageManager()->ctlCustomSlider1 : nullptr; }

void StoreMaster(const char* column, std::int64_t value) {
    Conn().execute(std::string("update master set ") + column + " = ?", {value});
}

void StoreEnvironment(const char* column, std::int64_t value) {
    Conn().execute(std::string("update e set ") + column + " = ? where b = ?", {value, sCurrentEnvKey});
}

QLabel* Label(QWidget* parent, const QString& text, double left, double top, double width, Qt::Alignment align) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(align | Qt::AlignVCenter);
    PlaceInTwips(label, left, top, width, 225);
    return label;
}

// A horizontal slider with its heading above it and its end labels "Low" and "High" beside it.
struct CubeSlider {
    QLabel* heading = nullptr;
    QLabel* low = nullptr;
    QLabel* high = nullptr;
    ctlCustomSlider* slider = nullptr;
};

CubeSlider Slider(QWidget* frame, const char* name, const char* heading, std::int32_t min, std::int32_t max,
                  std::int32_t value, double left, double width) {
    constexpr double kEnd = 400;  // the width of an end label
    CubeSlider parts;
    parts.heading = Label(frame, QString::fromLatin1(heading), left, 190, width, Qt::AlignHCenter);
    parts.low = Label(frame, QStringLiteral("Low"), left, 445, kEnd, Qt::AlignLeft);
    SliderDesign d;
    d.min = min;
    d.max = max;
    d.value = value;
    d.sliderColor = kYellow;
    auto* s = parts.slider = new ctlCustomSlider(d, frame);
    s->setObjectName(QString::fromLatin1(name));
    s->PlaceInTwips(left + kEnd, 430, width - 2 * kEnd, 255);
    parts.high = Label(frame, QStringLiteral("High"), left + width - kEnd, 445, kEnd, Qt::AlignRight);
    return parts;
}

int TextWidth(const QLabel* label) { return label->fontMetrics().horizontalAdvance(label->text()) + 4; }

// Fits the cube settings to the desktop's font and style: the contents start below the frame's
// title line, each heading stands whole over its slider, the last one ends a margin before the
// frame's right edge, and the frame stands right below the "Display Mode" frame (which keeps the
// height its own contents need) with the options frame around it grown as far as it needs, never
// beyond the page.
void FitCubeSettings(QGroupBox* frame5, QGroupBox* frame26, QGroupBox* frame25, QCheckBox* check9,
                     const CubeSlider& zoom, const CubeSlider& sensitivity) {
    for (QGroupBox* frame : {frame5, frame26, frame25}) frame->ensurePolished();
    if (frame26) {
        int contentsBottom = 0;
        for (QWidget* child : frame26->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            contentsBottom = std::max(contentsBottom, child->geometry().bottom() + 1);
        const int bottomMargin = frame26->height() - (frame26->contentsRect().bottom() + 1);
        frame26->resize(frame26->width(), std::min(frame26->height(), contentsBottom + bottomMargin + 1));
        frame25->move(frame25->x(), std::min(frame25->y(), frame26->geometry().bottom() + 2));
    }

    const QRect inner = frame25->contentsRect();
    const int line = std::max(zoom.heading->fontMetrics().height(), zoom.heading->height());
    const int sliderHeight = zoom.slider->height();
    const int margin = 6;
    const int headingTop = inner.top();
    const int rowTop = headingTop + line;
    const int rowHeight = std::max(sliderHeight, line);

    // The widths each slider's group needs: its heading, or its end labels and a usable slider.
    const auto needed = [](const CubeSlider& p) {
        return std::max(TextWidth(p.heading), TextWidth(p.low) + TextWidth(p.high) + 48);
    };
    const int check9Width = check9->sizeHint().width();
    const int left = inner.left() + margin;
    const int right = inner.right() + 1 - margin;
    // Both groups are as wide as the wider one needs (their design width when there is room), so
    // the two sliders have the same length; where the row has no room for that, each group takes
    // what it needs.
    const int room = right - left - check9Width - 4 * margin;  // for both groups
    const int most = std::max(needed(zoom), needed(sensitivity));
    int zoomWidth = needed(zoom);
    int sensitivityWidth = needed(sensitivity);
    if (2 * most <= room) zoomWidth = sensitivityWidth = std::clamp(zoom.heading->width(), most, room / 2);
    // The check box has no heading: it stands centred on the two rows.
    const int check9Height = std::min(check9->sizeHint().height(), line + rowHeight);
    check9->setGeometry(left, headingTop + (line + rowHeight - check9Height) / 2, check9Width, check9Height);
    const auto place = [&](const CubeSlider& p, int x, int width) {
        p.heading->setGeometry(x, headingTop, width, line);
        const int lowWidth = TextWidth(p.low), highWidth = TextWidth(p.high);
        p.low->setGeometry(x, rowTop, lowWidth, rowHeight);
        p.high->setGeometry(x + width - highWidth, rowTop, highWidth, rowHeight);
        p.slider->setGeometry(x + lowWidth, rowTop + (rowHeight - sliderHeight) / 2, width - lowWidth - highWidth,
                              sliderHeight);
    };
    const int sensitivityLeft = right - sensitivityWidth;
    place(sensitivity, sensitivityLeft, sensitivityWidth);
    place(zoom, sensitivityLeft - 2 * margin - zoomWidth, zoomWidth);

    // The frame's height: its title, the two rows and its own bottom margin.
    const int bottomMargin = frame25->height() - (inner.bottom() + 1);
    frame25->resize(frame25->width(), std::max(frame25->height(), rowTop + rowHeight + 1 + bottomMargin));
    const int frame5Margin = frame5->height() - (frame5->contentsRect().bottom() + 1);
    int frame5Height = std::max(frame5->height(), frame25->geometry().bottom() + 1 + frame5Margin);
    if (auto* pageFrame = qobject_cast<QGroupBox*>(frame5->parentWidget())) {
        pageFrame->ensurePolished();
        frame5Height = std::min(frame5Height, pageFrame->contentsRect().bottom() + 1 - frame5->y());
    }
    frame5->resize(frame5->width(), frame5Height);
}

}  // namespace

void ToggleRotatingCube(bool ticked) {
    QWidget* frame25 = CubeFrame();
    if (ticked) {
        if (frame25) frame25->setEnabled(true);
        bWatchCube = true;
        StoreMaster("WatchCube", 1);
    } else {
        if (frame25) frame25->setEnabled(false);
        StoreMaster("WatchCube", 0);
        bWatchCube = false;
    }
}

void ToggleRandomZoom(bool ticked) {
    if (ticked) {
        bRandomZoom = true;
        StoreMaster("randomzoom", 1);
    } else {
        StoreMaster("randomzoom", 0);
        bRandomZoom = false;
    }
}

void SaveCubeZoomRate() {
    auto* slider = ZoomSlider();
    if (!slider) return;
    const std::int64_t v = slider->Value();
    StoreMaster("cuberate", v);
    StoreEnvironment("cuberate", v);
}

void SaveKeyboardSensitivity() {
    auto* slider = SensitivitySlider();
    if (!slider) return;
    const std::int64_t v = slider->Value();
    sngKeyboardSensitivity = 1.0f / static_cast<float>(v);
    StoreEnvironment("keyboardsensitivity", v);
    // The fade rate is stored again for the current environment, except while the start-up puts
    // the stored values into the controls: the fade slider may not show the environment's own
    // rate yet, and storing it then would overwrite that rate.
    Step([] {
        const bool setByCode = bFadeSliderSetByCode;
        if (bStartingUp) bFadeSliderSetByCode = true;
        Step([] { engine::SaveFadeRate(); });
        bFadeSliderSetByCode = setByCode;
    });
    Step([] { QCoreApplication::processEvents(); });
}

void BuildCubeSettings(pages::ImageManagerPanel& page, QWidget* frame5) {
    auto* check6 = page.Check6 = new QCheckBox(QStringLiteral("Show as Rotating Cube"), frame5);
    check6->setObjectName(QStringLiteral("Check6"));
    check6->setToolTip(QStringLiteral(
        "Press Escape to Exit DirectX View.  Click and Drag mouse to increase momentum.   Be alert for convulsion "
        "due to certain strobing rates.  Arrows Keys for direction or Mouse Free hand.  + - Keys for zoom. "));
    check6->setChecked(true);
    PlaceInTwips(check6, 1680, 300, 2400, 285);

    auto* frame25 = page.Frame25 = new QGroupBox(QStringLiteral("Cube Settings"), frame5);
    frame25->setObjectName(QStringLiteral("Frame25"));
    PlaceInTwips(frame25, 120, 1640, 6270, 720);
    auto* check9 = page.Check9 = new QCheckBox(QStringLiteral("Apply Random Zoom"), frame25);
    check9->setObjectName(QStringLiteral("Check9"));
    PlaceInTwips(check9, 120, 415, 2280, 285);
    const CubeSlider zoom = Slider(frame25, "zoomrate", "Zoom Speed", 10, 100000, 1000, 2400, 1780);
    const CubeSlider keys = Slider(frame25, "ctlCustomSlider1", "Keyboard Sensitivity", 100, 10000, 1000, 4380, 1780);
    ctlCustomSlider* zoomrate = page.zoomrate = zoom.slider;
    ctlCustomSlider* sensitivity = page.ctlCustomSlider1 = keys.slider;
    if (auto* options = qobject_cast<QGroupBox*>(frame5)) FitCubeSettings(options, page.Frame26, frame25, check9, zoom, keys);

    QObject::connect(check6, &QCheckBox::toggled, check6, [](bool on) { Guarded([on] { ToggleRotatingCube(on); }); });
    QObject::connect(check9, &QCheckBox::toggled, check9, [](bool on) { Guarded([on] { ToggleRandomZoom(on); }); });
    QObject::connect(zoomrate, &ctlCustomSlider::Changed, zoomrate, [] { Guarded([] { SaveCubeZoomRate(); }); });
    QObject::connect(sensitivity, &ctlCustomSlider::Changed, sensitivity,
                     [] { Guarded([] { SaveKeyboardSensitivity(); }); });
}

}  // namespace images
}  // namespace ml
