// The map window: where a position lands on the shipped world map, how typed coordinates are
// read, and that closing it closes only the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "content/ContentBuilder.h"
#include "library/frmGeo.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"
#include "shell/ui/MsgBox.h"

namespace {

// Each test gets its own temporary program folder, built before any window opens. The override is
// cleared in TearDown, which runs before dir_ is destroyed, so the program folder never points at
// a deleted directory.
class MapWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        content::BuildProgramFolder(dir_.path().toStdString(), {});
        platform::SetProgramFolderForTesting(dir_.path());
    }
    void TearDown() override { platform::SetProgramFolderForTesting({}); }
    QTemporaryDir dir_;
};

// Enters a position as a user would. The boxes are cleared first because keyClicks adds to the
// text already there, and nothing is plotted until Command2 is clicked.
void Plot(ml::frmGeo& map, const QString& lat, const QString& lon)
{
    auto* t1 = map.findChild<QLineEdit*>("Text1");
    auto* t2 = map.findChild<QLineEdit*>("Text2");
    t1->clear();
    t2->clear();
    QTest::keyClicks(t1, lat);
    QTest::keyClicks(t2, lon);
    QTest::mouseClick(map.findChild<QPushButton*>("Command2"), Qt::LeftButton);
}

}  // namespace

TEST_F(MapWindowTest, PositionsLandOnTheirPixelsOfTheShippedMap)
{
    ml::ui::ScriptedAnswers answers;
    ml::frmGeo map("45N", "90W");
    EXPECT_EQ(map.Picture1()->width(), 721);
    EXPECT_EQ(map.Picture1()->height(), 360);
    EXPECT_EQ(map.CrossHair(), QPoint(180, 90));
    struct Case {
        const char* lat;
        const char* lon;
        QPoint at;
    };
    // The map has two pixels per degree around (360, 180), so 45S 90E gives 360 + 180 and 180 +
    // 90. Degrees are rounded first: 12.5 becomes 13 and -12.5 becomes -12, hence (336, 154). At
    // the edges, -180 stops at x 1 and -90 at the last row, 359.
    const Case cases[] = {
        {"45S", "90E", {540, 270}}, {"0", "0", {360, 180}},  {"0", "-180", {1, 180}},
        {"-90", "0", {360, 359}},   {"90", "180", {720, 0}}, {"12.5", "-12.5", {336, 154}},
        {"45n", "90w", {180, 90}},
    };
    for (const Case& c : cases) {
        Plot(map, c.lat, c.lon);
        EXPECT_EQ(map.CrossHair(), c.at) << c.lat << " " << c.lon;
    }
    EXPECT_TRUE(answers.shown().empty());
    // The last case left the cross-hair at (180, 90); the marker's corner sits 2 pixels left of it
    // and 4 above.
    EXPECT_EQ(map.findChild<QLabel*>("Shape1")->pos(), QPoint(180 - 2, 90 - 4));
}

TEST_F(MapWindowTest, RoundingAndUnreadableBoxes)
{
    // Halves go up towards positive infinity, not away from zero or to the even number: -12.5
    // gives -12 and 2.5 gives 3. A number out of range gives an empty optional, so callers must
    // test the result.
    EXPECT_EQ(ml::frmGeo::RoundNum(12.5), 13);
    EXPECT_EQ(ml::frmGeo::RoundNum(-12.5), -12);
    EXPECT_EQ(ml::frmGeo::RoundNum(2.5), 3);
    EXPECT_FALSE(ml::frmGeo::RoundNum(40000.0).has_value());

    ml::ui::ScriptedAnswers answers;
    // Empty panel boxes: the map opens with the error and the cross-hair at the centre.
    ml::frmGeo map("", "");
    ASSERT_EQ(answers.shown().size(), 1u);
    EXPECT_TRUE(answers.shown()[0].prompt.startsWith("Error Number: "));
    EXPECT_EQ(answers.shown()[0].title, "Error");
    EXPECT_EQ(map.CrossHair(), QPoint(360, 180));
    Plot(map, "abc", "10");
    EXPECT_EQ(answers.shown().size(), 2u);
    // One unreadable box stops the whole plot: the valid 10 would have moved the cross-hair to x
    // 380.
    EXPECT_EQ(map.CrossHair(), QPoint(360, 180));
}

TEST_F(MapWindowTest, TheCrossHairFollowsTheMouseAndClosingClosesOnlyTheWindow)
{
    ml::ui::ScriptedAnswers answers;
    ml::frmGeo map("0", "0");
    // The window must be shown first, or the check that it is no longer visible after closing
    // would prove nothing.
    map.show();
    QTest::mouseMove(map.Picture1(), QPoint(100, 50));
    EXPECT_EQ(map.findChild<QWidget*>("Line1")->x(), 100);
    EXPECT_EQ(map.findChild<QWidget*>("Line2")->y(), 50);
    QTest::mouseClick(map.findChild<QCheckBox*>("Check4"), Qt::LeftButton);
    EXPECT_FALSE(map.Tracking());
    // With tracking off the line must stay at 100, where the earlier move left it.
    QTest::mouseMove(map.Picture1(), QPoint(300, 300));
    EXPECT_EQ(map.findChild<QWidget*>("Line1")->x(), 100);
    QTest::mouseClick(map.findChild<QPushButton*>("Command1"), Qt::LeftButton);
    EXPECT_FALSE(map.isVisible());
    EXPECT_EQ(map.result(), QDialog::Accepted);
}
