// The environment browser: the grid of tiles, its scrolling and its clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QTest>
#include <algorithm>
#include <cstdio>

#include "controls/OleColor.h"
#include "controls/Twips.h"
#include "controls/ctlCustomSlider.h"
#include "state/ProgramState.h"
#include "engine/Engine.h"
#include "environments/EnvFixture.h"
#include "environments/EnvironmentBrowser.h"
#include "environments/Menus.h"
#include "support/Pictures.h"

namespace {

using envtest::EnvTest;
using namespace ml;
using namespace ml::environments;

// Runs the environment browser on a hand-built page of nested frames and two sliders, without the
// main window. A test fills the environment table, has the grid built from it, clicks tiles or
// moves sliders, and then reads the outcome from the program's globals, the looping channels and
// the markers. Tiles are made from the rows present at build time, so table changes belong before
// the build unless a stale tile is the point. The final test repeats a click over the complete
// folder and examines the rendered picture.
class BrowserTest : public EnvTest {
protected:
    // The base goes first because it prepares the folder and database. The widgets belong to the
    // window through their parents, so the raw pointers here own nothing, and the browser comes
    // last because it is handed all of them.
    void SetUp() override {
        EnvTest::SetUp();
        window_ = std::make_unique<QWidget>();
        PlaceInTwips(window_.get(), 0, 0, 11710, 8745);
        frame16_ = new QGroupBox(QStringLiteral("Browse Environments"), window_.get());
        frame16_->setObjectName("Frame16");
        PlaceInTwips(frame16_, 0, 0, 11620, 8000);
        picture4_ = new QFrame(frame16_);
        picture4_->setObjectName("Picture4");
        PlaceInTwips(picture4_, 120, 280, 10935, 6555);
        fra_ = new QFrame(picture4_);
        fra_->setObjectName("FraEnvironments");
        PlaceInTwips(fra_, 0, 0, 10935, 5355);
        h_ = new ctlCustomSlider(frame16_);
        h_->setObjectName("HScroll1");
        h_->PlaceInTwips(150, 6840, 10905, 405);
        v_ = new ctlCustomSlider(frame16_);
        v_->setObjectName("VScroll3");
        v_->setOrientation(1);
        v_->PlaceInTwips(11055, 270, 345, 6555);
        browser_ = std::make_unique<EnvironmentBrowser>(frame16_, picture4_, fra_, h_, v_);
    }
    // Reverse order of building: the browser works on widgets the window owns, so it goes before
    // them, and both go before the base is torn down.
    void TearDown() override {
        browser_.reset();
        window_.reset();
        EnvTest::TearDown();
    }
    // Replaces all environments with n plain rows. The two-digit number makes name order equal to
    // numeric order, as "Place 02" sorts before "Place 10". No sound tables are made for them, so
    // they serve layout tests rather than playing.
    void SetEnvironments(int n) {
        Exec("delete from e");
        for (int k = 1; k <= n; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "Place %02d", k);
            Exec("insert into e (pk, a, b, PopulationDensity, MaxChannels) values (?, ?, ?, 2000, 32)",
                 {k, std::string(name), std::to_string(k)});
        }
    }
    void Click(QWidget* w) {
        // The events are sent straight to the widget at its centre, so this works on a window that
        // was never shown. sendEvent returns after the handlers have run, and the results can be
        // checked at once.
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
    // Tiles outlive a rebuild with fewer environments, hidden but still counted, so a hidden one
    // must not be taken as a match. Gives -1 when no visible tile has the key.
    int TileOf(const std::string& key) {
        for (int n = 0; n < browser_->TileCount(); ++n)
            if (browser_->TileEnvironmentKey(n) == key && !browser_->imgEnvCandidate(n)->isHidden()) return n;
        return -1;
    }
    int SelectedMarkers() {
        int k = 0;
        for (int n = 0; n < browser_->TileCount(); ++n) k += browser_->MarkerSelected(n);
        return k;
    }

    std::unique_ptr<QWidget> window_;
    QGroupBox* frame16_ = nullptr;
    QFrame* picture4_ = nullptr;
    QFrame* fra_ = nullptr;
    ctlCustomSlider* h_ = nullptr;
    ctlCustomSlider* v_ = nullptr;
    std::unique_ptr<EnvironmentBrowser> browser_;
};

TEST_F(BrowserTest, GridHasTwentyOneTilesToARowInNameOrder) {
    struct Case {
        int environments;
        int vScrollMax;
        double frameHeight;
    };
    // Height: N/21 rows of 1450 twips plus 4850; range: whole rows x (height + 550) / 10 + 900.
    const Case cases[] = {{0, 900, 4850}, {21, 1585, 6300}, {22, 1592, 4850 + 22.0 / 21 * 1450}, {5, 900, 4850 + 5.0 / 21 * 1450}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environments);
        SetEnvironments(c.environments);
        browser_->SetupEnvironmentPreview();
        EXPECT_EQ(browser_->VisibleTileCount(), c.environments);
        EXPECT_EQ(v_->Max(), c.vScrollMax);
        // N/21 has no exact binary form, hence the tolerance here, while the whole and half twip
        // values below can be compared exactly.
        EXPECT_NEAR(browser_->FrameGeometry().height, c.frameHeight, 1e-6);
        EXPECT_EQ(browser_->FrameGeometry().width, 48900);
        EXPECT_EQ(h_->Max(), 32300);
        EXPECT_EQ(browser_->FrameGeometry().top, 0) << "the first row is in view";
        EXPECT_EQ(SelectedMarkers(), 0);
        for (int n = 0; n < c.environments; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "Place %02d", n + 1);
            EXPECT_EQ(browser_->lblEnvCandidate(n)->text().toStdString(), name);
            // Column and row are the remainder and quotient by 21: tile 20 ends the first row at
            // 20 * 1950 + 1000 = 40000, and tile 21 starts the second at 1000, with its top at
            // 2150 + 600 = 2750.
            EXPECT_EQ(browser_->TileGeometry(n).left, (n % 21) * 1950 + 1000);
            EXPECT_EQ(browser_->TileGeometry(n).top, (n / 21) * 2150 + 600);
            EXPECT_EQ(browser_->MarkerGeometry(n).top, browser_->TileGeometry(n).top - 145);
            EXPECT_EQ(browser_->CaptionGeometry(n).left, browser_->TileGeometry(n).left + 225 - 922.5);
            EXPECT_EQ(browser_->CaptionGeometry(n).top, browser_->TileGeometry(n).top + 530);
            EXPECT_FALSE(browser_->imgEnvCandidate(n)->pixmap().isNull());
        }
    }
    // Built once for 22: tile 21 opened the second row at column 0; the elements stay, hidden.
    EXPECT_EQ(browser_->TileCount(), 22);
    EXPECT_TRUE(browser_->imgEnvCandidate(21)->isHidden());
    EXPECT_TRUE(browser_->Command19(21)->isHidden());
    EXPECT_TRUE(browser_->lblEnvCandidate(21)->isHidden());
}

