#pragma once
// The time and date rule editor frmDate ("Assign Date/Time Rule"): the time-of-day window and the
// date window of the selected sound in the current environment's table. Times show on the
// 12-hour clock and are stored as "HH:MM" (24-hour); dates are stored as yyyy-MM-dd, one fixed
// form that reads the same in every locale. Every way of closing the window saves.

#include <QDialog>
#include <QString>
#include <QTime>

#include <functional>

class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QScrollBar;

namespace ml {

class frmDate : public QDialog {
    Q_OBJECT
public:
    struct Services {
        // "Apply to All in Category" of the Edit Sounds panel.
        std::function<bool()> ApplyToAllInCategory;
        // Both rules ended up off: untick "Restrict Date/Time" and hide "Change". quietly: the
        // panel's handler of that box does nothing (bLoadingSelectedSound is set around it).
        std::function<void(bool quietly)> RestrictionCleared;
        std::function<void()> LoadSoundTable;
    };

    explicit frmDate(Services services, QWidget* owner = nullptr);

    // The 12-hour display of a stored hour, and back.
    static int DisplayHour(int hour24) { return hour24 % 12 == 0 ? 12 : hour24 % 12; }
    static bool IsPm(int hour24) { return hour24 >= 12; }
    static int StoredHour(int hour12, bool pm) { return hour12 == 12 ? (pm ? 12 : 0) : (pm ? hour12 + 12 : hour12); }
    // The stored date form.
    static QString StoredDate(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

    void SaveRulesAndClose();
    void SaveRules();

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowSoundRules();
    void ToggleTimeRestriction();
    void ToggleDateRestriction();
    void ShowTime(const QTime& t, QLineEdit* hour, QLineEdit* minute, QComboBox* ampm);
    QString TimeText(QLineEdit* hour, QLineEdit* minute, QComboBox* ampm) const;
    void Save(bool dateFollowsCategory);

    Services services_;
    QCheckBox* check1_ = nullptr;
    QCheckBox* check2_ = nullptr;
    QLineEdit* txtHour1_ = nullptr;
    QLineEdit* txtMinute1_ = nullptr;
    QComboBox* cboAMPM1_ = nullptr;
    QLineEdit* txtHour2_ = nullptr;
    QLineEdit* txtMinute2_ = nullptr;
    QComboBox* cboAMPM2_ = nullptr;
    QScrollBar* vScroll1_ = nullptr;
    QScrollBar* vScroll2_ = nullptr;
    QScrollBar* vScroll3_ = nullptr;
    QScrollBar* vScroll4_ = nullptr;
    QCalendarWidget* monthView1_ = nullptr;
    QCalendarWidget* monthView2_ = nullptr;
    QPushButton* command1_ = nullptr;
    QPushButton* command2_ = nullptr;
};

}  // namespace ml
