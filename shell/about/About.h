#pragma once
// The about box frmAbout1: the product artwork, the version of this build and the maker's notice;
// "Ok" closes it. Information > "About" opens it modally (frmAbout1::Open).

#include <QDialog>

class QLabel;
class QPushButton;

namespace ml {

class frmAbout1 : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout1(QWidget* parent = nullptr);

    // Shows a new about box modally and returns when "Ok" closed it.
    static void Open(QWidget* parent = nullptr);

    // Load: Label3 shows the version, major.minor.revision.
    void ShowVersionNumber();
    // "Ok": hides and closes the box.
    void CloseAbout();

    // The version as the box shows it.
    static QString VersionText(int major, int minor, int revision);

private:
    QLabel* Image2_;
    QLabel* Image1_;
    QLabel* Label1_;
    QLabel* Label3_;
    QLabel* Label2_;
    QPushButton* Command1_;
};

}  // namespace ml