TEST_F(BrowserTest, TooltipIsTheEnvironmentsDescription) {
    // With its description row gone, environment 2 covers the missing case: the tooltip must be
    // empty, not left over from another tile.
    Exec("delete from ed where eid = 2");
    browser_->SetupEnvironmentPreview();
    const int meadow = TileOf("1");
    const int forest = TileOf("2");
    ASSERT_GE(meadow, 0);
    ASSERT_GE(forest, 0);
    EXPECT_TRUE(browser_->imgEnvCandidate(meadow)->toolTip().startsWith("Open grassland"));
    EXPECT_EQ(browser_->imgEnvCandidate(forest)->toolTip(), "");
}

TEST_F(BrowserTest, ClickOnATilePlaysItsEnvironment) {
    // A collection has to be playing before the click, or the check that the click stops it would
    // prove nothing.
    AddCollection(60, "Morning", {{1, 0, "1", 1}});
    ChooseCollection("Morning");
    browser_->SetupEnvironmentPreview();
    const int forest = TileOf("2");
    // Taken after the build and before the click, so the comparison below covers the click alone.
    const int shown = picturesShown_;
    Click(browser_->imgEnvCandidate(forest));
    EXPECT_EQ(sCurrentEnvKey, "2");
    EXPECT_EQ(sCurrentEnvName, "Forest Night");
    EXPECT_FALSE(bCollectionPlaying);
    EXPECT_EQ(sMainCaption, "Current Environment: Forest Night");
    EXPECT_TRUE(browser_->MarkerSelected(forest));
    EXPECT_EQ(SelectedMarkers(), 1);
    EXPECT_TRUE(browser_->TileHasBorder(forest));
    EXPECT_EQ(picturesShown_, shown) << "the browser shows no new picture";
    EXPECT_GE(Scalar("select count(*) from [2] where h = 1").toInt(0), 1) << "its loops play";

    // The second click shows how the two signs differ: the selected marker moves to the new tile
    // and stays single, while borders add up on the tiles clicked so far.
    const int meadow = TileOf("1");
    Click(browser_->imgEnvCandidate(meadow));
    EXPECT_EQ(sCurrentEnvKey, "1");
    EXPECT_EQ(SelectedMarkers(), 1);
    EXPECT_TRUE(browser_->TileHasBorder(forest)) << "borders stay";
}

