// The Preferences panel's layout: every control inside its frame, no two frames or controls of one
// frame overlapping, no caption cut off, the sliders where the window places them. With
// MEADOWLIGHT_SCREENSHOT_DIR set (under a real display) it also saves preferences.png there.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "controls/Twips.h"
#include "controls/ctlCustomSlider.h"
#include "preferences_fixture.h"

namespace {

using preferences_test::PreferencesTest;

// The widgets laid out directly on `parent`, visible ones only.
std::vector<QWidget*> Children(QWidget* parent) {
    std::vector<QWidget*> out;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && !w->isHidden() && !w->isWindow()) out.push_back(w);
    }
    return out;
}

QString Name(QWidget* w) {
    if (!w->objectName().isEmpty()) return w->objectName();
    if (auto* l = qobject_cast<QLabel*>(w)) return "label '" + l->text() + "'";
    return w->metaObject()->className();
}

void CheckLaidOut(QWidget* parent) {
    const auto kids = Children(parent);
    for (QWidget* w : kids) {
        SCOPED_TRACE(Name(w).toStdString());
        EXPECT_TRUE(QRect(QPoint(0, 0), parent->size()).contains(w->geometry()))
            << "outside " << Name(parent).toStdString();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_GE(b->width(), b->sizeHint().width()) << "cut off";
        }
        if (auto* l = qobject_cast<QLabel*>(w)) {
            EXPECT_GE(l->width(), l->sizeHint().width()) << "cut off";
            EXPECT_GE(l->height(), l->fontMetrics().height()) << "cut off";
        }
    }
    for (std::size_t i = 0; i < kids.size(); ++i)
        for (std::size_t j = i + 1; j < kids.size(); ++j)
            EXPECT_FALSE(kids[i]->geometry().intersects(kids[j]->geometry()))
                << Name(kids[i]).toStdString() << " overlaps " << Name(kids[j]).toStdString();
    for (QWidget* w : kids)
        if (qobject_cast<QGroupBox*>(w)) CheckLaidOut(w);
}

TEST_F(PreferencesTest, EveryControlLiesInsideItsFrameUncutAndApart) {
    QWidget window;
    window.resize(ml::TwipsToPixels(11710), ml::TwipsToPixels(8745));
    auto* page = new QGroupBox(QStringLiteral("Preferences"), &window);
    page->setObjectName(QStringLiteral("framePreferences"));
    ml::PlaceInTwips(page, 0, 660, 11610, 7365);
    auto* panel = new ml::preferences::PreferencesPanel(page, ml::engine::Host());  // owned by the page
    panel->Command20->show();  // shown by the start-up
    panel->SetDeviceList({"Built-in Audio Analog Stereo", "HDMI / DisplayPort Output"});
    window.show();
    for (int i = 0; i < 10; ++i) QApplication::processEvents();

    CheckLaidOut(panel);
    // The panel fits the page below its caption.
    EXPECT_TRUE(QRect(QPoint(0, 0), page->size()).contains(panel->geometry()));
    for (QWidget* frame : Children(panel)) {
        EXPECT_GE(frame->y(), ml::TwipsToPixels(225)) << Name(frame).toStdString() << " under the page caption";
    }

    // The sliders sit where the window's design places them in their frames.
    struct Place {
        ml::ctlCustomSlider* slider;
        double l, t, w, h;
    };
    const Place places[] = {{panel->Slider4, 120, 540, 10935, 255},
                            {panel->HScrollBarFade, 90, 690, 10935, 255},
                            {panel->HScrollbar1, 120, 450, 5715, 255},
                            {panel->ctlCustomSlider2, 120, 480, 3105, 255}};
    for (const Place& p : places) {
        SCOPED_TRACE(p.slider->objectName().toStdString());
        EXPECT_EQ(p.slider->geometry(), ml::TwipsRect(p.l, p.t, p.w, p.h));
        EXPECT_EQ(p.slider->SliderColor(), 65535);
    }

    const QString out = qEnvironmentVariable("MEADOWLIGHT_SCREENSHOT_DIR");
    if (!out.isEmpty()) {
        EXPECT_TRUE(window.grab().save(out + "/preferences.png"));
    }
}

}  // namespace
