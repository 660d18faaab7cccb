/*
 * Asks for the title, category and sample rate of a sound about to be imported and leaves the
 * answers in three program-wide variables. The constructor builds the controls, then
 * FillImportChoices fills the lists, taking the categories from the current environment's table.
 * ConfirmImport checks the entries and writes the three variables together; CancelImport empties
 * only the category. The label of the New/Old button is the record of whether the category comes
 * from the list or from the text box.
 */
#include "library/frmImport.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "library/Recorder.h"
#include "library/SoundCommands.h"
#include "shell/ui/MsgBox.h"
#include "state/ProgramState.h"
#include "store/database.h"

namespace ml {

QString vImportCategory;
QString sImportSoundName;
QString sImportSampleRate;

namespace {

constexpr int kTitleLength = 50;  // the width of the title and category columns

// The item text without "Hz" and ",": "44,100 Hz" gives "44100 ".
QString RateDigits(const QString& item)
{
    QString t = item;
    t.remove(QStringLiteral("Hz"));
    t.remove(QLatin1Char(','));
    return t;
}

}  // namespace

const QStringList& frmImport::RateItems()
{
    static const QStringList items = {"96,000 Hz", "48,000 Hz", "44,100 Hz", "22,050 Hz", "11,025 Hz", "8,000 Hz"};
    return items;
}

frmImport::frmImport(const QString& fFileName, std::optional<int> rate, bool bBatchImport, QWidget* owner)
    : QDialog(owner), fFileName_(fFileName), rate_(rate), bBatchImport_(bBatchImport)
{
    setObjectName("frmImport");
    setWindowTitle("Import Sound");
    // CustomizeWindowHint turns off the default title-bar items, so the window has a title but no
    // close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setFixedSize(380, 210);

    library::RecorderLabel(this, "Label3", "New Name", QRect(20, 20, 110, 26), Qt::AlignLeft | Qt::AlignVCenter);
    text1_ = new QLineEdit(this);
    text1_->setObjectName("Text1");
    text1_->setGeometry(140, 20, 220, 26);
    library::RecorderLabel(this, "Label1", "Use Category", QRect(20, 60, 110, 26), Qt::AlignLeft | Qt::AlignVCenter);
    combo1_ = new QComboBox(this);
    combo1_->setObjectName("Combo1");
    combo1_->setToolTip("Select an Acoustic Category to import this sound into.");
    combo1_->setGeometry(140, 60, 160, 26);
    text2_ = new QLineEdit(this);
    text2_->setObjectName("Text2");
    text2_->setGeometry(140, 60, 160, 26);
    text2_->hide();
    command3_ = new QPushButton("New", this);
    command3_->setObjectName("Command3");
    command3_->setGeometry(306, 60, 54, 26);
    library::RecorderLabel(this, "Label2", "Sample Rate", QRect(20, 100, 110, 26), Qt::AlignLeft | Qt::AlignVCenter);
    combo2_ = new QComboBox(this);
    combo2_->setObjectName("Combo2");
    combo2_->setToolTip("Most sounds are 44,100 Hz Sample Rate.  Use this if you don't know. ");
    combo2_->setGeometry(140, 100, 160, 26);
    auto* ok = new QPushButton("Ok", this);
    ok->setObjectName("Command1");
    ok->setGeometry(150, 160, 100, 30);
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("Command2");
    cancel->setGeometry(260, 160, 100, 30);

    connect(ok, &QPushButton::clicked, this, [this] { ConfirmImport(); });
    connect(cancel, &QPushButton::clicked, this, [this] { CancelImport(); });
    connect(command3_, &QPushButton::clicked, this, [this] { ToggleNewCategory(); });

    FillImportChoices();
    if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
}

void frmImport::FillImportChoices()
{
    combo2_->addItems(RateItems());
    // Index 2 is 44,100 Hz, so a change to the order of RateItems has to change this number too.
    combo2_->setCurrentIndex(2);
    // The rate comes from the file's own format as the sound layer reads it; a rate that the list
    // does not hold is added, so the sound keeps its true pitch. The list is then locked.
    if (const std::optional<int> rate = rate_) {
        int match = -1;
        for (int i = 0; i < combo2_->count(); ++i)
            if (RateDigits(combo2_->itemText(i)).trimmed().toInt() == *rate) match = i;
        if (match < 0) {
            // English grouping gives 32000 as "32,000 Hz", the form of the other items, so
            // RateDigits can strip it; another locale could group with a sign that RateDigits
            // leaves in.
            combo2_->addItem(QLocale(QLocale::English).toString(*rate) + " Hz");
            match = combo2_->count() - 1;
        }
        combo2_->setCurrentIndex(match);
        combo2_->setEnabled(false);
    }
    // The table name can't be a bound parameter and is built from the key, so the key is checked
    // first. A failed read is passed over in silence: the list keeps what was added so far, and a
    // new category can still be typed.
    if (oConn && store::IsEnvironmentKey(sCurrentEnvKey)) {
        try {
            auto rs = oConn->execute("select count(a), [a] as CategoryName from " +
                                     store::EnvironmentTableName(sCurrentEnvKey) + " group by a order by a asc");
            for (; !rs.eof(); rs.moveNext()) {
                const std::string name = rs.field("CategoryName").toText("");
                // Brainwaves is left out of the list in whatever case it is written.
                if (name.empty() || QString::fromStdString(name).toUpper() == "BRAINWAVES") continue;
                combo1_->addItem(QString::fromStdString(name));
            }
        } catch (const platform::db::DbError&) {
        }
    }
    if (combo1_->count() > 0) combo1_->setCurrentIndex(0);
    text1_->setEnabled(!bBatchImport_);
}

// The button's text is the state: "New" means the list is in use, "Old" the text box.
// ConfirmImport tests the same text, so a changed or translated label has to be changed in both
// places.
void frmImport::ToggleNewCategory()
{
    const bool toOld = command3_->text() == "New";
    command3_->setText(toOld ? "Old" : "New");
    text2_->setVisible(toOld);
    combo1_->setVisible(!toOld);
    if (toOld) text2_->setFocus();
}

// Each refusal returns before any variable is written, so the dialog stays open and earlier
// answers stand. A trimmed name of 50 characters passes, one of 51 is refused. In a batch the name
// isn't checked, and the fixed text put in the box is what sImportSoundName receives.
void frmImport::ConfirmImport()
{
    if (bBatchImport_) {
        text1_->setText("<Using FileName for Batch mode>");
    } else if (text1_->text().trimmed().isEmpty()) {
        MsgBox("Please provide a new name for this sound.", vbOKOnly);
        return;
    } else if (text1_->text().trimmed().size() > kTitleLength) {
        // The title is stored as typed, so one longer than its column is refused, not cut.
        MsgBox("Name can not be more than 50 characters long.", vbOKOnly);
        text1_->setFocus();
        return;
    }
    const bool newCategory = command3_->text() == "Old";
    if (newCategory && text2_->text().trimmed().size() > kTitleLength) {
        MsgBox("Category names can not be more than 50 characters long.", vbOKOnly);
        text2_->setFocus();
        return;
    }
    vImportCategory = newCategory ? text2_->text().trimmed() : combo1_->currentText();
    sImportSoundName = text1_->text().trimmed();
    sImportSampleRate = RateDigits(combo2_->currentText());
    // Set before the dialog closes, so that a close event can't wipe the category just stored.
    answered_ = true;
    accept();
}

// The title and rate variables keep the values of the last Ok, so a Cancel shows only in the empty
// category.
void frmImport::CancelImport()
{
    vImportCategory.clear();
    answered_ = true;
    reject();
}

void frmImport::closeEvent(QCloseEvent* event)
{
    // Closing the window any other way is a Cancel.
    if (!answered_) vImportCategory.clear();
    QDialog::closeEvent(event);
}

void frmImport::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    library::PaintRecorderBackground(p, rect());
}

}  // namespace ml