TEST_F(BrowserTest, ClickOnTheSelectedTileStopsEverySoundAndChangesNothingElse) {
    browser_->SetupEnvironmentPreview();
    const int forest = TileOf("2");
    // The same call is made three times on one tile and its effect depends on the marker: play,
    // then stop, then play again. Stopping clears the marker but keeps the environment current, so
    // key and caption stay as they were.
    browser_->SelectEnvironmentTile(forest);
    ASSERT_FALSE(LoopingChannels().empty());
    const std::string caption = sMainCaption;
    browser_->SelectEnvironmentTile(forest);
    EXPECT_TRUE(LoopingChannels().empty());
    EXPECT_FALSE(browser_->MarkerSelected(forest));
    EXPECT_EQ(sCurrentEnvKey, "2");
    EXPECT_EQ(sMainCaption, caption);
    // Now unselected, a click plays it again.
    browser_->SelectEnvironmentTile(forest);
    EXPECT_FALSE(LoopingChannels().empty());
}

TEST_F(BrowserTest, ClickOnAMarkerBoxLeavesEveryBoxNormalAndSilencesThePlayer) {
    browser_->SetupEnvironmentPreview();
    const int forest = TileOf("2");
    browser_->SelectEnvironmentTile(forest);
    ASSERT_FALSE(LoopingChannels().empty());
    // The box clicked belongs to a different environment from the one playing. It must neither
    // select its own tile nor switch to it: the marker that was set is cleared, the sound stops,
    // and "2" stays current.
    Click(browser_->Command19(TileOf("1")));
    EXPECT_EQ(SelectedMarkers(), 0);
    EXPECT_TRUE(LoopingChannels().empty());
    EXPECT_EQ(sCurrentEnvKey, "2");
}

TEST_F(BrowserTest, TilesOfTwoEnvironmentsWithTheSameNameEachPlayTheirOwn) {
    // Two rows now share one name, so a click that looked its environment up by caption would
    // reach the same one from both tiles. Collecting the key after each click shows whether the
    // tile's own key was used.
    const std::int64_t twin = AddEnvironment("Forest Night");
    browser_->SetupEnvironmentPreview();
    std::vector<std::string> keys;
    for (int n = 0; n < browser_->VisibleTileCount(); ++n)
        if (browser_->lblEnvCandidate(n)->text() == "Forest Night") {
            browser_->SelectEnvironmentTile(n);
            keys.push_back(sCurrentEnvKey);
        }
    // Sorting makes the comparison independent of which of the two equal names gets the first
    // tile.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"2", std::to_string(twin)}));
}

TEST_F(BrowserTest, TileOfAnEnvironmentRemovedSinceTheBuildChangesNothing) {
    const std::int64_t gone = AddEnvironment("Gone Soon");
    browser_->SetupEnvironmentPreview();
    const int tile = TileOf(std::to_string(gone));
    // Deleting after the build leaves a tile whose key no longer leads to a row. Clicking it must
    // leave the environment from the start, "1", current and the tile's marker unselected.
    Exec("delete from e where pk = ?", {gone});
    browser_->SelectEnvironmentTile(tile);
    EXPECT_EQ(sCurrentEnvKey, "1");
    EXPECT_FALSE(browser_->MarkerSelected(tile));
}

TEST_F(BrowserTest, SlidersScrollTheGrid) {
    SetEnvironments(30);
    browser_->SetupEnvironmentPreview();
    // The frame moves against the slider: a value of 5000 twips puts its left edge at -5000, and
    // the real widget follows in pixels.
    h_->setValue(5000);
    EXPECT_EQ(browser_->FrameGeometry().left, -5000);
    EXPECT_EQ(fra_->x(), TwipsToPixels(-5000));
    v_->setValue(v_->Max());  // the thumb at the bottom: the slider reports its minimum
    EXPECT_EQ(browser_->FrameGeometry().top, -v_->Max());
    v_->setValue(0);
    EXPECT_EQ(browser_->FrameGeometry().top, 0);
}

