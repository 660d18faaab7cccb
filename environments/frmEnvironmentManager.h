#pragma once
// frmEnvironmentManager, "Manage Collections of Environments": the collection editor. It creates,
// renames and removes collections, adds environments to a collection and removes them, sets
// their play order and playing rule, the collection's repeat flag, its notes and the description
// of each environment. Every change is stored at once through environments/Collections.h.
//
// The window opens (OpenCollectionEditor) when it is made; "Close" and the close box unload it.
// It writes sCurrentCollectionName, lEntryAmount, lEntryUnit and bCollectionPlaying as the
// collection scheduler expects. A collection or an entry chosen with the keys is chosen as a
// click chooses it; Tab leaves the two notes boxes.

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace ml::environments {

class frmEnvironmentManager : public QDialog {
    Q_OBJECT
public:
    // refreshMenuCollections rebuilds the toolbar's collection menu after a collection command.
    explicit frmEnvironmentManager(QWidget* owner = nullptr, std::function<void()> refreshMenuCollections = {});
    ~frmEnvironmentManager() override;

    // ---- Public operations ----
    void UpdateEnvironmentLib();    // candidate list, then the collection list
    void RefreshCollectionList();
    void RefreshEnviroInclude();    // the selected collection's entries
    void PrepareEnvironmentSettings();  // shows the chosen entry's rule

    // ---- Handlers ----
    void OpenCollectionEditor();
    void SelectCollection(QTreeWidgetItem* item);
    void SelectCandidateEnvironment(QTreeWidgetItem* item);
    void SelectCollectionEntry(QTreeWidgetItem* item);
    void CreateCollection();
    void RenameCollection();
    void RemoveCollection();
    void AddEnvironmentToCollection();
    void RemoveEnvironmentFromCollection();
    void MoveEntryUp();
    void MoveEntryDown();
    void SetModePlayFor();
    void SetModeDates();
    void SelectIterationUnit();
    void ApplyPlaybackRules();
    void SaveEndDate();
    void ToggleRepeatForever();
    void SaveCollectionNotes();
    void SaveEnvironmentNotes();
    void CloseCollectionEditor();

    // ---- Window state ----
    std::int64_t lSelectedCollectionId = 0;
    std::string sChosenEntryName;
    std::int64_t lChosenEntryPk = 0;
    std::int64_t lChosenCandidatePk = 0;
    std::int64_t lNewEntryMode = 0;
    bool bWindowLoading = false;
    bool bShowingEntry = false;
    bool bSettingRepeat = false;
    std::string sLastValidAmount;

    // ---- Controls (object names as the window names them) ----
    QGroupBox* Frame1 = nullptr;   // "Playlist Editor"
    QGroupBox* Frame2 = nullptr;   // "Candidate Environments"
    QGroupBox* Frame3 = nullptr;   // "Configure Selected Collection"
    QGroupBox* Frame4 = nullptr;   // "Collections of Environments"
    QGroupBox* Frame5 = nullptr;   // "Playback Rules for Selected Environment"
    QGroupBox* Frame6 = nullptr;   // "Environment Details"
    QGroupBox* Frame7 = nullptr;   // "Repeat"
    QGroupBox* Frame8 = nullptr;   // "Collection Notes"
    QGroupBox* Frame9 = nullptr;   // "Environments of Selected Collection"
    QGroupBox* Frame10 = nullptr;  // "Environment Notes"
    QTreeWidget* ListView3 = nullptr;  // collections
    QTreeWidget* ListView1 = nullptr;  // entries of the selected collection
    QTreeWidget* ListView2 = nullptr;  // candidate environments
    QPushButton* Command1 = nullptr;   // "Create New"
    QPushButton* Command2 = nullptr;   // "Remove"
    QPushButton* Command3 = nullptr;   // "Rename"
    QPushButton* Command4 = nullptr;   // "Add Environment to Collection"
    QPushButton* Command5 = nullptr;   // "Remove Environment from Collection"
    QPushButton* Command6 = nullptr;   // "Update / Download ", hidden
    QPushButton* Command7 = nullptr;   // "Close"
    QPushButton* Command8 = nullptr;   // "Apply"
    QToolButton* UpDown1 = nullptr;    // up arrow
    QToolButton* UpDown2 = nullptr;    // down arrow
    QRadioButton* Option3 = nullptr;   // "Play for"
    QRadioButton* Option5 = nullptr;   // "Play using Start and Stop Date(s)."
    QLineEdit* Text1 = nullptr;        // amount
    QComboBox* Combo1 = nullptr;       // unit
    QLabel* Label1 = nullptr;          // "Starting"
    QLabel* Label2 = nullptr;          // "Ending"
    QDateEdit* DTPicker1 = nullptr;
    QDateEdit* DTPicker2 = nullptr;
    QCheckBox* Check1 = nullptr;       // "Repeat Forever"
    QPlainTextEdit* Text2 = nullptr;   // collection notes
    QPlainTextEdit* Text3 = nullptr;   // environment notes

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void SetEditingFramesEnabled(bool enabled);
    // Chooses an option button; its handler runs also when it was chosen already.
    void ChooseOption(QRadioButton* option);
    void SetDateFromText(QDateEdit* picker, const std::string& text);
    static std::string DateText(const QDateEdit* picker);
    // Runs one step; a refused statement is reported and ends only that step.
    void Guarded(const std::function<void()>& step);
    static int HighlightedPosition(const QTreeWidget* list);  // 1-based, 1 when none
    static void Highlight(QTreeWidget* list, int position);   // 1-based; no click

    std::function<void()> refreshMenuCollections_;
    bool fillingNotes_ = false;  // the window itself fills Text2 or Text3
    bool fillingDates_ = false;  // the window itself sets the date pickers
    bool centred_ = false;
};

}  // namespace ml::environments
