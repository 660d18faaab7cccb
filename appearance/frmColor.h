#pragma once
// The colour window frmColor ("Change Backgrounds"): the user picks one of the seven scheme
// colours (the target list Combo1a) a new value on the big colour square pctCube, whose third
// component the slider HSZ sets; each pick is stored at once and painted onto the open windows.
// The current colour is held in two sets of sliders (RGB and HSL, kept in step) and shown in
// eight number boxes; those controls and the axis lists stand right of the square, their captions
// fitted to the desktop's font.
//
// Opened modally from the main window's menu (ShowColorEditor); UpdateColor paints the stored
// scheme without the window being open.

#include <QDialog>
#include <QImage>
#include <QString>

#include <cstdint>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;

namespace ml {

// The picture box of the colour square: keeps what is drawn as its image and reports the mouse
// in twips relative to the image.
class ColorSquareBox : public QWidget {
    Q_OBJECT

public:
    // A box of the given outer size in twips.
    ColorSquareBox(double widthTwips, double heightTwips, QWidget* parent = nullptr);

    QImage& image() { return image_; }
    const QImage& image() const { return image_; }
    // The background the box is cleared to (the system window colour).
    QColor background() const;
    // The colour value of the image at a point in twips; -1 off the image.
    std::int32_t ColorAt(double xTwips, double yTwips) const;
    // The redraw cache: the mode and Z of the last drawing ("HSL128"); empty before the first.
    QString Tag;

signals:
    void pressed(Qt::MouseButton button, Qt::MouseButtons buttons, double x, double y);
    void moved(Qt::MouseButtons buttons, double x, double y);
    void released(Qt::MouseButton button, double x, double y);
    void clicked(Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QPointF ToTwips(const QPointF& pixels) const;
    QImage image_;
    bool pressedInside_ = false;
};

class frmColor : public QDialog {
    Q_OBJECT

public:
    // Loads the window (the opening steps run); it is not shown.
    explicit frmColor(QWidget* owner = nullptr);
    ~frmColor() override;

    // Options > "Change Colors": the window, modal, owned by `owner`; returns when it has closed.
    static void ShowColorEditor(QWidget* owner);
    // Paints the stored scheme onto the main window, the collection editor and the custom
    // sliders (appearance/ColorScheme.h); needs no open colour window.
    static void UpdateColor(QWidget& mainWindow);

    // ---- controls (object names as the window names them) ----------------------------------
    ColorSquareBox* pctCube = nullptr;
    QLabel* Label12 = nullptr;
    QScrollBar* HSZ = nullptr;
    QComboBox* Combo1a = nullptr;
    QLabel* Label11 = nullptr;
    QFrame* pctColor = nullptr;
    QPushButton* xbutton3 = nullptr;
    // right of the square
    QLabel* Label13 = nullptr;  // "Across:", the caption of Combo1
    QLabel* Label14 = nullptr;  // "Down:", the caption of Combo2
    QComboBox* Combo1 = nullptr;
    QComboBox* Combo2 = nullptr;
    QScrollBar* HSRed = nullptr;
    QScrollBar* HSGreen = nullptr;
    QScrollBar* HSBlue = nullptr;
    QScrollBar* HSHue = nullptr;
    QScrollBar* HSSat = nullptr;
    QScrollBar* HSLum = nullptr;
    QLineEdit* txtRed = nullptr;
    QLineEdit* txtGreen = nullptr;
    QLineEdit* txtBlue = nullptr;
    QLineEdit* txtHue = nullptr;
    QLineEdit* txtSat = nullptr;
    QLineEdit* txtLum = nullptr;
    QLineEdit* txtColor = nullptr;
    QLineEdit* txtColorHEX = nullptr;

    // ---- state ------------------------------------------------------------------------------
    QString sSquareMode = QStringLiteral("HSL");
    std::int16_t iSquareZ = 120;
    bool bDragging = false;
    bool bSyncing = false;

    // The preview colour (pctColor's background), a colour value.
    std::int32_t PreviewColor() const { return previewColor_; }
    void SetPreviewColor(std::int32_t color);
    // The text colour of a number box: 0 black (accepted), 255 red (refused).
    static std::int32_t BoxTextColor(const QLineEdit* box);

    // ---- handlers -----------------------------------------------------------------------------
    void OpenColorEditor();
    void ZSliderChanged();
    void ZSliderScrolled();
    void ZSliderValidated();
    void RefreshColorSquare();
    void SelectXAxis();
    void SelectYAxis();
    // Shows the axes of the square's mode in the two axis lists.
    void ShowSquareAxes();
    void SyncFromRGB(bool bSkipText);
    void SyncFromHSL(bool bSkipText);
    // Mouse on the square, positions in twips relative to its image.
    void PickSquareColor(Qt::MouseButton button, Qt::MouseButtons buttons, double x, double y);
    void DragSquareColor(Qt::MouseButtons buttons, double x, double y);
    void EndSquarePick();
    // Colour value entry: "R", "G", "B", "H", "S", "L", "C" or "CH".
    void ApplyTextEntry(const QString& field);
    // Colour scheme store.
    void SelectColorTarget();
    void SaveTargetColor();
    void CloseColorEditor();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void PutColorIntoDecimalBox(std::int32_t color);
    QLineEdit* BoxOf(const QString& field) const;
    QScrollBar* SliderOf(const QString& field) const;
    static void SetBoxTextColor(QLineEdit* box, std::int32_t color);

    std::int32_t previewColor_ = 0;
    bool storeFailureShown_ = false;
};

}  // namespace ml
