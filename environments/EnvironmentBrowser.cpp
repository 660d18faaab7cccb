/*
 * Shows the environments of table e as a grid of clickable tiles, 21 to a row, and scrolls it by
 * moving the tile frame inside its viewport. SetupEnvironmentPreview sets the slider ranges and
 * fills the tiles, reusing those of earlier builds and hiding the surplus. Clicks arrive in
 * eventFilter: a picture leads to SelectEnvironmentTile, which switches the environment, and a
 * marker to ToggleEnvironmentSelector, which clears the markers and resets the channels. Clicks
 * let events run, so a handler must check its index again before it touches a tile afterwards.
 */
#include "environments/EnvironmentBrowser.h"
#include "state/Steps.h"

#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include <cmath>
#include <optional>

#include "controls/OleColor.h"
#include "controls/Twips.h"
#include "controls/ctlCustomSlider.h"
#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "state/Random.h"
#include "engine/Engine.h"
#include "environments/Collections.h"
#include "environments/Menus.h"
#include "platform/settings/ProgramFolder.h"

namespace ml {

// Set by SelectEnvironmentTile around its call of ToggleEnvironmentSelector, which by this flag
// tells a click on a picture from one on a marker.
bool bTileClickRunning = false;

namespace environments {
namespace {

constexpr int kColumns = 21;
constexpr double kTileSize = 450;           // imgEnvCandidate(0): 450 x 450 at 690, 930
constexpr double kTileDesignLeft = 690;
constexpr double kTileDesignTop = 930;
constexpr double kCaptionWidth = 1845;      // lblEnvCandidate: 1845 x 1605
constexpr double kCaptionHeight = 1605;
constexpr double kMarkerWidth = 455;        // Command19: 455 x 165
constexpr double kMarkerHeight = 165;
constexpr std::int32_t kWhite = 0xFFFFFF;

void White(QWidget* w) {
    if (!w) return;
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::white);
    w->setPalette(p);
    // Without this a plain widget would not paint the palette's window colour.
    w->setAutoFillBackground(true);
}

QPixmap TilePicture() {
    QPixmap pic(platform::ProgramPath(QStringLiteral("Images/enviro.bmp")));
    return pic;
}

}  // namespace

EnvironmentBrowser::EnvironmentBrowser(QWidget* frame16, QWidget* picture4, QWidget* fraEnvironments,
                                       ctlCustomSlider* hScroll1, ctlCustomSlider* vScroll3, QObject* parent)
    : QObject(parent),
      frame16_(frame16),
      picture4_(picture4),
      fra_widget_(fraEnvironments),
      hScroll_(hScroll1),
      vScroll_(vScroll3) {
    White(frame16);
    White(picture4);
    White(fraEnvironments);
    if (fraEnvironments) {
        // From here on fra_ holds the frame's place in twips. The code changes fra_ first and
        // PlaceFrame applies it; the widget is not read back.
        fra_.left = PixelsToTwips(fraEnvironments->x());
        fra_.top = PixelsToTwips(fraEnvironments->y());
        fra_.width = PixelsToTwips(fraEnvironments->width());
        fra_.height = PixelsToTwips(fraEnvironments->height());
    }
    if (frame16) {
        cmddummy_ = new QPushButton(frame16);
        cmddummy_->setObjectName(QStringLiteral("cmddummy"));
        // Out of sight: it only takes the focus from the sliders.
        ml::PlaceInTwips(cmddummy_, -3000, -3000, 1200, 375);
    }
    if (hScroll1) connect(hScroll1, &ctlCustomSlider::Changed, this, [this] { Step([this] { ScrollBrowserHorizontally(); }); });
    if (vScroll3) connect(vScroll3, &ctlCustomSlider::Changed, this, [this] { Step([this] { ScrollBrowserVertically(); }); });
    // Element 0 of the tile arrays belongs to the layout from the start.
    Tile& t = EnsureTile(0);
    // SetupEnvironmentPreview takes the row height and the marker height from tile 0, so these
    // sizes must be stored before the first build.
    Place(t.image, t.imageAt, {kTileDesignLeft, kTileDesignTop, kTileSize, kTileSize});
    Place(t.caption, t.captionAt,
          {kTileDesignLeft + kTileSize / 2 - kCaptionWidth / 2, kTileDesignTop + kTileSize + 80, kCaptionWidth, kCaptionHeight});
    Place(t.marker, t.markerAt, {kTileDesignLeft, kTileDesignTop - kMarkerHeight + 20, kMarkerWidth, kMarkerHeight});
}

EnvironmentBrowser::~EnvironmentBrowser() = default;

// ---- tiles ----------------------------------------------------------------------------------

EnvironmentBrowser::Tile& EnvironmentBrowser::EnsureTile(int n) {
    // Makes the tiles missing up to index n; a tile that exists is returned as it is, so a rebuild
    // reuses its widgets. The labels belong to their Qt parent, the tile frame, and the tile only
    // points at them.
    while (static_cast<int>(tiles_.size()) <= n) {
        const int index = static_cast<int>(tiles_.size());
        Tile t;
        QWidget* parent = fra_widget_;
        t.image = new QLabel(parent);
        t.image->setObjectName(QStringLiteral("imgEnvCandidate_%1").arg(index));
        t.image->setScaledContents(true);
        t.image->setCursor(Qt::PointingHandCursor);
        // A new element takes the picture of element 0 until its own is loaded.
        if (!tiles_.empty()) {
            const QPixmap first = tiles_.front().image->pixmap();
            if (!first.isNull()) t.image->setPixmap(first);
        }
        // Picture and marker report their clicks through eventFilter. The caption gets no filter,
        // so a click on it selects nothing.
        t.image->installEventFilter(this);

        t.caption = new QLabel(parent);
        t.caption->setObjectName(QStringLiteral("lblEnvCandidate_%1").arg(index));
        t.caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        t.caption->setWordWrap(true);
        t.caption->setAttribute(Qt::WA_TranslucentBackground);
        QFont font(QStringLiteral("Times New Roman"));
        font.setStyleHint(QFont::Serif);
        font.setPointSizeF(14.25);
        t.caption->setFont(font);

        t.marker = new QLabel(parent);
        t.marker->setObjectName(QStringLiteral("Command19_%1").arg(index));
        t.marker->setAutoFillBackground(true);
        t.marker->setCursor(Qt::PointingHandCursor);
        t.marker->installEventFilter(this);

        tiles_.push_back(t);
        // Must follow push_back, since PaintMarker ignores an index past the end of the list.
        PaintMarker(index, false);
        if (index > 0) {
            // Made hidden, like a new element of a control array.
            tiles_.back().image->hide();
            tiles_.back().caption->hide();
            tiles_.back().marker->hide();
        }
    }
    return tiles_[static_cast<std::size_t>(n)];
}

void EnvironmentBrowser::Place(QWidget* w, Twips& store, const Twips& at) {
    // The exact twips are kept beside the widget because its own geometry is whole pixels. A value
    // such as 4202.5 would not survive being read back.
    store = at;
    if (w) ml::PlaceInTwips(w, at.left, at.top, at.width, at.height);
}

void EnvironmentBrowser::PlaceFrame() {
    if (fra_widget_) ml::PlaceInTwips(fra_widget_, fra_.left, fra_.top, fra_.width, fra_.height);
}

void EnvironmentBrowser::PaintMarker(int n, bool selected) {
    if (n < 0 || n >= TileCount()) return;
    Tile& t = tiles_[static_cast<std::size_t>(n)];
    // Flag and colour change together: the flag decides what the next click on the picture does,
    // the colour is what the user sees.
    t.selected = selected;
    QPalette p = t.marker->palette();
    p.setColor(QPalette::Window, OleToQColor(selected ? lLoopPlayingColor : lCanPlayColor));
    t.marker->setPalette(p);
    t.marker->update();
}

// Widgets and geometry stay for the next build; the key goes, so that a hidden tile no longer
// names an environment.
void EnvironmentBrowser::HideTile(int n) {
    if (n < 0 || n >= TileCount()) return;
    Tile& t = tiles_[static_cast<std::size_t>(n)];
    t.image->hide();
    t.caption->hide();
    t.marker->hide();
    t.envKey.clear();
}

bool EnvironmentBrowser::IsMaximised() const {
    const QWidget* w = frame16_ ? frame16_->window() : nullptr;
    return w && w->isMaximized();
}

int EnvironmentBrowser::VisibleTileCount() const {
    // isHidden asks about the tile itself, so the count also holds while the panel is off screen,
    // when isVisible would be false for every tile.
    int n = 0;
    for (const Tile& t : tiles_)
        if (!t.image->isHidden()) ++n;
    return n;
}

QLabel* EnvironmentBrowser::imgEnvCandidate(int n) const { return n >= 0 && n < TileCount() ? tiles_[n].image : nullptr; }
QLabel* EnvironmentBrowser::lblEnvCandidate(int n) const { return n >= 0 && n < TileCount() ? tiles_[n].caption : nullptr; }
QLabel* EnvironmentBrowser::Command19(int n) const { return n >= 0 && n < TileCount() ? tiles_[n].marker : nullptr; }
bool EnvironmentBrowser::MarkerSelected(int n) const { return n >= 0 && n < TileCount() && tiles_[n].selected; }
bool EnvironmentBrowser::TileHasBorder(int n) const { return n >= 0 && n < TileCount() && tiles_[n].bordered; }
std::string EnvironmentBrowser::TileEnvironmentKey(int n) const {
    return n >= 0 && n < TileCount() ? tiles_[n].envKey : std::string();
}
EnvironmentBrowser::Twips EnvironmentBrowser::TileGeometry(int n) const {
    return n >= 0 && n < TileCount() ? tiles_[n].imageAt : Twips{};
}
EnvironmentBrowser::Twips EnvironmentBrowser::CaptionGeometry(int n) const {
    return n >= 0 && n < TileCount() ? tiles_[n].captionAt : Twips{};
}
EnvironmentBrowser::Twips EnvironmentBrowser::MarkerGeometry(int n) const {
    return n >= 0 && n < TileCount() ? tiles_[n].markerAt : Twips{};
}

// ---- building the grid ----------------------------------------------------------------------

void EnvironmentBrowser::SetupEnvironmentPreview() {
    ctlCustomSlider* h = hScroll_;
    ctlCustomSlider* v = vScroll_;
    // The sliders' look; Changed also comes while a thumb is dragged.
    if (h) {
        Step([&] { h->setBorderWidth(20); });
        Step([&] { h->setBorderColor(kWhite); });
        Step([&] { h->setNewPic(QStringLiteral("SliderL.bmp")); });
        Step([&] { h->setRaiseEvents(true); });
    }
    if (v) {
        Step([&] { v->setBorderWidth(21); });
        Step([&] { v->setBorderColor(kWhite); });
        Step([&] { v->setNewPic(QStringLiteral("SliderV.bmp")); });
        Step([&] { v->setRaiseEvents(true); });
        // A maximum below the old one is then accepted whatever its value.
        Step([&] { v->setMin(-32767); });
    }

    // The number of environments.
    std::int64_t count = 0;
    Step([&] {
        // If this read yields nothing, count stays 0: the loop below fills no tile and the one
        // after it hides them all.
        platform::db::Recordset rs = Conn().execute("select count(*) as cnt from [e]");
        if (!rs.eof()) count = rs.field("cnt").toInt(0);
    });
    platform::db::Recordset rows;
    Step([&] { rows = Conn().execute("select * from [e] order by a"); });
    const double N = static_cast<double>(count);
    // Tile 0 exists since the constructor, so front() is valid even before the first build.
    const double H0 = tiles_.front().imageAt.height;

    // The frame's size and the sliders' ranges.
    Step([&] {
        fra_.height = (N / kColumns) * (H0 + 1000) + H0 + 4400;
        PlaceFrame();
    });
    Step([&] {
        if (v) v->setMax(static_cast<std::int32_t>(std::nearbyint(std::floor(N / kColumns) * (fra_.height - H0 + 1000) / 10 + 900)));
    });
    Step([&] {
        if (IsMaximised()) {
            if (h) h->setMax(static_cast<std::int32_t>(fra_.width - 24800));
        } else {
            // With H0 at 450 this is 1450 x 22 + 17000 = 48900 twips, and the slider's maximum
            // becomes 32300.
            fra_.width = (H0 + 1000) * 22 + 17000;
            PlaceFrame();
            if (h) h->setMax(static_cast<std::int32_t>(fra_.width - 16600));
        }
    });
    Step([&] {
        // The working minimum returns only now that the new maximum is in place.
        if (v) v->setMin(0);
    });
    Randomize();

    // One tile per environment, row after row.
    const QPixmap picture = TilePicture();
    int n = 0;
    // The frame and the sliders were sized for count, so the loop stops there even if the second
    // query returned more rows.
    for (; !rows.eof() && n < count; rows.moveNext(), ++n) {
        const int i = n % kColumns;
        const int j = n / kColumns;
        Tile* t = nullptr;
        Step([&] { t = &EnsureTile(n); });
        // t is still null when the step ended before its assignment. The row is then skipped, but
        // n moves on, so its place in the grid stays empty.
        if (!t) continue;
        Step([&] {
            // When the picture could not be loaded, the tile keeps the one it has.
            if (!picture.isNull()) t->image->setPixmap(picture);
        });
        PaintMarker(n, false);
        // A tile without a stored size gets 450 x 450; one placed before keeps its own.
        const double W = t->imageAt.width > 0 ? t->imageAt.width : kTileSize;
        const double H = t->imageAt.height > 0 ? t->imageAt.height : kTileSize;
        // Tile 23 has i 2 and j 1: left 2 x 1950 + 1000 = 4900, top 1 x 2150 + 600 = 2750. Its
        // caption is centred under the picture at left 4900 + 225 - 922.5 = 4202.5. Its marker
        // starts at 2750 - 165 + 20 = 2605 and so overlaps the picture by 20 twips.
        const double left = i * std::floor(W + 1500) + 1000;
        const double top = j * (H + 1700) + 600;
        Place(t->image, t->imageAt, {left, top, W, H});
        Place(t->caption, t->captionAt, {left + W / 2 - kCaptionWidth / 2, top + H + 80, kCaptionWidth, kCaptionHeight});
        t->caption->show();
        Place(t->marker, t->markerAt, {left, top - tiles_.front().markerAt.height + 20, kMarkerWidth, kMarkerHeight});
        t->marker->show();
        // Declared inside the loop, so a description that cannot be read leaves an empty tooltip,
        // not the one of the tile before.
        std::string tooltip;
        Step([&] { tooltip = EnvironmentDescriptionText(Conn(), rows.field("pk").toInt(0)); });
        const QString tip = QString::fromStdString(tooltip);
        t->image->setToolTip(tip);
        t->caption->setToolTip(tip);
        Step([&] {
            // Caption and key belong together: SelectEnvironmentTile looks the environment up by
            // both.
            t->caption->setText(QString::fromStdString(rows.field("a").toText("")));
            t->envKey = rows.field("b").toText("");
        });
        // Needed for tiles that EnsureTile made hidden or an earlier build hid.
        t->image->show();
    }
    // Every element past the last environment is hidden (they stay for later builds).
    for (int k = n; k < TileCount(); ++k) HideTile(k);

    // The first grid row in view.
    Step([&] {
        if (v) v->setValue(0);
    });
}

// ---- clicks ---------------------------------------------------------------------------------

void EnvironmentBrowser::SelectEnvironmentTile(int index) {
    if (index < 0 || index >= TileCount()) return;
    Tile& t = tiles_[static_cast<std::size_t>(index)];
    if (t.selected) {
        // A second click on the selected tile silences the player; nothing else changes.
        PaintMarker(index, false);
        modX::ResetAllChannels();
        return;
    }
    // A tile whose environment has gone since the last build changes nothing.
    const auto env = FindEnvironment(t.envKey, t.caption->text().toStdString());
    if (!env) return;

    PaintMarker(index, true);
    // With the flag set, ToggleEnvironmentSelector leaves this tile selected. Without it, the
    // marker would be cleared again and the channels reset.
    bTileClickRunning = true;
    Step([&] { ToggleEnvironmentSelector(index); });
    bTileClickRunning = false;
    // The handler let events run: the tiles may have been rebuilt meanwhile.
    if (index >= TileCount()) return;
    // Fetched again, because t may no longer be valid once the list has changed.
    Tile& clicked = tiles_[static_cast<std::size_t>(index)];
    clicked.image->setFrameShape(QFrame::Box);
    clicked.image->setLineWidth(1);
    clicked.bordered = true;

    SwitchToEnvironment(*env);
    DoEvents();
}

void EnvironmentBrowser::ToggleEnvironmentSelector(int index) {
    if (index < 0 || index >= TileCount()) return;
    for (int k = 0; k < TileCount(); ++k) PaintMarker(k, k == index);
    if (bTileClickRunning) {
        // repaint draws at once, where update would wait for the event loop.
        tiles_[static_cast<std::size_t>(index)].marker->repaint();
        DoEvents();
        // The other markers were cleared above, but events handled in between may have selected
        // one of them.
        for (int k = 0; k < TileCount(); ++k)
            if (k != index) PaintMarker(k, false);
        return;
    }
    // Clicked directly: every box ends normal and every sound stops.
    PaintMarker(index, false);
    modX::ResetAllChannels();
}

// ---- scrolling ---------------------------------------------------------------------------------

void EnvironmentBrowser::ScrollBrowserHorizontally() {
    if (!hScroll_) return;
    // The value counts twips and moves the frame the opposite way: 1950, the distance between two
    // columns, puts its left edge at -1950.
    fra_.left = -static_cast<double>(hScroll_->Value());
    PlaceFrame();
    if (cmddummy_) cmddummy_->setFocus();
}

void EnvironmentBrowser::ScrollBrowserVertically() {
    if (!vScroll_) return;
    // Measured from the maximum: a value equal to it puts the frame's top at 0, and a value 500
    // below it moves the frame up by 500 twips.
    fra_.top = static_cast<double>(vScroll_->Value()) - static_cast<double>(vScroll_->Max());
    PlaceFrame();
}

bool EnvironmentBrowser::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        auto* w = qobject_cast<QWidget*>(watched);
        // Qt sends the release to the widget that was pressed, wherever the pointer is by then.
        // The test of the rectangle lets the user cancel a click by dragging off before letting
        // go.
        if (w && me->button() == Qt::LeftButton && w->rect().contains(me->position().toPoint())) {
            for (int k = 0; k < TileCount(); ++k) {
                if (tiles_[k].image == w) {
                    Step([&] { SelectEnvironmentTile(k); });
                    // Leaves the loop at once, since the handler may have rebuilt the tiles; true
                    // keeps the release from the label itself.
                    return true;
                }
                if (tiles_[k].marker == w) {
                    Step([&] { ToggleEnvironmentSelector(k); });
                    return true;
                }
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace environments
}  // namespace ml
