#pragma once
// The re-assign dialog frmReAssign: one list and "Ok"/"Cancel" through which the user moves the
// selected sound to another category (mode 1), or pictures to another environment: chosen picture
// files added to it (mode 2), every picture of one environment moved to it (mode 3), or one
// picture moved to it (mode 4).

#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class QLabel;

namespace ml {

class frmReAssign : public QDialog {
    Q_OBJECT
public:
    struct Services {
        std::function<void()> PopulateSounds;
        std::function<void()> LoadSoundTable;
        std::function<void()> UpdatePicLib;
        std::function<QString()> Caption;
        std::function<void(const QString&)> SetCaption;
        // Mode 3: the environment of the picture selected in the image manager's list ("" when none).
        std::function<QString()> SelectedImageEnvironment;
    };

    // lAssignID: the mode, 1 to 4. sfid: mode 2, the file-open dialog's selection (entries
    // separated by NUL: one full path, or the folder then file names); mode 4, a picture's pid.
    frmReAssign(int lAssignID, const QString& sfid, Services services, QWidget* owner = nullptr);

    int lAssignID() const { return lAssignID_; }
    QComboBox* Combo1() const { return combo1_; }

    void ApplyAssignment();
    void CancelAssignment();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void FillAssignChoices();
    void AssignSound();
    void AddPictures();
    void MovePictures();
    void MovePicture();
    void Report(const QString& what, const std::exception& e);

    int lAssignID_;
    QString sfid_;
    Services services_;
    QLabel* label1_ = nullptr;
    QComboBox* combo1_ = nullptr;
};

namespace library {
// Sounds > Re-Assign: shows the dialog in mode 1, not modal (an open one comes to the front).
void ReassignSound(const frmReAssign::Services& services, QWidget* owner);
}  // namespace library

}  // namespace ml
