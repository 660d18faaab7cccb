// The colour window's two axis lists as the user sees and works them: filled, showing the axes
// of the square's mode (at opening hue across, saturation down), captioned, and chosen with real
// clicks on the lists and their popups.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include "appearance/frmColor.h"
#include "support/Pictures.h"

namespace {

using ml::frmColor;

QStringList Items(const QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    return items;
}

// Opens the list's popup with a click on the list, then clicks the entry with this text.
void Choose(QComboBox* list, const QString& text) {
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, list->rect().center());
    QAbstractItemView* view = list->view();
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->isVisible(); }, 3000)) << text.toStdString();
    const int row = list->findText(text);
    ASSERT_GE(row, 0) << text.toStdString();
    const QModelIndex index = view->model()->index(row, list->modelColumn(), view->rootIndex());
    view->scrollTo(index);
    const QPoint at = view->visualRect(index).center();
    // A release soon after the press that opened the popup belongs to that press (press, drag
    // and release chooses too): the user's separate click comes later.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(QTest::qWaitFor([view] { return !view->isVisible(); }, 3000)) << text.toStdString();
}

class ColorAxes : public ::testing::Test {
protected:
    void SetUp() override {
        w = std::make_unique<frmColor>();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    std::unique_ptr<frmColor> w;
};

}  // namespace

TEST_F(ColorAxes, AtOpeningTheListsShowHueAcrossAndSaturationDownWithTheirCaptions) {
    EXPECT_EQ(w->sSquareMode, QStringLiteral("HSL"));
    EXPECT_EQ(Items(w->Combo1), (QStringList{"Red", "Green", "Blue", "Hue", "Saturation", "Luminance"}));
    EXPECT_EQ(w->Combo1->currentText(), QStringLiteral("Hue"));
    EXPECT_EQ(Items(w->Combo2), (QStringList{"Saturation", "Luminance"}));
    EXPECT_EQ(w->Combo2->currentText(), QStringLiteral("Saturation"));
    // Showing the axes changed nothing of the square or its slider.
    EXPECT_EQ(w->HSZ->maximum(), 255);
    EXPECT_EQ(w->HSZ->value(), 128);
    EXPECT_EQ(w->pctCube->Tag, QStringLiteral("HSL128"));

    // Each list has its caption just left of it, in the window, drawn whole.
    const QImage shot = w->grab().toImage();
    for (auto [caption, list, text] : {std::tuple{w->Label13, w->Combo1, "Across:"}, std::tuple{w->Label14, w->Combo2, "Down:"}}) {
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->text(), QString::fromLatin1(text));
        EXPECT_EQ(caption->buddy(), list);
        EXPECT_TRUE(caption->isVisible());
        EXPECT_TRUE(list->isVisible());
        EXPECT_LE(caption->geometry().right(), list->x());
        EXPECT_TRUE(caption->geometry().intersects(QRect(caption->x(), list->y(), caption->width(), list->height())));
        EXPECT_TRUE(w->rect().contains(list->geometry())) << text;
        EXPECT_TRUE(pictures::LabelShowsItsText(shot, caption, w.get())) << text;
        // The list shows its entry whole.
        EXPECT_TRUE(pictures::ShowsTextWhole(shot, pictures::AreaIn(list, w.get()).adjusted(2, 2, -24, -2),
                                             list->palette().color(QPalette::ButtonText),
                                             pictures::InkSize(list->font(), list->currentText())))
            << text;
    }
    EXPECT_FALSE(w->Combo1->geometry().intersects(w->Combo2->geometry()));
}

TEST_F(ColorAxes, ClicksOnTheListsChooseTheAxesAndTheListsShowTheNewMode) {
    // Choosing the entry the list already shows is a choice too: the Y list waits for its axis.
    Choose(w->Combo1, QStringLiteral("Hue"));
    EXPECT_EQ(Items(w->Combo2), (QStringList{"Saturation", "Luminance"}));
    EXPECT_EQ(w->Combo2->currentIndex(), -1);
    Choose(w->Combo2, QStringLiteral("Saturation"));
    EXPECT_EQ(w->sSquareMode, QStringLiteral("HSL"));
    EXPECT_EQ(w->HSZ->maximum(), 240);
    EXPECT_EQ(w->HSZ->value(), 120);
    EXPECT_EQ(w->pctCube->Tag, QStringLiteral("HSL120"));

    Choose(w->Combo1, QStringLiteral("Red"));
    EXPECT_EQ(Items(w->Combo2), (QStringList{"Green", "Blue"}));
    EXPECT_EQ(w->Combo2->currentIndex(), -1);
    EXPECT_EQ(w->sSquareMode, QStringLiteral("HSL"));  // the mode waits for the Y axis
    Choose(w->Combo2, QStringLiteral("Blue"));
    EXPECT_EQ(w->sSquareMode, QStringLiteral("RBG"));
    EXPECT_EQ(w->Combo1->currentText(), QStringLiteral("Red"));
    EXPECT_EQ(w->Combo2->currentText(), QStringLiteral("Blue"));
    EXPECT_EQ(w->pctCube->Tag, QStringLiteral("RBG128"));

    Choose(w->Combo1, QStringLiteral("Luminance"));
    Choose(w->Combo2, QStringLiteral("Hue"));
    EXPECT_EQ(w->sSquareMode, QStringLiteral("LHS"));
    EXPECT_EQ(w->HSZ->maximum(), 240);
    EXPECT_EQ(w->HSZ->value(), 120);
    EXPECT_EQ(w->pctCube->Tag, QStringLiteral("LHS120"));
}

TEST(ColorAxesReopened, EveryOpeningShowsHueAndSaturationAgain) {
    {
        frmColor first;
        first.Combo1->setCurrentText(QStringLiteral("Green"));
        first.Combo2->setCurrentText(QStringLiteral("Red"));
        ASSERT_EQ(first.sSquareMode, QStringLiteral("GRB"));
    }
    frmColor second;
    EXPECT_EQ(second.Combo1->currentText(), QStringLiteral("Hue"));
    EXPECT_EQ(second.Combo2->currentText(), QStringLiteral("Saturation"));
}
