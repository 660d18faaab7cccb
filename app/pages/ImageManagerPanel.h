#pragma once
// The "Image Manager" page (Frame2): ListView1 lists the pictures assigned to environments,
// ListView3 those assigned to single sounds. The picture subsystem (images/ImageLibrary.h) puts
// them into their frames Frame9 and Frame12 with their buttons, and adds the preview Picture3, the
// address and notes boxes Text6/Text1 and the slideshow options Frame5; it fills the lists.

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
