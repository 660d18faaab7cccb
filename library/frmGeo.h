#pragma once
// The map window frmGeo ("Map Sound File"): a cross-hair and a small marker on a world map at the
// latitude and longitude of the Edit Sounds panel's coordinate boxes, boxes to plot any other
// position, and a cross-hair that can follow the mouse. It writes nothing; closing it closes only
// the window.

#include <QDialog>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace ml {

class frmGeo : public QDialog {
    Q_OBJECT
public:
    // lat, lon: the texts of the panel's coordinate boxes.
    frmGeo(const QString& lat, const QString& lon, QWidget* owner = nullptr);

    // ⌊x + 0.5⌋ as a 16-bit whole number; nothing when the result is outside -32768..32767.
    static std::optional<std::int16_t> RoundNum(double number);
    // The pixel of a longitude and latitude on a map of w x h pixels (2 pixels a degree on the
    // shipped map): longitude -180 gives x 1, latitude -90 gives y h - 1.
    static QPoint PlotPoint(int longitude, int latitude, int w, int h);

    // Moves the cross-hair; returns "X,Y".
    QString PlotMap(int lLat, int lLong);
    void PlotEnteredPosition();
    QPoint CrossHair() const { return crossHair_; }
    bool Tracking() const { return bTracking_; }
    QLabel* Picture1() const { return picture1_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TrackCrossHair(const QPoint& at);
    void ShowCrossHair(const QPoint& at);

    QLabel* picture1_ = nullptr;
    QWidget* line1_ = nullptr;
    QWidget* line2_ = nullptr;
    QLabel* shape1_ = nullptr;
    QLabel* readOut_ = nullptr;
    QLineEdit* text1_ = nullptr;
    QLineEdit* text2_ = nullptr;
    QCheckBox* check4_ = nullptr;
    QPoint crossHair_;
    bool bTracking_ = true;
};

}  // namespace ml
