/*
 * Checks the open dialog from its settings to its result string. Filters, start folder and result
 * format are tested by direct calls, and the configured dialog is then shown without blocking to
 * see which files it offers. The last test runs the blocking call, for which an answer has to be
 * queued on a timer beforehand. Files are created in the fixture's program folder, which is also
 * the dialog's default start folder.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QFileSystemModel>
#include <QTimer>

#include "shell/desktop/FileDialog.h"
#include "state/Registry.h"
#include "tests/shell/ShellTestSupport.h"

namespace {

// Opening for writing creates the file; it stays empty, as the tests look at names and not at
// content.
void Touch(const QString& path) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}

// The names the dialog lists in its current folder.
QStringList Offered(QFileDialog& dialog) {
    // This model belongs to Qt's own dialog; without it the list comes back empty.
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!model) return {};
    const QModelIndex root = model->index(dialog.directory().absolutePath());
    // The model reads the folder in the background, so rowCount is 0 at first even for a folder
    // with files.
    mltest::WaitUntil([&] { return model->rowCount(root) > 0; }, 3000);
    QStringList names;
    for (int i = 0; i < model->rowCount(root); ++i) {
        const QModelIndex index = model->index(i, 0, root);
        // Files the name filter turns away are hidden from the view, not removed from the model.
        if (model->flags(index) & Qt::ItemIsEnabled) names << model->fileName(index);
    }
    // Ignoring case gives BIRD.WAV, rain.wav, Surf.Wav; a plain sort would put Surf.Wav before
    // rain.wav.
    names.sort(Qt::CaseInsensitive);
    return names;
}

class OpenDialog : public mltest::ProgramFolderTest {};

TEST_F(OpenDialog, TheFiltersAreThoseOfTheTwoModes) {
    EXPECT_EQ(FileIO::OpenDialogFilter(true), QStringLiteral("Images (*.wav)"));
    EXPECT_EQ(FileIO::OpenDialogFilter(false), QStringLiteral("Images (*.bmp *.jpg *.jpeg *.gif *.wmf)"));
}

TEST_F(OpenDialog, OpensInTheProgramFolderUnlessTheSettingNamesAnExistingFolder) {
    // The default folder carries a trailing slash, whereas a folder taken from the setting comes
    // back exactly as stored.
    EXPECT_EQ(FileIO::OpenDialogStartFolder(), home.path() + QStringLiteral("/"));
    QTemporaryDir other;
    ml::registry::Save(ml::registry::kFileDialogFolder, other.path());
    EXPECT_EQ(FileIO::OpenDialogStartFolder(), other.path());
    ml::registry::Save(ml::registry::kFileDialogFolder, other.path() + QStringLiteral("/gone"));
    EXPECT_EQ(FileIO::OpenDialogStartFolder(), home.path() + QStringLiteral("/"));
}

TEST_F(OpenDialog, WavModeOffersWaveFilesWhateverTheCaseOfTheirExtension) {
    // Three spellings of the extension should pass the wave filter. The other two files should be
    // turned away, and the picture is what the second dialog offers.
    for (const char* name : {"BIRD.WAV", "rain.wav", "Surf.Wav", "notes.txt", "picture.jpg"}) Touch(programPath(QLatin1String(name)));
    QFileDialog dialog;
    FileIO::ConfigureOpenDialog(dialog, QStringLiteral("Open files..."), true);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Open files..."));
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles);
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(QDir(dialog.directory()).canonicalPath(), QDir(home.path()).canonicalPath());
    dialog.show();
    EXPECT_EQ(Offered(dialog), (QStringList{QStringLiteral("BIRD.WAV"), QStringLiteral("rain.wav"), QStringLiteral("Surf.Wav")}));

    QFileDialog pictures;
    FileIO::ConfigureOpenDialog(pictures, QStringLiteral("Open files..."), false);
    pictures.show();
    EXPECT_EQ(Offered(pictures), QStringList{QStringLiteral("picture.jpg")});
}

// Several files come back as one string: the folder, then the bare names, separated by null
// characters. Three files from /snd thus split into four parts, while a single file keeps its full
// path and no file gives an empty string.
TEST_F(OpenDialog, TheResultNamesOneFileOrTheFolderAndEachName) {
    EXPECT_EQ(FileIO::OpenDialogResult({}), QString());
    EXPECT_EQ(FileIO::OpenDialogResult({QStringLiteral("/snd/a b.wav")}), QStringLiteral("/snd/a b.wav"));
    const QString three = FileIO::OpenDialogResult(
        {QStringLiteral("/snd/a.wav"), QStringLiteral("/snd/b.wav"), QStringLiteral("/snd/c.wav")});
    EXPECT_EQ(three.split(QChar(u'\0')),
              (QStringList{QStringLiteral("/snd"), QStringLiteral("a.wav"), QStringLiteral("b.wav"), QStringLiteral("c.wav")}));
}

// Answers the open dialog once it shows: chooses files (typed as the user would) or cancels.
void AnswerDialog(const QString& typed) {
    // ShowOpenDialog blocks until the dialog closes, so this must be called first; the timer then
    // fires inside the dialog's own event loop.
    QTimer::singleShot(0, [typed] {
        mltest::WaitUntil([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; }, 3000);
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // An empty text stands for cancelling, so a test cannot use it to accept an empty name
        // box.
        if (typed.isEmpty()) {
            dialog->reject();
        } else {
            // The names go into the name box as typed (selectFile leaves a box that has the
            // focus alone, which it may have by now on a busy machine).
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(typed);
            else
                dialog->selectFile(typed);
            static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, reached through QDialog
        }
    });
}

TEST_F(OpenDialog, ShowsModallyAndReturnsWhatTheUserChose) {
    for (const char* name : {"one.wav", "two.WAV", "three.wav"}) Touch(programPath(QLatin1String(name)));
    AnswerDialog(QStringLiteral("one.wav"));
    EXPECT_EQ(FileIO::ShowOpenDialog(QStringLiteral("Open files..."), true), programPath(QStringLiteral("one.wav")));

    // Several names are typed in quotes, separated by blanks, as the name box of Qt's dialog takes
    // them.
    AnswerDialog(QStringLiteral("\"one.wav\" \"two.WAV\" \"three.wav\""));
    const QStringList parts = FileIO::ShowOpenDialog(QStringLiteral("Open files..."), true).split(QChar(u'\0'));
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(QDir(parts[0]).canonicalPath(), QDir(home.path()).canonicalPath());
    // The names keep the order in which they were typed and the case of the files.
    EXPECT_EQ(QStringList(parts.mid(1)), (QStringList{QStringLiteral("one.wav"), QStringLiteral("two.WAV"), QStringLiteral("three.wav")}));

    AnswerDialog(QString());
    // Cancelling gives the same empty string as an empty list of files.
    EXPECT_EQ(FileIO::ShowOpenDialog(QStringLiteral("Open files..."), true), QString());
}

}  // namespace
