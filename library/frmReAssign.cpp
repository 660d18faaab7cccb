/*
 * Runs one small dialog in four modes, picked by lAssignID_: the constructor fills the list with
 * categories or environments to suit the mode, and Ok sends the chosen text to the one method that
 * makes the change in the database. AssignSound works on the globally selected sound, MovePictures
 * asks a callback for its source, and AddPictures and MovePicture take theirs from sfid_. A
 * refused or failed change leaves the dialog open; accept() comes last, after the database work
 * and any callback.
 */
#include "library/frmReAssign.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include "engine/DX8Sound.h"
#include "library/Recorder.h"
#include "platform/database/Database.h"
#include "shell/ui/MsgBox.h"
#include "state/ProgramState.h"
#include "store/database.h"

namespace ml {

using platform::db::DbError;
using platform::db::Transaction;
using platform::db::Value;

namespace {

// Calling an empty std::function throws, so a callback the caller left unset is skipped.
void Call(const std::function<void()>& f)
{
    if (f) f();
}

bool IsLoopCategoryExact(const std::string& c)
{
    return c == "Sound Loops" || c == "Brainwaves";
}

}  // namespace

frmReAssign::frmReAssign(int lAssignID, const QString& sfid, Services services, QWidget* owner)
    : QDialog(owner), lAssignID_(lAssignID), sfid_(sfid), services_(std::move(services))
{
    setObjectName("frmReAssign");
    setWindowTitle("Re-Assign");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(340, 150);
    label1_ = new QLabel(this);
    label1_->setObjectName("Label1");
    label1_->setGeometry(20, 16, 300, 24);
    label1_->setStyleSheet("color: #e8ecf0; background: transparent;");
    combo1_ = new QComboBox(this);
    combo1_->setObjectName("Combo1");
    combo1_->setToolTip("Select an Acoustic Category");
    combo1_->setGeometry(20, 46, 300, 28);
    auto* ok = new QPushButton("Ok", this);
    ok->setObjectName("Command1");
    ok->setGeometry(110, 100, 100, 30);
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("Command2");
    cancel->setGeometry(220, 100, 100, 30);
    connect(ok, &QPushButton::clicked, this, [this] { ApplyAssignment(); });
    connect(cancel, &QPushButton::clicked, this, [this] { CancelAssignment(); });
    FillAssignChoices();
    if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
}

void frmReAssign::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    library::PaintRecorderBackground(p, rect());
}

void frmReAssign::Report(const QString& what, const std::exception& e)
{
    MsgBox(what + "\n\n" + QString::fromUtf8(e.what()), vbOKOnly + vbExclamation);
}

// Without a connection, or in mode 1 without a valid environment key, the list stays empty and the
// dialog can still open. When a read fails, the entries added before the failure stay and the
// first one is selected.
void frmReAssign::FillAssignChoices()
{
    combo1_->clear();
    if (!oConn) return;
    try {
        if (lAssignID_ == 1) {
            label1_->setText("Select New SoundCategory");
            if (!store::IsEnvironmentKey(sCurrentEnvKey)) return;
            auto rs = oConn->execute("select count(a), [a] as CategoryName  from " +
                                     store::EnvironmentTableName(sCurrentEnvKey) + "  group by a order by a asc");
            for (; !rs.eof(); rs.moveNext()) combo1_->addItem(QString::fromStdString(rs.field("CategoryName").toText("")));
        } else if (lAssignID_ >= 2 && lAssignID_ <= 4) {
            label1_->setText("Select Environment");
            // Comes first and so is preselected; AddPictures and MovePicture do nothing while it
            // is chosen, so the user has to pick a real environment.
            combo1_->addItem("Default Values");
            auto rs = oConn->execute("select * from [e] order by A asc");
            for (; !rs.eof(); rs.moveNext()) combo1_->addItem(QString::fromStdString(rs.field("a").toText("")));
        } else {
            return;
        }
    } catch (const DbError& e) {
        Report("The choices could not be read.", e);
    }
    if (combo1_->count() > 0) combo1_->setCurrentIndex(0);
}

void frmReAssign::ApplyAssignment()
{
    switch (lAssignID_) {
    case 1: AssignSound(); break;
    case 2: AddPictures(); break;
    case 3: MovePictures(); break;
    case 4: MovePicture(); break;
    default: break;
    }
}

void frmReAssign::CancelAssignment()
{
    reject();
}

