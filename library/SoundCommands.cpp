/*
 * Imports, clones, renames and removes library sounds, keeping the sound file under snd/ in step
 * with the rows that carry its key in the environment tables. Import and clone pick a fresh key,
 * write a hidden marker, copy the file and then insert the rows in one transaction, deleting the
 * file again if that fails. Removal deletes the rows first and asks about the file last. A sweep
 * reads the markers left by a command that was cut short and deletes sound files that no table
 * names. The commands act on the program-wide current environment, sound and category, and refresh
 * the lists through the caller's hooks.
 */
#include "library/SoundCommands.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QRegularExpression>

#include <memory>
#include <vector>

#include "engine/EngineState.h"
#include "library/SoundKeys.h"
#include "library/frmImport.h"
#include "platform/database/Database.h"
#include "platform/settings/ProgramFolder.h"
#include "platform/sound/SoundFile.h"
#include "shell/desktop/FileDialog.h"
#include "shell/ui/MsgBox.h"
#include "state/Clock.h"
#include "state/ProgramState.h"
#include "state/Random.h"
#include "store/database.h"

namespace ml::library {

using platform::db::DbError;
using platform::db::Transaction;
using platform::db::Value;

namespace {

constexpr int kTitleLength = 50;  // the width of the title and category columns

// Lets a caller leave hooks unset, since invoking an empty std::function would throw.
void Call(const std::function<void()>& f)
{
    if (f) f();
}

// The key is joined into the path as it stands, so it must pass IsSafeSoundKey before a file is
// written or deleted here.
QString SoundPath(const QString& key)
{
    return platform::ProgramPath("snd/" + key + ".msf");
}

// The environment keys that name tables, in the order the database returns the rows of e.
std::vector<std::string> EnvironmentTables()
{
    std::vector<std::string> keys;
    auto rs = oConn->execute("select b from e");
    for (; !rs.eof(); rs.moveNext()) {
        const std::string b = rs.field("b").toText("");
        // These keys become part of table names, which cannot be bound as parameters, so a value
        // that fails the test never reaches the SQL text.
        if (store::IsEnvironmentKey(b)) keys.push_back(b);
    }
    return keys;
}

// Copies a file beside its target under a hidden temporary name of this program's own,
// .<name>.part-<pid>, then renames it into place, so no half-copied sound file is ever listed and
// no other name is ever left behind (the start sweeps copies of this naming). Returns the length
// of the copy, or nothing.
std::optional<qint64> CopyInto(const QString& source, const QString& target, QString* why)
{
    const QFileInfo t(target);
    const QString temp = t.absolutePath() + "/." + t.fileName() + ".part-" + QString::number(QCoreApplication::applicationPid());
    // Process ids are reused, so a copy left by an earlier run may carry this very name.
    QFile::remove(temp);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        if (why) *why = in.exists() ? QStringLiteral("the file could not be read") : QStringLiteral("the file is missing");
        return std::nullopt;
    }
    bool copied = false;
    {
        QFile out(temp);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // One block of 1,048,576 bytes serves the whole copy, so memory use does not grow with
            // the length of the sound.
            QByteArray block(1 << 20, Qt::Uninitialized);
            copied = true;
            for (;;) {
                const qint64 n = in.read(block.data(), block.size());
                // A read returns -1 on error and 0 at the end of the file. A write that takes
                // fewer bytes than were read also fails the copy, so a truncated sound never gets
                // its final name.
                if (n < 0 || (n > 0 && out.write(block.constData(), n) != n)) {
                    copied = false;
                    break;
                }
                if (n == 0) break;
            }
            // Buffered bytes may meet a full disk only when they are flushed, so the flush has a
            // say in whether the copy succeeded.
            copied = copied && out.flush();
            out.close();
        }
    }
    if (!copied) {
        if (why) *why = QStringLiteral("the file could not be copied");
        QFile::remove(temp);
        return std::nullopt;
    }
    // QFile::rename does not overwrite, so a file already at the target has to go first.
    QFile::remove(target);
    if (!QFile::rename(temp, target)) {
        if (why) *why = QStringLiteral("the copy could not be put in place");
        QFile::remove(temp);
        return std::nullopt;
    }
    return QFileInfo(target).size();
}

