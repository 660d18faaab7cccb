#include "environments/EnvironmentCommands.h"
#include "environments/EnvironmentSubsystem.h"

#include <QCoreApplication>
#include <QString>

#include <optional>

#include "state/ProgramState.h"
#include "shell/ui/MsgBox.h"
#include "engine/Engine.h"
#include "environments/Collections.h"
#include "platform/database/Database.h"
#include "store/database.h"
#include "store/schema.h"

namespace ml {
bool bResettingEnvironment = false;
}

namespace ml::environments {

using platform::db::Connection;
using platform::db::DbError;
using platform::db::ErrorsIgnored;
using platform::db::Transaction;
using platform::db::Value;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

void BuildEnvCombo() { Ctx().environments().RefreshMenuEnvironments(); }

void Caption(const std::string& text) { engine::Host().caption = text; }

// A table name for a statement: only a digit-string key, bracketed.
std::string Table(const std::string& key) {
    if (!store::IsEnvironmentKey(key)) throw DbError(platform::db::ErrorKind::Other, "not an environment key: " + key);
    return "[" + key + "]";
}

bool NameInUse(Connection& conn, const std::string& name) {
    return !conn.execute("select pk from [e] where [a] = ?", {Value(name)}).eof();
}

// The name the user typed, or nullopt when the answer is empty (also Cancel) or only blanks.
std::optional<std::string> AskName(const QString& prompt) {
    const std::string typed = InputBox(prompt).toStdString();
    if (Trim(typed).empty()) return std::nullopt;
    return typed;
}

void ReportFailure(const QString& what, const DbError& error) {
    MsgBox(what + QStringLiteral("\n\n") + QString::fromUtf8(error.what()), vbExclamation);
}

bool TableExists(Connection& conn, const std::string& key) {
    return !conn.execute("select name from sqlite_master where type = 'table' and name = ?", {Value(key)}).eof();
}

// The key of a new environment, or nullopt after telling the user why none can be made (a key of
// e that is empty, no number or above 32767). Nothing is changed then: a fallback key could name
// an environment that exists.
std::optional<std::string> KeyOfNewEnvironment(Connection& conn) {
    try {
        std::string key = store::NewEnvironmentKey(conn);
        if (store::IsEnvironmentKey(key)) return key;
    } catch (const DbError&) {
    }
    MsgBox(QStringLiteral("A new environment cannot be made: the key of the next environment cannot be worked out, "
                          "because an environment has a key that is empty, not a number or above 32767.  Nothing "
                          "was changed."),
           vbExclamation);
    return std::nullopt;
}

// Makes the e row and the empty sound table of a new environment, inside the caller's
// transaction; the caller fills the table.
void MakeEnvironment(Connection& conn, const std::string& key, const std::string& name, bool isNew) {
    // A table left over under the new key (no row of e names it, the key is above every key)
    // would stop the creation.
    if (conn.execute("select pk from [e] where trim([b]) = ?", {Value(key)}).eof() && TableExists(conn, key))
        conn.execute("DROP TABLE " + Table(key));
    // The cube view's keyboard sensitivity gets the slider's design value: the start-up divides by it.
    const Value sensitivity(store::EnvironmentRecord::kDesignKeyboardSensitivity);
    if (isNew) {
        conn.execute("insert into [e] (a, b, RandomRate, PopulationDensity, MaxChannels, mastervolume, "
                     "keyboardsensitivity) values (?, ?, 1000, 2500, 150, 50, ?)",
                     {Value(name), Value(key), sensitivity});
    } else {
        conn.execute("insert into [e] (a, b, RandomRate, PopulationDensity, MaxChannels, keyboardsensitivity) "
                     "values (?, ?, 1000, 2500, 150, ?)",
                     {Value(name), Value(key), sensitivity});
    }
    store::CreateEnvironmentTable(conn, key);
}

}  // namespace


// ---- New ------------------------------------------------------------------------------------

