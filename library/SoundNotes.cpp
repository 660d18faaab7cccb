/*
 * Writes the note, location and coordinates of the selected sound to the database as their boxes
 * change. Each save first asks Storing(), then takes its target from the program-wide state: the
 * open connection, the current sound key and, for the texts, the current environment. Texts go
 * through StoreText into the environment tables, while coordinates go into geodata, which is
 * looked up by sound key alone. Database errors end in a message box and do not reach the caller.
 */
#include "library/SoundNotes.h"

#include <QLocale>
#include <QPlainTextEdit>

#include <cmath>

#include "engine/EngineState.h"
#include "platform/database/Database.h"
#include "shell/ui/MsgBox.h"
#include "state/ProgramState.h"
#include "store/database.h"

namespace ml {

// Widens note and location changes to every environment; the coordinates ignore it.
bool bApplyTextToAll = false;

namespace library {

using platform::db::DbError;
using platform::db::Value;

namespace {

constexpr int kTextLength = 255;

// The tables a text change goes to: every environment's with "Apply to all", else the current one.
std::vector<std::string> TargetTables()
{
    // Keys that fail IsEnvironmentKey are left out, because a table name made from the key becomes
    // part of the SQL text. The list can be empty, and then StoreText updates nothing.
    std::vector<std::string> tables;
    if (bApplyTextToAll) {
        for (const store::EnvironmentRecord& env : store::ReadEnvironments(*oConn))
            if (store::IsEnvironmentKey(env.b)) tables.push_back(env.b);
    } else if (store::IsEnvironmentKey(sCurrentEnvKey)) {
        tables.push_back(sCurrentEnvKey);
    }
    return tables;
}

bool Storing()
{
    // While the panel loads a sound, its boxes are filled by the program: nothing is stored.
    return oConn && !bLoadingSelectedSound && !sCurrentSoundKey.empty();
}

// The column name is joined into the statement unbound, so callers must pass a fixed literal; the
// text and the key are bound as values.
void StoreText(const char* column, const QString& text)
{
    try {
        platform::db::Transaction tx(*oConn);
        for (const std::string& t : TargetTables())
            oConn->execute("update " + store::EnvironmentTableName(t) + " set " + column + " = ? where pk = ?",
                           {Value(text.toStdString()), Value(sCurrentSoundKey)});
        // Reached only when every table took its update, as a DbError on the way skips the commit.
        tx.commit();
    } catch (const DbError& e) {
        MsgBox(QString("The text could not be stored:\n\n") + e.what(), vbOKOnly + vbExclamation);
    }
}

// Cuts a box's text to 255 characters with the message; true when it had to.
bool Truncated(QPlainTextEdit& box, const QString& message)
{
    const QString text = box.toPlainText();
    if (text.size() <= kTextLength) return false;
    MsgBox(message, vbOKOnly);
    box.setPlainText(text.left(kTextLength));  // the nested change stores the cut text
    return true;
}

}  // namespace

// Reads the number by the user's locale, so with a decimal comma "47,5" gives 47.5. Blank,
// unreadable or infinite input gives nothing, and the callers then leave the stored value alone.
std::optional<double> CoordinateValue(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    const double v = QLocale().toDouble(t, &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

void SaveSoundNote(QPlainTextEdit& text4)
{
    if (!Storing()) return;
    if (Truncated(text4, "Sound File Note was truncated at 255 Characters. Notes must be 255 Characters or less."))
        return;
    QString text = text4.toPlainText();
    // For a single environment the note is trimmed, and a blank one is stored as one space; with
    // "Apply to all" it is stored exactly as typed.
    if (!bApplyTextToAll) {
        text = text.trimmed();
        if (text.isEmpty()) text = " ";
    }
    StoreText("note", text);
}

void SaveSoundLocation(QPlainTextEdit& text5)
{
    if (!Storing()) return;
    if (Truncated(text5, "Sound File Location Data was truncated at 255 Characters. Location Data must be 255 "
                         "Characters or less."))
        return;
    StoreText("location", text5.toPlainText());
}

void SaveSoundLatitude(const QString& lat)
{
    if (!Storing()) return;
    const std::optional<double> v = CoordinateValue(lat);
    if (!v) return;
    try {
        auto rs = oConn->execute("select * from geodata where pk  = ?", {Value(sCurrentSoundKey)});
        if (rs.eof())
            oConn->execute("insert into geodata (pk, lat) values (?, ?)", {Value(sCurrentSoundKey), Value(*v)});
        else
            oConn->execute("update geodata set lat = ? where pk = ?", {Value(*v), Value(sCurrentSoundKey)});
    } catch (const DbError& e) {
        MsgBox(QString("The latitude could not be stored:\n\n") + e.what(), vbOKOnly + vbExclamation);
    }
}

void SaveSoundLongitude(const QString& lon, const QString& lat)
{
    if (!Storing()) return;
    const std::optional<double> v = CoordinateValue(lon);
    if (!v) return;
    try {
        auto rs = oConn->execute("select * from geodata where pk  = ?", {Value(sCurrentSoundKey)});
        if (rs.eof()) {
            // A new row needs both coordinates: longitude 8.5 with latitude 47 inserts the pair,
            // but with an empty latitude nothing is written.
            if (const std::optional<double> l = CoordinateValue(lat))
                oConn->execute("insert into geodata (pk, lat, lon) values (?, ?, ?)",
                               {Value(sCurrentSoundKey), Value(*l), Value(*v)});
        } else {
            oConn->execute("update geodata set lon = ? where pk = ?", {Value(*v), Value(sCurrentSoundKey)});
        }
    } catch (const DbError& e) {
        MsgBox(QString("The longitude could not be stored:\n\n") + e.what(), vbOKOnly + vbExclamation);
    }
}

}  // namespace library
}  // namespace ml