bool KeyIsUsable(const QString& key)
{
    return store::IsSafeSoundKey(key.toStdString());
}

QString Trimmed(const std::string& s)
{
    return QString::fromStdString(s).trimmed();
}

// The current sound's row in the current environment's table.
std::optional<store::SoundRecord> CurrentSound()
{
    // An unset selection gives nothing instead of a query, and CloneSound then ends without a
    // message.
    if (!oConn || !store::IsEnvironmentKey(sCurrentEnvKey) || sCurrentSoundKey.empty()) return std::nullopt;
    return store::ReadSound(*oConn, sCurrentEnvKey, sCurrentSoundKey);
}

void ReportFailure(const QString& what, const QString& why)
{
    MsgBox(what + "\n\n" + why, vbOKOnly + vbExclamation);
}

// The whole text must match, including case: "Sound Loops" starts an import at weight 0, while
// "sound loops" starts it at 500.
bool IsLoopCategoryExact(const QString& category)
{
    return category == "Sound Loops" || category == "Brainwaves";
}

}  // namespace

// ---- installation identifier and keys ---------------------------------------------------------

QString MakeInstallationCode()
{
    // Draws twenty capital letters and turns vowels into digits: a draw of 1 gives B and stays, a
    // draw of 4 gives E and becomes a digit from 0 to 9.
    QString code;
    for (int i = 0; i < 20; ++i) {
        const QChar letter = QChar('A' + static_cast<int>(RndInt(26)));
        // A vowel is replaced by a digit.
        if (QStringLiteral("AEIOU").contains(letter)) code += QChar('0' + static_cast<int>(RndInt(10)));
        else code += letter;
    }
    // Positions 2 to 18 are indexes 1 to 17, so the first and the last two characters are never
    // overwritten. An X can also come from the draw itself, so this one cannot be told apart by
    // its letter.
    const int position = 2 + static_cast<int>(RndInt(17));  // 2..18, counting from 1
    code[position - 1] = QLatin1Char('X');
    return code;
}

// Returns the stored code, or makes and stores one when the field is Null or empty, so later keys
// get the same suffix. Database errors pass through to the callers, which call this before they
// copy any file.
QString GetInstallationId()
{
    Randomize();
    auto rs = oConn->execute("select WavHashSecondary from master");
    if (!rs.eof()) {
        const Value v = rs.field("WavHashSecondary");
        if (!v.isNull() && !v.toText("").empty()) return QString::fromStdString(v.toText(""));
    }
    const QString code = MakeInstallationCode();
    oConn->execute("update master set WavHashSecondary  = ?;", {Value(code.toStdString())});
    return code;
}

// A key is taken when either its file or its catalogue row exists, so a file without rows is not
// overwritten by a new sound. A database error answers false, which lets the loop in NewSoundKey
// end.
bool SoundKeyInUse(const QString& key)
{
    if (QFileInfo::exists(SoundPath(key))) return true;
    if (!oConn) return false;
    try {
        const std::optional<std::string> catalogue = store::CatalogueTable(*oConn);
        return catalogue && store::IsEnvironmentKey(*catalogue) &&
               store::ReadSound(*oConn, *catalogue, key.toStdString()).has_value();
    } catch (const DbError&) {
        return false;
    }
}

// Builds the key from the time and the installation code, moving one second ahead for each clash.
// Three files imported within the same second thus get the keys of that second and the two after
// it. This relies on each file being in place before the next key is asked for, as ImportFiles
// does.
QString NewSoundKey(const QString& suffix)
{
    QDateTime when = Now();
    QString key = DayNumberText(when) + suffix;
    while (SoundKeyInUse(key)) {
        when = when.addSecs(1);
        key = DayNumberText(when) + suffix;
    }
    return key;
}

