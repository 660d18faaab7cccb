/*
 * Gives the page its caption, object name and place in twips; it creates no controls itself.
 */
#include "app/pages/PreferencesPanel.h"

#include "controls/Twips.h"

namespace ml::pages {

PreferencesPanel::PreferencesPanel(QWidget* parent) : QGroupBox(QStringLiteral("Preferences"), parent) {
    setObjectName(QStringLiteral("framePreferences"));
    PlaceInTwips(this, 0, 660, 11610, 7365);
}

}  // namespace ml::pages