void frmReAssign::AssignSound()
{
    if (!oConn || !store::IsEnvironmentKey(sCurrentEnvKey) || sCurrentSoundKey.empty()) {
        MsgBox("Please select a sound to re-assign first.", vbOKOnly);
        return;
    }
    // A copy, so that the question, the channel release and the updates all concern one sound even
    // if the selection changes meanwhile.
    const std::string key = sCurrentSoundKey;
    try {
        const std::optional<store::SoundRecord> row = store::ReadSound(*oConn, sCurrentEnvKey, key);
        if (!row) return;
        const std::string target = combo1_->currentText().toStdString();
        // Stays empty for a move between ordinary categories, and column c then keeps its value.
        // Moving from an ordinary category to "Sound Loops" sets c to 0; moving from "Sound Loops"
        // to an ordinary one, after a Yes, sets it to 500.
        std::optional<std::int64_t> weight;
        if (IsLoopCategoryExact(target)) weight = 0;  // a loop starts switched off
        // The question comes first: "No" leaves the sound where it is and its loop playing.
        if (IsLoopCategoryExact(row->a)) {
            if (MsgBox("Sounds from Looped Category in general are best suited for looping.\n"
                       "Are you sure you want to move re-assign this sound ?",
                       vbYesNo) != vbYes)
                return;
            weight = 500;
        }
        if (row->i && *row->i != 0) DX8Sound::ReleaseChannel(static_cast<std::int32_t>(*row->i));
        // The same key is updated in the table of each environment with a valid key, not only the
        // current one. One transaction covers them all, so a failed update doesn't leave the sound
        // in different categories.
        Transaction tx(*oConn);
        for (const store::EnvironmentRecord& env : store::ReadEnvironments(*oConn)) {
            if (!store::IsEnvironmentKey(env.b)) continue;
            if (weight)
                oConn->execute("update " + store::EnvironmentTableName(env.b) + " set a = ?, c = ? where pk = ?",
                               {Value(target), Value(*weight), Value(key)});
            else
                oConn->execute("update " + store::EnvironmentTableName(env.b) + " set a = ? where pk = ?",
                               {Value(target), Value(key)});
        }
        tx.commit();
    } catch (const DbError& e) {
        Report("The sound could not be re-assigned.", e);
        return;
    }
    Call(services_.LoadSoundTable);
    Call(services_.PopulateSounds);
    accept();
}

void frmReAssign::AddPictures()
{
    const QString chosen = combo1_->currentText();
    if (chosen == "Default Values") return;
    // A single entry is a full path; with more, the first is the folder: "/pics", "a.jpg" and
    // "b.jpg" give "/pics/a.jpg" and "/pics/b.jpg". Empty parts, as left by closing NULs, are
    // dropped. With no entry there are no paths and nothing is inserted.
    const QStringList parts = sfid_.split(QChar(0), Qt::SkipEmptyParts);
    QStringList paths;
    if (parts.size() == 1) paths << parts[0];
    for (int i = 1; i < parts.size(); ++i) paths << QDir(parts[0]).filePath(parts[i]);
    // Kept because each import overwrites the caption; it is put back after success and after a
    // failure.
    const QString before = services_.Caption ? services_.Caption() : QString();
    try {
        // The list was filled when the dialog was built, so the environment may have gone since.
        // The new rows take the name as the table holds it.
        auto rs = oConn->execute("select a from e where a = ?", {Value(chosen.toStdString())});
        if (rs.eof()) {
            MsgBox("The environment " + chosen + " no longer exists.", vbOKOnly + vbExclamation);
            return;
        }
        const std::string name = rs.field("a").toText("");
        Transaction tx(*oConn);
        for (const QString& path : paths) {
            if (services_.SetCaption) services_.SetCaption("Importing image " + path);
            oConn->execute("insert into imagedata (location, environment) values (?, ?)",
                           {Value(path.toStdString()), Value(name)});
        }
        tx.commit();
    } catch (const DbError& e) {
        if (services_.SetCaption) services_.SetCaption(before);
        Report("The pictures could not be added.", e);
        return;
    }
    if (services_.SetCaption) services_.SetCaption(before);
    accept();
}

// Takes every picture of the source environment along in a single update, which needs no
// transaction of its own. "Default Values" is accepted as a target here and is written as the
// environment's name.
void frmReAssign::MovePictures()
{
    const QString from = services_.SelectedImageEnvironment ? services_.SelectedImageEnvironment() : QString();
    if (from.isEmpty()) {
        MsgBox("Please select an image first.", vbOKOnly);
        return;
    }
    try {
        oConn->execute("update imagedata set environment = ? where environment = ?",
                       {Value(combo1_->currentText().toStdString()), Value(from.toStdString())});
    } catch (const DbError& e) {
        Report("The pictures could not be re-assigned.", e);
        return;
    }
    Call(services_.UpdatePicLib);
    accept();
}

void frmReAssign::MovePicture()
{
    if (combo1_->currentText() == "Default Values") return;
    try {
        oConn->execute("update imagedata set environment = ? where pid = ?",
                       {Value(combo1_->currentText().toStdString()), Value(sfid_.toStdString())});
    } catch (const DbError& e) {
        Report("The picture could not be re-assigned.", e);
        return;
    }
    accept();
}

namespace library {

void ReassignSound(const frmReAssign::Services& services, QWidget* owner)
{
    // Becomes null by itself when the dialog is deleted, so the next call builds a new one. While
    // one is open, the services and owner of a further call are ignored. AssignSound reads the
    // selection when Ok is pressed, so the open dialog applies to the sound selected at that
    // moment.
    static QPointer<frmReAssign> open;
    if (open) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto* dialog = new frmReAssign(1, QString(), services, owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // deleteLater waits for the event loop, so the button handler that called accept() or reject()
    // can return before the dialog goes.
    QObject::connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->setModal(false);
    open = dialog;
    dialog->show();
}

}  // namespace library
}  // namespace ml