// Serves both as the test whether a file can be imported and as the source of its stored rate. A
// rate of 0 is refused.
std::optional<int> SoundFileRate(const QString& path)
{
    if (path.isEmpty()) return std::nullopt;
    // The check the sound layer makes of a file before it plays it, decoded or from disk.
    platform::sound::StreamedFile format;
    const platform::sound::DecodeResult r =
        platform::sound::probeWaveFile(QFile::encodeName(path).toStdString(), platform::sound::kMaxStreamedFrames, format);
    if (r.error != platform::sound::DecodeError::None || format.sampleRate == 0) return std::nullopt;
    return static_cast<int>(format.sampleRate);
}

// ---- markers of commands under way, and the sweep of the start ---------------------------------

namespace {

// For the key k1 this gives snd/.k1.msf.making or snd/.k1.msf.removing. The patterns in
// SweepInterruptedSoundFiles must change together with these names.
QString MarkerPath(const QString& key, SoundFileMarker::Kind kind)
{
    return platform::ProgramPath("snd/." + key + ".msf" +
                                 (kind == SoundFileMarker::Kind::Making ? QStringLiteral(".making")
                                                                        : QStringLiteral(".removing")));
}

}  // namespace

// The marker lives as long as the object. Commands hold it as a local, so the destructor removes
// it on each ordinary return, failures included, and only a process that dies midway leaves one
// behind.
SoundFileMarker::SoundFileMarker(const QString& key, Kind kind) : path_(MarkerPath(key, kind))
{
    // An empty file; only its name counts. A marker that cannot be written does not stop the
    // command: then the folder cannot take the sound file either.
    QFile f(path_);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.close();
}

SoundFileMarker::~SoundFileMarker()
{
    QFile::remove(path_);
}

// Works in two passes: the first deletes half-made copies and collects markers, the second asks
// the tables about each marked key. The result counts what was really deleted.
SweepResult SweepInterruptedSoundFiles(platform::db::Connection& conn, const QDateTime& startedAt)
{
    SweepResult result;
    const QDir snd(platform::ProgramPath(QStringLiteral("snd")));
    if (!snd.exists()) return result;
    // With the key k1, .k1.msf.part-4711 matches the first pattern and .k1.msf.making the second,
    // which also captures k1. A finished k1.msf has no leading dot and matches neither.
    static const QRegularExpression copyName(QStringLiteral("^\\.(.+)\\.msf\\.part-[0-9]+$"));
    static const QRegularExpression markerName(QStringLiteral("^\\.(.+)\\.msf\\.(making|removing)$"));
    const QFileInfoList hidden = snd.entryInfoList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    // A copy or marker written at or after startedAt may belong to a command still under way, so
    // it is left alone.
    auto older = [&](const QFileInfo& info) { return info.lastModified() < startedAt; };

    // The keys whose command was cut short, and whether the tables still name them.
    std::vector<std::pair<QString, QString>> markers;  // key, marker path
    for (const QFileInfo& info : hidden) {
        if (!older(info)) continue;
        if (copyName.match(info.fileName()).hasMatch()) {
            if (QFile::remove(info.absoluteFilePath())) ++result.hiddenCopies;
            continue;
        }
        const QRegularExpressionMatch m = markerName.match(info.fileName());
        if (m.hasMatch()) markers.emplace_back(m.captured(1), info.absoluteFilePath());
    }
    // Half-made copies need no look at the tables, so they are gone by now even if the database
    // cannot be read below.
    if (markers.empty()) return result;
    std::vector<std::string> tables;
    try {
        // Reads through the connection passed in, whereas EnvironmentTables would use the global
        // oConn.
        for (auto rs = conn.execute("select b from e"); !rs.eof(); rs.moveNext()) {
            const std::string b = rs.field("b").toText("");
            if (store::IsEnvironmentKey(b)) tables.push_back(b);
        }
    } catch (const DbError&) {
        return result;  // without the tables no file is known to be unnamed
    }
    for (const auto& [key, marker] : markers) {
        bool named = false;
        bool readable = true;
        for (const std::string& table : tables) {
            try {
                // A row in a single table is enough to keep the file, hence the early exit.
                if (!conn.execute("select pk from " + store::EnvironmentTableName(table) + " where pk = ?",
                                  {Value(key.toStdString())})
                         .eof()) {
                    named = true;
                    break;
                }
            } catch (const DbError&) {
                // The search goes on, because a row found in a later table still settles the
                // question.
                readable = false;  // a table that cannot be read may name it
            }
        }
        // The file goes only if every table was read and none names the key. A removal that died
        // after its commit has no rows left, so the file is deleted; one that died before it still
        // has them, so only the marker goes. The key was taken from a file name on disk and is
        // therefore tested before a path is built from it.
        if (!named && readable && store::IsSafeSoundKey(key.toStdString())) {
            const QString file = snd.filePath(key + ".msf");
            const QFileInfo info(file);
            if (info.isFile() && !info.isSymLink() && QFile::remove(file)) ++result.soundFiles;
        }
        // A marker whose file could not be judged stays for the next start.
        if ((named || readable) && QFile::remove(marker)) ++result.markers;
    }
    return result;
}

