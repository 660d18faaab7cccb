#pragma once
// The "Image Manager" page (Frame2) of the picture subsystem: ListView1 lists the pictures
// assigned to environments, ListView3 those assigned to single sounds. BuildImageManagerPage
// (images/ImageLibrary.h) puts them into their frames Frame9 and Frame12 with their buttons, and
// adds the preview Picture3, the address and notes boxes Text6/Text1 and the slideshow options
// Frame5; it fills the lists.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTreeWidget>

namespace ml {
class ctlCustomSlider;
}

namespace ml::pages {

class ImageManagerPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit ImageManagerPanel(QWidget* parent = nullptr);

    QTreeWidget* ListView1 = nullptr;  // environment pictures
    QTreeWidget* ListView3 = nullptr;  // sound pictures
    // Built around the lists by images::BuildImageManagerPage.
    QFrame* Picture3 = nullptr;        // the preview box
    QLabel* Image6 = nullptr;          // the preview in it
    QLineEdit* Text6 = nullptr;        // the picture's address
    QPlainTextEdit* Text1 = nullptr;   // the picture's notes
    QCheckBox* Check24 = nullptr;      // "Show Full Screen"
    QGroupBox* Frame26 = nullptr;      // "Display Mode"
    QRadioButton* Option1 = nullptr;   // "Show Image with Sound"
    QRadioButton* Option2 = nullptr;   // "Change Image Every"
    QLineEdit* Text2 = nullptr;        // the interval, seconds
    // The cube settings (images::BuildCubeSettings).
    QCheckBox* Check6 = nullptr;       // "Show as Rotating Cube"
    QGroupBox* Frame25 = nullptr;      // "Cube Settings"
    QCheckBox* Check9 = nullptr;       // "Apply Random Zoom"
    ctlCustomSlider* zoomrate = nullptr;
    ctlCustomSlider* ctlCustomSlider1 = nullptr;  // "Keyboard Sensitivity"

    // HideSelection off: the selected row keeps its highlight while the list has no focus.
    static void KeepSelectionVisible(QTreeWidget* list);
};

}  // namespace ml::pages
