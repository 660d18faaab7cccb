#pragma once
// The "Preferences" page (framePreferences). The Preferences panel's controls are placed on it.

#include <QGroupBox>

namespace ml::pages {

class PreferencesPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit PreferencesPanel(QWidget* parent = nullptr);
};

}  // namespace ml::pages