// ---- import ------------------------------------------------------------------------------------

void ImportSounds(const SoundCommandServices& services)
{
    Randomize();
    const QString selection = FileIO::ShowOpenDialog("Open files...", true);
    if (selection.isEmpty()) return;
    const QStringList parts = selection.split(QChar(0), Qt::SkipEmptyParts);
    QStringList paths;
    // A single choice arrives as one full path, several as the folder followed by bare names: /a,
    // x.wav and y.wav become /a/x.wav and /a/y.wav.
    if (parts.size() == 1) {
        paths << parts[0];
    } else {
        for (int i = 1; i < parts.size(); ++i) paths << QDir(parts[0]).filePath(parts[i]);
    }
    ImportFiles(paths, services);
}

// Returns the keys of the sounds that were added. Each file has its own marker, copy and
// transaction, so a failure or a cancel leaves the files before it imported.
QStringList ImportFiles(const QStringList& chosen, const SoundCommandServices& services)
{
    QStringList made;
    if (!oConn || chosen.isEmpty()) return made;
    // Counts the files chosen, not those accepted: two chosen with one refused still run as a
    // batch, titled from the file name.
    const bool batch = chosen.size() > 1;

    // A file the sound layer cannot decode is refused by name; it gets no file and no rows.
    QStringList paths;
    // Runs parallel to paths: rates[n] belongs to paths[n], and a refused file enters neither
    // list.
    std::vector<int> rates;
    for (const QString& path : chosen) {
        if (const std::optional<int> rate = SoundFileRate(path)) {
            paths << path;
            rates.push_back(*rate);
        } else {
            MsgBox("\"" + QFileInfo(path).fileName() + "\" is not a sound file Meadowlight can play, so it was not imported.",
                   vbOKOnly + vbExclamation);
        }
    }
    if (paths.isEmpty()) return made;

    // One dialog, for the first file: the category and, for a single file, the title.
    {
        // The dialog hands its answers back in the globals vImportCategory and sImportSoundName. A
        // cancel is turned into an empty category, which the test below takes as the end of the
        // import.
        frmImport dialog(paths[0], rates[0], batch, services.parent);
        if (dialog.exec() != QDialog::Accepted) vImportCategory.clear();
    }
    if (vImportCategory.isEmpty()) return made;  // cancelled: nothing is copied or written
    if (vImportCategory.size() > kTitleLength) {
        MsgBox("Category names can not be more than 50 characters long.", vbOKOnly + vbExclamation);
        return made;
    }

    // Fetched once before any copying, so a database failure here leaves neither files nor rows.
    QString suffix;
    try {
        suffix = GetInstallationId();
    } catch (const DbError& e) {
        ReportFailure("The sounds could not be imported.", QString::fromStdString(e.what()));
        return made;
    }

    std::unique_ptr<QProgressDialog> progress;
    if (batch) {
        progress = std::make_unique<QProgressDialog>("Importing sounds...", "Cancel", 0, static_cast<int>(paths.size()),
                                                     services.parent);
        progress->setObjectName("ImportProgress");
        progress->setWindowModality(Qt::WindowModal);
        // Without this QProgressDialog would wait before showing itself, and a short batch would
        // offer no Cancel button.
        progress->setMinimumDuration(0);
    }
    QStringList failed;
    QStringList shortened;
    for (int n = 0; n < paths.size(); ++n) {
        // A long batch can be cancelled between files.
        if (progress) {
            progress->setValue(n);
            // The loop blocks the event loop, so a click on Cancel is only noticed when events are
            // processed here.
            QCoreApplication::processEvents();
            if (progress->wasCanceled()) break;
        }
        const QString& path = paths[n];
        const QString shown = batch ? QFileInfo(path).fileName() : path;
        if (services.SetCaption) services.SetCaption("Importing File # " + shown);

        QString title = sImportSoundName;
        if (batch) {
            title = QFileInfo(path).fileName();
            title.remove(QStringLiteral(".wav"));
            title.remove(QStringLiteral(".WAV"));
        }
        if (title.size() > kTitleLength) {
            // A file name longer than the title column: the sound gets its first 50 characters,
            // and the user is told which titles were shortened.
            title = title.left(kTitleLength);
            shortened << "\"" + QFileInfo(path).fileName() + "\" is titled \"" + title + "\"";
        }
        const QString key = NewSoundKey(suffix);
        if (!KeyIsUsable(key)) {
            failed << QFileInfo(path).fileName() + ": no key could be made";
            continue;
        }
        // Until its rows are written, the new file is marked as this command's, so that a start
        // after a death in between removes it.
        const SoundFileMarker marker(key, SoundFileMarker::Kind::Making);
        QString why;
        const std::optional<qint64> length = CopyInto(path, SoundPath(key), &why);
        if (!length) {
            failed << QFileInfo(path).fileName() + ": " + why;
            continue;
        }
        // Each file keeps its own rate; a loop category starts switched off.
        const std::int64_t weight = IsLoopCategoryExact(vImportCategory) ? 0 : 500;
        try {
            // One transaction spans all the environments, so the sound appears in every table or
            // in none.
            Transaction tx(*oConn);
            for (const std::string& env : EnvironmentTables()) {
                // Numbers run separately in each table, so one sound can have different SoundIDs;
                // the shared pk ties its rows together. A highest number of 41 gives 42, and an
                // empty table gives Null, read as 0, so its first number is 1.
                auto rs = oConn->execute("select max(soundid) as maxid from " + store::EnvironmentTableName(env));
                const std::int64_t next = rs.eof() ? 1 : rs.field("maxid").toInt(0) + 1;
                // The bound values fill the question marks from left to right, past the literals:
                // the rate lands in Frequency, the copy's length in FileLen and next in SoundID. A
                // new column needs its place in both lists.
                oConn->execute("insert into " + store::EnvironmentTableName(env) +
                                   " (pk, a, b, c, d, e, f, g, h, Frequency, Private, Loaded, FileLen, SoundID) "
                                   "values (?, ?, ?, ?, 50, 50, 1, 0, 0, ?, 1, 1, ?, ?)",
                               {Value(key.toStdString()), Value(vImportCategory.toStdString()),
                                Value(title.toStdString()), Value(weight),
                                Value(static_cast<std::int64_t>(rates[static_cast<std::size_t>(n)])),
                                Value(static_cast<std::int64_t>(*length)), Value(next)});
            }
            tx.commit();
            made << key;
        } catch (const DbError& e) {
            // No file without its rows.
            QFile::remove(SoundPath(key));
            failed << QFileInfo(path).fileName() + ": " + QString::fromStdString(e.what());
        }
    }
    // Reaching the maximum makes the progress dialog reset and hide before the message boxes below
    // open.
    if (progress) progress->setValue(static_cast<int>(paths.size()));
    if (!made.isEmpty()) Call(services.PopulateSounds);
    if (!shortened.isEmpty())
        MsgBox("Sound titles can not be more than 50 characters long. These titles were shortened:\n\n" +
                   shortened.join("\n"),
               vbOKOnly + vbInformation);
    if (!failed.isEmpty()) ReportFailure("These files could not be imported:", failed.join("\n"));
    return made;
}

