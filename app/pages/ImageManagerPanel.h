#pragma once
// The "Image Manager" page (Frame2): ListView1 lists the pictures assigned to environments,
// ListView3 those assigned to single sounds. The picture subsystem fills the lists and adds the
// page's other controls.

#include <QGroupBox>
#include <QTreeWidget>

namespace ml::pages {

class ImageManagerPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit ImageManagerPanel(QWidget* parent = nullptr);

    QTreeWidget* ListView1 = nullptr;  // environment pictures
    QTreeWidget* ListView3 = nullptr;  // sound pictures

    // HideSelection off: the selected row keeps its highlight while the list has no focus.
    static void KeepSelectionVisible(QTreeWidget* list);
};

}  // namespace ml::pages
