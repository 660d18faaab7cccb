#pragma once
// The environment browser "Browse Environments" (Frame16): the viewport Picture4 shows the frame
// of environment tiles FraEnvironments, scrolled by the custom sliders HScroll1 and VScroll3. The
// environment subsystem builds the tiles (SetupEnvironmentPreview).

#include <QFrame>
#include <QGroupBox>

#include "controls/ctlCustomSlider.h"

namespace ml::pages {

class BrowserPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit BrowserPanel(QWidget* parent = nullptr);

    QFrame* Picture4 = nullptr;
    QFrame* FraEnvironments = nullptr;
    ctlCustomSlider* HScroll1 = nullptr;
    ctlCustomSlider* VScroll3 = nullptr;
};

}  // namespace ml::pages
