/*
 * Builds the picture page: one frame fills it and holds the picture, help and title labels, placed
 * in twips. The finished page reports itself to the picture subsystem and then has its mouse
 * clicks connected.
 */
#include "images/SceneryPanel.h"

#include "controls/OleColor.h"
#include "controls/Twips.h"
#include "images/PictureDisplay.h"
#include "images/PictureSubsystem.h"
#include "state/ProgramState.h"

namespace ml::pages {

SceneryPanel::SceneryPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Frame19"));
    setFrameShape(QFrame::NoFrame);
    PlaceInTwips(this, 0, 660, 11640, 660 + 7675);

    Picture1 = new QFrame(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setFrameShape(QFrame::NoFrame);
    // Without this a plain child frame would not paint the Window colour that SetPictureBackColor
    // puts in its palette.
    Picture1->setAutoFillBackground(true);
    PlaceInTwips(Picture1, 0, 0, 11640, 660 + 7675);

    Image1 = new QLabel(Picture1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    PlaceInTwips(Image1, 0, 0, 11610, 7365);

    // Made after Image1, so it lies above the picture, as Qt stacks later siblings on top.
    lblTest = new QLabel(Picture1);
    lblTest->setObjectName(QStringLiteral("lblTest"));
    lblTest->setAlignment(Qt::AlignCenter);
    lblTest->setWordWrap(true);
    PlaceInTwips(lblTest, 2355, 1500, 6900, 600);
    lblTest->hide();

    imgHelp = new QLabel(Picture1);
    imgHelp->setObjectName(QStringLiteral("imgHelp"));
    imgHelp->setAlignment(Qt::AlignCenter);
    PlaceInTwips(imgHelp, 4905, 2100, 1800, 1800);
    imgHelp->hide();

    Label29 = new QLabel(Picture1);
    Label29->setObjectName(QStringLiteral("Label29"));
    Label29->setAlignment(Qt::AlignCenter);
    PlaceInTwips(Label29, 855, 100, 9900, 360);
    Label29->hide();

    SetPictureBackColor(lPictureBackColor);
    // The picture subsystem works on the page made last; mouse-downs on it step the pictures.
    images::SetScenery(this);
    // Needs the finished controls, so it comes last.
    images::InstallPictureClicks(this);
}

// The labels inherit the text colour from Picture1's palette. Lightness runs from 0 to 255: the
// grey 0x00404040 has 64 and gets white text, 0x00C0C0C0 has 192 and gets black.
void SceneryPanel::SetPictureBackColor(std::int32_t ole) {
    QPalette p = Picture1->palette();
    const QColor back = OleToQColor(ole, p);
    p.setColor(QPalette::Window, back);
    // The title stays readable over any background.
    p.setColor(QPalette::WindowText, back.lightness() < 128 ? Qt::white : Qt::black);
    Picture1->setPalette(p);
}

}  // namespace ml::pages
