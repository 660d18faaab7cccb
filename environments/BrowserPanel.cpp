/*
 * Lays out the group box once, in its constructor: a viewport with the tile frame inside it, one
 * slider below and one at the right. Positions are twips relative to each widget's direct parent,
 * and no signals are connected here.
 */
#include "environments/BrowserPanel.h"

#include "controls/Twips.h"

namespace ml::pages {

BrowserPanel::BrowserPanel(QWidget* parent) : QGroupBox(QStringLiteral("Browse Environments"), parent) {
    setObjectName(QStringLiteral("Frame16"));
    PlaceInTwips(this, 0, 660, 11620, 7365);

    Picture4 = new QFrame(this);
    Picture4->setObjectName(QStringLiteral("Picture4"));
    Picture4->setFrameShape(QFrame::NoFrame);
    PlaceInTwips(Picture4, 120, 300, 10810, 6540);

    // A child of the viewport, so Qt clips it there and moving it scrolls the tiles.
    FraEnvironments = new QFrame(Picture4);
    FraEnvironments->setObjectName(QStringLiteral("FraEnvironments"));
    FraEnvironments->setFrameShape(QFrame::NoFrame);
    PlaceInTwips(FraEnvironments, 0, 0, 10810, 5340);

    HScroll1 = new ctlCustomSlider(this);
    HScroll1->setObjectName(QStringLiteral("HScroll1"));
    HScroll1->setOrientation(0);
    HScroll1->PlaceInTwips(120, 6840, 10800, 255);

    VScroll3 = new ctlCustomSlider(this);
    VScroll3->setObjectName(QStringLiteral("VScroll3"));
    VScroll3->setOrientation(1);
    VScroll3->PlaceInTwips(10930, 300, 255, 6420);
}

}  // namespace ml::pages