static std::string NewEnvironmentSteps() {
    const bool neverPlay = MsgBox(QStringLiteral("Set default for all sounds to Never Play? "), vbYesNo + vbQuestion) == vbYes;
    Connection& conn = Conn();
    if (!KeyOfNewEnvironment(conn)) return {};

    const auto name = AskName(QStringLiteral("Please enter a name for this new environment."));
    if (!name) return {};
    if (NameInUse(conn, *name)) {
        MsgBox(QStringLiteral("Environments must have a unique name.  Operation cancelled."));
        return {};
    }

    // One change: after a failure, or the program ending at any moment, the database holds either
    // no trace of the new environment or all of it.
    std::string key;
    try {
        Transaction tx(conn);
        // Taken again under the write lock: the other program may have added an environment while
        // the user typed.
        const std::optional<std::string> made = KeyOfNewEnvironment(conn);
        if (!made) return {};
        key = *made;
        // The catalogue is read before the new row exists, so that a new key that sorts first as
        // text does not make the new, empty table its own template.
        const std::optional<std::string> catalogue = store::CatalogueTable(conn);
        MakeEnvironment(conn, key, *name, true);
        const std::string t = Table(key);
        if (catalogue && store::IsEnvironmentKey(Trim(*catalogue)) && TableExists(conn, Trim(*catalogue)))
            conn.execute("INSERT INTO " + t + " SELECT * FROM " + Table(Trim(*catalogue)));
        conn.execute("update " + t + " set c=500, d=80, e=50, f=-1, g=-1, frequency=" +
                     std::to_string(kNewEnvironmentFrequency) +
                     ", h=-1, i=-1, applyrandomvolume = 0, applyrandomprobability=0, applyrandompan = 0, "
                     "applyrandomfrequency=0, [startdate]='', [enddate] ='', [starttime]='', [endtime]='', "
                     "[usetime]=0, [usedate]=0;");
        conn.execute("update " + t + " set c=0 where a = 'Sound Loops' or a = 'Brainwaves';");
        conn.execute("update e set applyallvolume=-1, applyallpan=-1, applyallprobability=-1, applyallfrequency=1, "
                     "mastervolume = 10000 where b= ?;",
                     {Value(key)});
        if (neverPlay) conn.execute("update " + t + " set G = 1 where (a <> 'Sound Loops' and a <> 'Brainwaves')");
        tx.commit();
    } catch (const DbError& e) {
        ReportFailure(QStringLiteral("The environment could not be created."), e);
        return {};
    }
    // Pending window events run once the change is whole, never while it holds the write lock.
    QCoreApplication::processEvents();

    BuildEnvCombo();
    Ctx().environments().SetupEnvironmentPreview();
    Ctx().environments().ShowBrowserAtEnd();
    return key;
}

// ---- Clone ----------------------------------------------------------------------------------

static std::string CloneEnvironmentSteps() {
    Connection& conn = Conn();
    if (!KeyOfNewEnvironment(conn)) return {};

    const auto name = AskName(QStringLiteral("Please enter a name for this new environment."));
    if (!name || NameInUse(conn, *name)) {
        MsgBox(QStringLiteral("Environments must have a unique name.  Operation cancelled."));
        return {};
    }
    const std::string source = Trim(sCurrentEnvKey);
    if (!store::IsEnvironmentKey(source) || !store::ReadEnvironment(conn, source) || !TableExists(conn, source)) {
        MsgBox(QStringLiteral("Please choose the environment to clone first."));
        return {};
    }

    std::string key;
    try {
        Transaction tx(conn);
        const std::optional<std::string> made = KeyOfNewEnvironment(conn);
        if (!made) return {};
        key = *made;
        MakeEnvironment(conn, key, *name, false);
        conn.execute("INSERT INTO " + Table(key) + " SELECT * FROM " + Table(source));
        tx.commit();
    } catch (const DbError& e) {
        ReportFailure(QStringLiteral("The environment could not be cloned."), e);
        return {};
    }
    QCoreApplication::processEvents();
    BuildEnvCombo();
    return key;
}

// ---- Rename ---------------------------------------------------------------------------------

static void RenameEnvironmentSteps() {
    Connection& conn = Conn();
    const std::string key = sCurrentEnvKey;
    std::string oldName;
    {
        ErrorsIgnored ignore(conn);
        auto rs = conn.execute("select * from e where b = ?", {Value(key)});
        if (!rs.eof()) oldName = rs.field("a").toText("");
    }

    const auto name = AskName(QStringLiteral("Please enter a new name for current selected Environment ") + Q(oldName));
    if (!name) return;
    if (!store::IsEnvironmentKey(key)) return;

    try {
        if (NameInUse(conn, *name)) {
            MsgBox(QStringLiteral("This environment name already exists.   Please choose another name or select Merge "
                                  "Environment to merge these two."));
            return;
        }
        // The name and the pictures that follow it change together.
        Transaction tx(conn);
        conn.execute("update e set a = ? where b = ?", {Value(*name), Value(key)});
        if (conn.changes() == 0) return;  // the environment is gone
        conn.execute("update imagedata set environment = ? where environment = ?", {Value(*name), Value(oldName)});
        tx.commit();
    } catch (const DbError& e) {
        ReportFailure(QStringLiteral("The environment could not be renamed."), e);
        return;
    }
    sCurrentEnvName = *name;

    BuildEnvCombo();
    engine::LoadEnvironment();
    engine::RefreshEnvironmentCaption();
    Ctx().pictures().UpdatePicLib();
    Caption("Finished Loading New Environment " + Trim(*name));
}

// ---- Reset ----------------------------------------------------------------------------------

