#pragma once
// The environment browser, the content of the page "Browse Environments" (Frame16): a grid of
// tiles in the viewport Picture4, one per environment in ascending order of name, 21 to a row,
// on the borderless frame FraEnvironments that the custom sliders HScroll1 and VScroll3 scroll.
// Each tile n is a picture imgEnvCandidate(n) (Images/enviro.bmp), a caption lblEnvCandidate(n)
// (the name) and a marker box Command19(n) above it (selected: lLoopPlayingColor, else
// lCanPlayColor); the tooltip is the environment's description. A click on a tile switches to
// its environment as the toolbar's menu does; a click on the selected tile, or on a marker box,
// stops every sound instead.
//
// The panel works on the widgets the frame gives it (it does not own them) and creates the tiles
// inside FraEnvironments. Tiles remember the key of their environment, so two environments of
// the same name are each reachable. Positions are twips (app/controls/Twips.h).

#include <QObject>
#include <QPointer>

#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QWidget;

namespace ml {

class ctlCustomSlider;

// True only while a tile click has the marker-box handler repaint the markers.
extern bool bTileClickRunning;

namespace environments {

class EnvironmentBrowser : public QObject {
    Q_OBJECT

public:
    // frame16: the page; picture4: the viewport inside it; fraEnvironments: the tile frame inside
    // the viewport; hScroll1 / vScroll3: the horizontal and the vertical slider. Element 0 of the
    // tile arrays is made at its design place (690, 930; 450 x 450); cmddummy, a button outside
    // the visible area, takes the focus from the sliders.
    EnvironmentBrowser(QWidget* frame16, QWidget* picture4, QWidget* fraEnvironments, ctlCustomSlider* hScroll1,
                       ctlCustomSlider* vScroll3, QObject* parent = nullptr);
    ~EnvironmentBrowser() override;

    // Builds or rebuilds the grid from e (failing steps are skipped); every marker ends normal
    // and the first grid row is in view. Tiles past the last environment are hidden, never
    // destroyed.
    void SetupEnvironmentPreview();
    // The click on tile `index` (imgEnvCandidate).
    void SelectEnvironmentTile(int index);
    // The click on marker box `index` (Command19); also run by the tile click.
    void ToggleEnvironmentSelector(int index);
    // The Changed handlers of HScroll1 and VScroll3.
    void ScrollBrowserHorizontally();
    void ScrollBrowserVertically();

    // --- the tiles (tests, layout) ---------------------------------------------------------
    struct Twips {
        double left = 0, top = 0, width = 0, height = 0;
    };
    int TileCount() const { return static_cast<int>(tiles_.size()); }  // elements made so far
    int VisibleTileCount() const;
    QLabel* imgEnvCandidate(int n) const;
    QLabel* lblEnvCandidate(int n) const;
    QLabel* Command19(int n) const;
    QPushButton* cmddummy() const { return cmddummy_; }
    bool MarkerSelected(int n) const;
    bool TileHasBorder(int n) const;
    std::string TileEnvironmentKey(int n) const;
    Twips TileGeometry(int n) const;
    Twips CaptionGeometry(int n) const;
    Twips MarkerGeometry(int n) const;
    Twips FrameGeometry() const { return fra_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Tile {
        QLabel* image = nullptr;
        QLabel* caption = nullptr;
        QLabel* marker = nullptr;
        Twips imageAt, captionAt, markerAt;
        std::string envKey;
        bool selected = false;
        bool bordered = false;
    };

    Tile& EnsureTile(int n);
    void Place(QWidget* w, Twips& store, const Twips& at);
    void PlaceFrame();
    void PaintMarker(int n, bool selected);
    void HideTile(int n);
    bool IsMaximised() const;

    QPointer<QWidget> frame16_;
    QPointer<QWidget> picture4_;
    QPointer<QWidget> fra_widget_;
    QPointer<ctlCustomSlider> hScroll_;
    QPointer<ctlCustomSlider> vScroll_;
    QPushButton* cmddummy_ = nullptr;
    std::vector<Tile> tiles_;
    Twips fra_;
};

}  // namespace environments
}  // namespace ml
