// The cube settings as they show on the Image Manager page: every control of the slideshow and
// cube frames lies inside its frame below the frame's title, the sliders' headings stand whole
// over their sliders, and the last heading ends clear of the frame's right edge.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QTest>

#include "ImagesFixture.h"
#include "controls/ctlCustomSlider.h"
#include "support/Pictures.h"

namespace {

class CubeSettingsLayout : public imagestest::ImagesTest {
protected:
    void SetUp() override {
        ImagesTest::SetUp();
        BuildPage();
        page->resize(page->size());
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
};

// What a control draws on: a check box or caption only as wide as its text needs.
QRect Drawn(const QWidget* w) {
    QRect r = w->geometry();
    if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLabel*>(w))
        r.setWidth(std::min(r.width(), w->sizeHint().width()));
    return r;
}

std::string Describe(const QWidget* w) {
    const QLabel* label = qobject_cast<const QLabel*>(w);
    const QAbstractButton* button = qobject_cast<const QAbstractButton*>(w);
    const QString text = label ? label->text() : button ? button->text() : w->objectName();
    return text.toStdString() + " " + pictures::Describe(w->geometry());
}

}  // namespace

TEST_F(CubeSettingsLayout, EveryControlLiesInsideItsFrameBelowTheTitleAndNoneCoversAnother) {
    auto* frame5 = Control<QGroupBox>("Frame5");
    auto* frame25 = Control<QGroupBox>("Frame25");
    ASSERT_TRUE(frame5 && frame25);
    for (QGroupBox* frame : {frame5, frame25}) {
        SCOPED_TRACE(frame->title().toStdString());
        // The room below the title line and inside the frame's lines.
        const QRect inside = frame->contentsRect();
        ASSERT_GT(inside.top(), 0);
        std::vector<QWidget*> children;
        for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisibleTo(frame)) children.push_back(child);
        ASSERT_FALSE(children.empty());
        for (QWidget* child : children) {
            EXPECT_TRUE(inside.contains(child->geometry())) << Describe(child) << " outside " << pictures::Describe(inside);
            for (QWidget* other : children) {
                if (other == child) continue;
                EXPECT_FALSE(Drawn(child).intersects(Drawn(other))) << Describe(child) << " / " << Describe(other);
            }
        }
        // The frame lies inside the one around it, below its title.
        auto* outer = qobject_cast<QGroupBox*>(frame->parentWidget());
        const QRect around = outer ? outer->contentsRect() : frame->parentWidget()->rect();
        EXPECT_TRUE(around.contains(frame->geometry())) << pictures::Describe(frame->geometry()) << " in "
                                                         << pictures::Describe(around);
    }
}

TEST_F(CubeSettingsLayout, TheSlidersHeadingsAndEndLabelsShowWholeAndClearOfTheRightEdge) {
    auto* frame25 = Control<QGroupBox>("Frame25");
    auto* zoom = Control<ml::ctlCustomSlider>("zoomrate");
    auto* keys = Control<ml::ctlCustomSlider>("ctlCustomSlider1");
    auto* check9 = Control<QCheckBox>("Check9");
    ASSERT_TRUE(frame25 && zoom && keys && check9);
    const QImage shot = page->grab().toImage();
    EXPECT_TRUE(pictures::Save(shot, folder, "cube-settings"));
    QLabel* sensitivity = nullptr;
    int labels = 0;
    for (QLabel* label : frame25->findChildren<QLabel*>()) {
        if (!label->isVisible()) continue;
        ++labels;
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_TRUE(pictures::LabelShowsItsText(shot, label, page.get()));
        EXPECT_GE(label->width(), pictures::InkSize(label).width());
        if (label->text() == QLatin1String("Keyboard Sensitivity")) sensitivity = label;
    }
    EXPECT_EQ(labels, 6);  // two headings, two "Low", two "High"
    ASSERT_NE(sensitivity, nullptr);
    // The heading's text ends at least a few pixels before the frame's right line.
    const int inkRight = sensitivity->x() + (sensitivity->width() + pictures::InkSize(sensitivity).width()) / 2;
    EXPECT_LE(inkRight, frame25->width() - 6);
    // Each heading stands over its slider, and the check box beside the sliders.
    EXPECT_LE(sensitivity->geometry().bottom(), keys->y());
    EXPECT_LE(sensitivity->x(), keys->x());
    EXPECT_GE(sensitivity->geometry().right(), keys->geometry().right());
    EXPECT_LE(check9->geometry().right(), zoom->x());
    EXPECT_TRUE(keys->isVisible());
    EXPECT_GT(keys->width(), 30);
    EXPECT_GT(zoom->width(), 30);
}