static void ResetEnvironmentSteps() {
    if (MsgBox(QStringLiteral("Are you sure you wish to reset all sound parameters to default values for this "
                              "Environment ? "),
               vbYesNo + vbQuestion) != vbYes) {
        MsgBox(QStringLiteral("Reset operation cancelled."));
        return;
    }
    modX::ResetAllChannels();

    Connection& conn = Conn();
    const std::string key = sCurrentEnvKey;
    if (!store::IsEnvironmentKey(key)) {
        MsgBox(QStringLiteral("No environment is selected.  Reset operation cancelled."));
        return;
    }
    try {
        // The sound rows and the environment's settings are reset together.
        Transaction tx(conn);
        const std::string t = Table(key);
        conn.execute("update " + t +
                     " set c=500, d=70, e=50, f=-1, g=-1, h=-1, i=-1, applyrandomvolume = 0, applyrandomprobability=0, "
                     "applyrandompan = 0, applyrandomfrequency=0, [startdate]='', [enddate] ='', [starttime]='', "
                     "[endtime]='', frequency = samplingrate;");
        conn.execute("update " + t + " set c=0 where [a] = 'Sound Loops' or [a] = 'Brainwaves';");
        conn.execute("update e set randomrate=1000, maxchannels=150,  applyallvolume=-1, applyallpan=-1, "
                     "applyallprobability=-1, applyallfrequency=-1, populationdensity=5000 where b= ?;",
                     {Value(key)});
        tx.commit();
    } catch (const DbError& e) {
        ReportFailure(QStringLiteral("The environment could not be reset."), e);
        return;
    }
    modX::LoadSoundTable();

    bResettingEnvironment = true;
    if (engine::Host().PopulateSounds) engine::Host().PopulateSounds();
    bResettingEnvironment = false;
    MsgBox(QStringLiteral("Environment parameters successfully reset to defaulit values."));
}

// ---- Remove ---------------------------------------------------------------------------------

static void RemoveEnvironmentSteps() {
    if (MsgBox(QStringLiteral("Are you sure you want to remove this environment ? "), vbYesNo + vbQuestion) != vbYes) return;
    modX::ResetAllChannels();

    Connection& conn = Conn();
    const std::string key = Trim(sCurrentEnvKey);
    if (!store::IsEnvironmentKey(key)) return;

    std::optional<store::EnvironmentRecord> env;
    {
        ErrorsIgnored ignore(conn);
        env = store::ReadEnvironment(conn, key);
    }
    if (!env) return;

    std::optional<std::string> holder;
    try {
        holder = CollectionHoldingEnvironment(conn, env->pk);
    } catch (const DbError& e) {
        ReportFailure(QStringLiteral("The environment could not be removed."), e);
        return;
    }
    if (holder) {
        MsgBox(QStringLiteral("This Environment belongs to collection ") + Q(*holder) +
               QStringLiteral(".  Please remove it from this collection first before deleting it."));
        return;
    }

    try {
        // The row, its pictures' assignments, its description and its table go together.
        Transaction tx(conn);
        conn.execute("DELETE * FROM [e] where [b] = ?;", {Value(key)});
        // Pictures belong to an environment by name: another environment of the same name keeps them.
        const std::string name = Trim(env->a);
        if (!NameInUse(conn, name)) conn.execute("DELETE * FROM [imagedata] where [environment] = ?", {Value(name)});
        conn.execute("DELETE * FROM [ed] where [eid] = ?;", {Value(env->pk)});
        // Entries of collections that are gone hold the environment for no collection: they go with it.
        conn.execute("DELETE FROM [cd] where [epk] = ? and [colid] not in (select [colid] from [c])", {Value(env->pk)});
        if (TableExists(conn, key)) conn.execute("DROP TABLE " + Table(key) + ";");
        tx.commit();
    } catch (const DbError& e) {
        ReportFailure(QStringLiteral("The environment could not be removed."), e);
        return;
    }

    BuildEnvCombo();
    Caption("No Environment Selected.");
    MsgBox(QStringLiteral("Environment ") + Q(env->a) + QStringLiteral(" successfully deleted."));
    modX::ResetAllChannels();
    Ctx().environments().SetupEnvironmentPreview();
    sCurrentEnvKey.clear();
    Caption("No Environment Selected.");
}

// A failure that reaches a command's end (no database open, for example) is reported, never
// passed on to the menu that ran it.
template <typename F>
static auto Guarded(F steps, const QString& what) -> decltype(steps()) {
    try {
        return steps();
    } catch (const DbError& e) {
        ReportFailure(what, e);
        return decltype(steps())();
    }
}

std::string NewEnvironment() { return Guarded(NewEnvironmentSteps, QStringLiteral("The environment could not be created.")); }
std::string CloneEnvironment() {
    return Guarded(CloneEnvironmentSteps, QStringLiteral("The environment could not be cloned."));
}
void RenameEnvironment() { Guarded(RenameEnvironmentSteps, QStringLiteral("The environment could not be renamed.")); }
void ResetEnvironment() { Guarded(ResetEnvironmentSteps, QStringLiteral("The environment could not be reset.")); }
void RemoveEnvironment() { Guarded(RemoveEnvironmentSteps, QStringLiteral("The environment could not be removed.")); }

void MergeEnvironment() { MsgBox(QStringLiteral("Yet To Be Implemented")); }

}  // namespace ml::environments