// ---- clone, rename, remove, category rename ----------------------------------------------------

void CloneSound(const SoundCommandServices& services)
{
    if (!oConn) return;
    // The source row is read once, before the name is asked for, and later steps use this copy
    // even if the selection changes meanwhile.
    std::optional<store::SoundRecord> source;
    QString key;
    try {
        source = CurrentSound();
        if (source) key = NewSoundKey(GetInstallationId());
    } catch (const DbError& e) {
        ReportFailure("The sound could not be cloned.", QString::fromStdString(e.what()));
        return;
    }
    if (!source) return;
    const QString name = InputBox("Please provide a name for this copy of sound " + Trimmed(source->b)).trimmed();
    if (name.isEmpty()) return;
    if (name.size() > kTitleLength) {
        MsgBox("Name can not be more than 50 characters long.", vbOKOnly);
        return;
    }
    // The source key comes from a table, so it is tested as well before it is used to open a file.
    if (!KeyIsUsable(key) || !store::IsSafeSoundKey(source->pk)) {
        ReportFailure("The sound could not be cloned.", "Its key does not name a sound file.");
        return;
    }
    const SoundFileMarker marker(key, SoundFileMarker::Kind::Making);
    QString why;
    // The clone gets a file of its own, so removing either sound later leaves the other playable.
    const std::optional<qint64> length = CopyInto(SoundPath(QString::fromStdString(source->pk)), SoundPath(key), &why);
    if (!length) {
        ReportFailure("The sound could not be cloned.", "Its sound file could not be copied: " + why + ".");
        return;
    }
    try {
        Transaction tx(*oConn);
        // Category and rate come from the source; the other settings are fresh defaults, not the
        // source's own. In a loop category the weight of 500 counts as switched off, because
        // ShowSelectedSound treats a weight above 1 as 0.
        for (const std::string& env : EnvironmentTables()) {
            // The copy keeps the source's rate, so it plays at the same pitch.
            oConn->execute("insert into " + store::EnvironmentTableName(env) +
                               " (pk, a, b, c, d, e, f, g, h, Frequency, Private, Loaded, FileLen) "
                               "values (?, ?, ?, 500, 50, 50, 1, 0, 0, ?, 1, 1, ?)",
                           {Value(key.toStdString()), Value(source->a), Value(name.toStdString()),
                            source->Frequency ? Value(*source->Frequency) : Value(),
                            Value(static_cast<std::int64_t>(*length))});
        }
        tx.commit();
    } catch (const DbError& e) {
        QFile::remove(SoundPath(key));
        ReportFailure("The sound could not be cloned.", QString::fromStdString(e.what()));
        return;
    }
    MsgBox("Sound clone success.", vbOKOnly);
    Call(services.PopulateSounds);
}

