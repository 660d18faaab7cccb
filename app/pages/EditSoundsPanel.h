#pragma once
// The "Edit Sounds" page (Frame8): the sound list and the sound editor of the current environment
// live in its inner frame Frame14; Image9 is the enlarged picture preview that covers the editor
// while it is open. The sound library fills the page.

#include <QGroupBox>
#include <QLabel>

namespace ml::pages {

class EditSoundsPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit EditSoundsPanel(QWidget* parent = nullptr);

    QGroupBox* Frame14 = nullptr;  // "Edit Sounds for current Environment"
    QLabel* Image9 = nullptr;      // enlarged picture preview, hidden unless a preview is open
};

}  // namespace ml::pages
