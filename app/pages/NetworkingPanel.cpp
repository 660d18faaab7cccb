/*
 * Sets up the bare page with caption, object name and place in twips; it creates no child
 * controls.
 */
#include "app/pages/NetworkingPanel.h"

#include "controls/Twips.h"

namespace ml::pages {

NetworkingPanel::NetworkingPanel(QWidget* parent) : QGroupBox(QStringLiteral("Networking"), parent) {
    setObjectName(QStringLiteral("Frame21"));
    PlaceInTwips(this, 0, 660, 11610, 7365);
}

}  // namespace ml::pages