TEST_F(BrowserTest, ClickDuringStartUpSwitchesWithoutCaptionOrStoppingTheCollection) {
    AddCollection(60, "Morning", {{1, 0, "1", 1}});
    ChooseCollection("Morning");
    browser_->SetupEnvironmentPreview();
    // Raised only after the collection was chosen and the grid built, so it affects just the
    // click. Outside start-up the same click would end the collection.
    bStartingUp = true;
    browser_->SelectEnvironmentTile(TileOf("2"));
    EXPECT_EQ(sCurrentEnvKey, "2");
    EXPECT_TRUE(bCollectionPlaying);
}

// A picture of the browser page over the complete shipped folder after a click on a tile,
// checked for what it shows: each tile in view shows its environment's picture, its name drawn
// whole under it and its marker in the colour of its state (the clicked one playing). The
// picture goes to the test's folder, or to MEADOWLIGHT_SCREENSHOT_DIR when it names one.
class BrowserPicture : public BrowserTest {
protected:
    bool FullFolder() const override { return true; }
};

TEST_F(BrowserPicture, ShowsEachTilesPictureNameAndMarker) {
    // The shipped colour scheme, as the start-up reads it.
    lLoopPlayingColor = static_cast<std::int32_t>(Scalar("select defaultIsPlaying from master").toInt(0));
    lCanPlayColor = static_cast<std::int32_t>(Scalar("select defaultCanPlay from master").toInt(0));
    // With equal colours the marker check below could not tell the playing tile from the others.
    ASSERT_NE(lLoopPlayingColor, lCanPlayColor);
    browser_->SetupEnvironmentPreview();
    window_->setWindowTitle(QString::fromStdString(sMainCaption));
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    const int clicked = TileOf("2");
    ASSERT_GE(clicked, 0);
    // Unlike the helper used above, this goes through a shown window, so the tile must really be
    // laid out at a place that can be clicked.
    QTest::mouseClick(browser_->imgEnvCandidate(clicked), Qt::LeftButton);
    // Lets pending repaints happen before the picture is taken.
    QApplication::processEvents();
    ASSERT_EQ(sCurrentEnvKey, "2");

    const QImage shot = window_->grab().toImage();
    EXPECT_TRUE(pictures::Save(shot, dir_.path(), "browser"));
    EXPECT_TRUE(pictures::NotBlank(shot));
    const QRect view = pictures::AreaIn(picture4_, window_.get());
    int inView = 0;
    for (int n = 0; n < browser_->TileCount(); ++n) {
        QLabel* image = browser_->imgEnvCandidate(n);
        QLabel* caption = browser_->lblEnvCandidate(n);
        const QRect tile = pictures::AreaIn(image, window_.get());
        const QRect name = pictures::AreaIn(caption, window_.get());
        // Only tiles lying wholly inside the viewport together with their captions are examined,
        // since a tile cut off at the edge would fail for its position and not for its drawing.
        if (image->isHidden() || !view.contains(tile) || !view.contains(name)) continue;
        ++inView;
        SCOPED_TRACE(caption->text().toStdString());
        // Two pixels are taken off each side so that the border of the clicked tile does not count
        // as part of its picture.
        EXPECT_TRUE(pictures::ShowsAPicture(shot, tile.adjusted(2, 2, -2, -2), 16, 0.6));
        EXPECT_TRUE(pictures::LabelShowsItsText(shot, caption, window_.get()));
        // The marker is found by its object name, "Command19_" and the tile number, so that naming
        // must be kept when tiles are built.
        const QRect marker = pictures::AreaIn(fra_->findChild<QWidget*>(QStringLiteral("Command19_%1").arg(n)),
                                              window_.get());
        const QColor state = OleToQColor(n == clicked ? lLoopPlayingColor : lCanPlayColor);
        EXPECT_GE(pictures::ShareNear(shot, marker, state, 2), 0.9) << (n == clicked ? "playing" : "can play");
    }
    // Without this, a grid scrolled out of view or left empty would pass, because the loop would
    // have checked nothing.
    EXPECT_GE(inView, 4);
}

}  // namespace
