#pragma once
// The alarm and hourly-chime editor frmAlarm ("Hourly Chime"). It edits the alarm clock of the
// settings row master (usealarm, alarmwake, alarmsleep, alarmenvironment) and the chime sound of
// each hour in the one row of hourlychimes (H0 .. H23, a sound key or ''). Every change is stored
// at once; there is no Cancel. Nothing in the program plays the alarm or the chimes: only this
// window reads them back.
//
// Times are stored as "HH:MM" on a 24-hour clock: the shown hour (1 .. 12) plus 12 in the
// afternoon, with 12 AM stored as 00 and 12 PM as 12, so that a stored time shows again as it was
// set.
//
// Controls keep their names as object names; the chime boxes are "Combo3_0" .. "Combo3_11", box k
// standing at the (k + 1) o'clock position.

#include <QWidget>

#include <array>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;

namespace ml::environments {

class frmAlarm : public QWidget {
    Q_OBJECT

public:
    explicit frmAlarm(QWidget* owner = nullptr);

    // The load handler: fills every control from the database, storing nothing.
    void LoadAlarmSettings();
    // Fills the chime dial and the twelve boxes, then shows the stored chimes.
    void LoadChimeData();
    // Shows the stored chimes of the half-day the dial shows.
    void UpdateChimeData();

    // Change handlers.
    void ToggleAlarm();
    void SpinWakeHour();
    void SpinWakeMinute();
    void SelectWakeHalfDay();
    void SpinSleepHour();
    void SpinSleepMinute();
    void SelectSleepHalfDay();
    void SelectAlarmEnvironment();
    void SelectChimeHalfDay();
    void AssignChimeSound(int index);
    void CloseAlarmEditor();

    // The stored form of a shown time: hour 1..12, minute, afternoon flag -> "HH:MM".
    static std::string TimeText(int shownHour, int minute, bool pm);

    bool bLoading = false;

    QCheckBox* Check1 = nullptr;
    QLineEdit* Text1 = nullptr;
    QScrollBar* VScroll1 = nullptr;
    QLineEdit* Text2 = nullptr;
    QScrollBar* VScroll4 = nullptr;
    QComboBox* Combo2 = nullptr;
    QLineEdit* Text4 = nullptr;
    QScrollBar* VScroll5 = nullptr;
    QLineEdit* Text5 = nullptr;
    QScrollBar* VScroll6 = nullptr;
    QComboBox* Combo4 = nullptr;
    QComboBox* Combo5 = nullptr;
    QComboBox* Combo1 = nullptr;
    std::array<QComboBox*, 12> Combo3{};
    QPushButton* Command1 = nullptr;
    QWidget* Frame1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Places the chime boxes around the dial, each wide enough for its items, and sizes the window.
    void LayOutDial();
    // Links the window to its owner's native window again and brings it to the front.
    void KeepInFrontOfOwner();
    QLabel* sleepCaption_ = nullptr;
    QLabel* dialCaption_ = nullptr;
    QLabel* halfDayCaption_ = nullptr;
    std::array<QLabel*, 12> hourLabels_{};
    WId linkedOwner_ = 0;  // the owner's native window this window was last linked to

    void FillFromDatabase();
    void SpinHour(QScrollBar* bar, QLineEdit* text, QComboBox* halfDay, bool wrapToPm);
    void StoreTime(const char* column, QLineEdit* hour, QLineEdit* minute, QComboBox* halfDay);
    void ShowStoredTime(const std::string& stored, QLineEdit* hour, QScrollBar* hourBar, QLineEdit* minute,
                        QScrollBar* minuteBar, QComboBox* halfDay);
    void SelectWithLoading(QComboBox* box, int index);
};

}  // namespace ml::environments