void RenameSound(const SoundCommandServices& services)
{
    if (!oConn || sCurrentSoundKey.empty()) return;
    const QString name =
        InputBox("Please enter a new name for current sound: " + QString::fromStdString(sCurrentSoundName)).trimmed();
    if (name.isEmpty()) return;
    if (name.size() > kTitleLength) {
        MsgBox("Name can not be more than 50 characters long.", vbOKOnly);
        return;
    }
    try {
        Transaction tx(*oConn);
        // Only the title changes. The file is named by the key, so it needs no renaming, and a
        // table without this key is simply left unchanged.
        for (const std::string& env : EnvironmentTables())
            oConn->execute("update " + store::EnvironmentTableName(env) + " set b = ? where pk = ?",
                           {Value(name.toStdString()), Value(sCurrentSoundKey)});
        tx.commit();
    } catch (const DbError& e) {
        ReportFailure("The sound could not be renamed.", QString::fromStdString(e.what()));
        return;
    }
    Call(services.PopulateSounds);
}

void RemoveSound(const SoundCommandServices& services)
{
    if (!oConn || sCurrentSoundKey.empty()) return;
    // Key and title are copied before the first question, so a selection that changes while a box
    // is open cannot redirect the deletion to another sound.
    const std::string pk = sCurrentSoundKey;
    QString title = QString::fromStdString(sCurrentSoundName).trimmed();
    if (MsgBox("Are you sure you want to remove reference " + title + " ?", vbYesNo) != vbYes) return;
    // From the deletion of the rows until the file question is answered, the file is marked as
    // this command's: a start after a death in between removes the file that no row names any more.
    std::optional<SoundFileMarker> marker;
    // The marker's own path is built from the key, so an unsafe key gets no marker.
    if (store::IsSafeSoundKey(pk)) marker.emplace(QString::fromStdString(pk), SoundFileMarker::Kind::Removing);
    try {
        Transaction tx(*oConn);
        for (const std::string& env : EnvironmentTables())
            oConn->execute("delete * from " + store::EnvironmentTableName(env) + " where pk = ?;", {Value(pk)});
        oConn->execute("delete * from imagedatasounds where pk = ?;", {Value(pk)});
        tx.commit();
    } catch (const DbError& e) {
        ReportFailure(title + " could not be removed.", QString::fromStdString(e.what()));
        return;
    }
    MsgBox(title + " successfully removed.", vbOKOnly);
    // ShowSelectedSound sets this flag while it fills the panel, and the sound table is not
    // reloaded in the middle of that.
    if (!bLoadingSelectedSound) Call(services.LoadSoundTable);
    // Answering No keeps the file without any row. The marker is dropped on return, so the next
    // sweep does not take the kept file for an interrupted removal.
    if (MsgBox("Remove the sound file " + title + " too ? ", vbYesNo) == vbYes) {
        // The key names a file only when it is safe as a file name, so nothing outside snd/ is touched.
        const QString file = store::IsSafeSoundKey(pk) ? SoundPath(QString::fromStdString(pk)) : QString();
        // A file that is already missing counts as removed, while an unsafe key leaves the path
        // empty and is reported as a failure.
        if (file.isEmpty() || (QFileInfo::exists(file) && !QFile::remove(file)))
            ReportFailure("The sound file of " + title + " could not be removed.", file);
        else
            MsgBox("File removed.", vbOKOnly);
    }
    Call(services.PopulateSounds);
}

