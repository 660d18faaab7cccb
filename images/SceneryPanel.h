#pragma once
// The picture page "Scenery" (Frame19, no border) of the picture subsystem: Picture1 fills the page and holds the shown
// picture Image1, the start help text lblTest with its picture imgHelp, and the title of the sound
// played last, Label29.

#include <QFrame>
#include <QLabel>

#include <cstdint>

namespace ml::pages {

class SceneryPanel : public QFrame {
    Q_OBJECT
public:
    explicit SceneryPanel(QWidget* parent = nullptr);

    QFrame* Picture1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* lblTest = nullptr;
    QLabel* imgHelp = nullptr;
    QLabel* Label29 = nullptr;

    // Background of the picture box (colour value 0x00BBGGRR).
    void SetPictureBackColor(std::int32_t ole);
};

}  // namespace ml::pages
