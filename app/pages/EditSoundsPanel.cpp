/*
 * Builds the page as a titled frame with two children, the inner editor frame and a picture label,
 * which share one rectangle so that the label can cover the frame.
 */
#include "app/pages/EditSoundsPanel.h"

#include "controls/Twips.h"

namespace ml::pages {

EditSoundsPanel::EditSoundsPanel(QWidget* parent) : QGroupBox(QStringLiteral("Edit Sounds"), parent) {
    setObjectName(QStringLiteral("Frame8"));
    PlaceInTwips(this, 0, 660, 11610, 7365);

    Frame14 = new QGroupBox(QStringLiteral("Edit Sounds for current Environment"), this);
    Frame14->setObjectName(QStringLiteral("Frame14"));
    PlaceInTwips(Frame14, 120, 300, 11370, 6945);

    // Created after Frame14, so it is stacked above that frame when shown.
    Image9 = new QLabel(this);
    Image9->setObjectName(QStringLiteral("Image9"));
    Image9->setAlignment(Qt::AlignCenter);
    Image9->setScaledContents(false);
    PlaceInTwips(Image9, 120, 300, 11370, 6945);
    Image9->hide();
}

}  // namespace ml::pages