void RenameCategory(const SoundCommandServices& services)
{
    if (!oConn || !store::IsEnvironmentKey(sCurrentEnvKey)) return;
    const std::string old = sCurrentCategory;
    const QString name =
        InputBox("Please enter a new name for Sound Category: " + QString::fromStdString(old)).trimmed();
    if (name.isEmpty()) return;
    if (name.size() > kTitleLength) {
        MsgBox("Category names can not be more than 50 characters long.", vbOKOnly);
        return;
    }
    try {
        // The new name must be free in the current environment's table. Entering the old name
        // again therefore ends here too, as long as the category has sounds.
        auto rs = oConn->execute("select pk from " + store::EnvironmentTableName(sCurrentEnvKey) + " where a = ?",
                                 {Value(name.toStdString())});
        if (!rs.eof()) {
            MsgBox("This Category name is currently in use.  Please choose a unique name.", vbOKOnly);
            return;
        }
        Transaction tx(*oConn);
        // Rows are matched by category text, so all sounds of the category move together. Loop
        // categories are known by name alone: sounds imported under a renamed one start at weight
        // 500, not 0.
        for (const std::string& env : EnvironmentTables())
            oConn->execute("update " + store::EnvironmentTableName(env) + " set a = ? where a = ?",
                           {Value(name.toStdString()), Value(old)});
        tx.commit();
    } catch (const DbError& e) {
        ReportFailure("The category could not be renamed.", QString::fromStdString(e.what()));
        return;
    }
    Call(services.PopulateSounds);
    MsgBox("Update Successful", vbOKOnly);
    Call(services.LoadSoundTable);
}

}  // namespace ml::library
