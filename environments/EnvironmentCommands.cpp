#include "environments/EnvironmentCommands.h"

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
using platform::db::Value;

namespace {

EnvironmentCommandHooks& HooksStorage() {
    static EnvironmentCommandHooks hooks;
    return hooks;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

void Run(const std::function<void()>& hook) {
    if (hook) hook();
}

void BuildEnvCombo() {
    if (CommandHooks().BuildEnvCombo) {
        CommandHooks().BuildEnvCombo();
    } else if (engine::Host().RefreshMenuEnvironments) {
        engine::Host().RefreshMenuEnvironments();
    }
}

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

// Undoes a half-made environment: its row and its table (a digit-string key only).
void Discard(Connection& conn, const std::string& key) {
    ErrorsIgnored ignore(conn);
    conn.execute("DELETE * FROM [e] where [b] = ?", {Value(key)});
    if (store::IsEnvironmentKey(key)) conn.execute("DROP TABLE [" + key + "]");
}

void ReportFailure(const QString& what, const DbError& error) {
    MsgBox(what + QStringLiteral("\n\n") + QString::fromUtf8(error.what()), vbExclamation);
}

// Makes the e row and the empty sound table of a new environment; the caller fills the table.
// Throws DbError (nothing is left behind).
void MakeEnvironment(Connection& conn, const std::string& key, const std::string& name, bool isNew) {
    // A table left over under the new key (no row of e names it, the key is above every key)
    // would stop the creation.
    {
        ErrorsIgnored ignore(conn);
        if (conn.execute("select pk from [e] where [b] = ?", {Value(key)}).eof()) conn.execute("DROP TABLE " + Table(key));
    }
    if (isNew) {
        conn.execute("insert into [e] (a, b, RandomRate, PopulationDensity, MaxChannels, mastervolume) "
                     "values (?, ?, 1000, 2500, 150, 50)",
                     {Value(name), Value(key)});
    } else {
        conn.execute("insert into [e] (a, b, RandomRate, PopulationDensity, MaxChannels) values (?, ?, 1000, 2500, 150)",
                     {Value(name), Value(key)});
    }
    try {
        store::CreateEnvironmentTable(conn, key);
    } catch (const DbError&) {
        Discard(conn, key);
        throw;
    }
}

}  // namespace

EnvironmentCommandHooks& CommandHooks() { return HooksStorage(); }
void ResetEnvironmentCommandHooks() { HooksStorage() = EnvironmentCommandHooks{}; }

// ---- New ------------------------------------------------------------------------------------

static std::string NewEnvironmentSteps() {
    const bool neverPlay = MsgBox(QStringLiteral("Set default for all sounds to Never Play? "), vbYesNo + vbQuestion) == vbYes;
    Connection& conn = Conn();

    std::string key;
    std::optional<std::string> catalogue;
    {
        ErrorsIgnored ignore(conn);
        key = store::NewEnvironmentKey(conn);
        // The catalogue is read before the new row exists, so that a new key that sorts first as
        // text does not make the new, empty table its own template.
        catalogue = store::CatalogueTable(conn);
    }
    if (!store::IsEnvironmentKey(key)) return {};

    const auto name = AskName(QStringLiteral("Please enter a name for this new environment."));
    if (!name) return {};
    if (NameInUse(conn, *name)) {
        MsgBox(QStringLiteral("Environments must have a unique name.  Operation cancelled."));
        return {};
    }

    try {
        MakeEnvironment(conn, key, *name, true);
    } catch (const DbError& e) {
        ReportFailure(QStringLiteral("The environment could not be created."), e);
        return {};
    }
    try {
        const std::string t = Table(key);
        if (catalogue && store::IsEnvironmentKey(*catalogue)) {
            conn.execute("INSERT INTO " + t + " SELECT * FROM " + Table(*catalogue));
        }
        QCoreApplication::processEvents();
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
    } catch (const DbError& e) {
        Discard(conn, key);
        ReportFailure(QStringLiteral("The environment could not be created."), e);
        BuildEnvCombo();
        return {};
    }

    BuildEnvCombo();
    Run(CommandHooks().SetupEnvironmentPreview);
    Run(CommandHooks().ShowBrowserAtEnd);
    return key;
}

// ---- Clone ----------------------------------------------------------------------------------

static std::string CloneEnvironmentSteps() {
    Connection& conn = Conn();
    std::string key;
    {
        ErrorsIgnored ignore(conn);
        key = store::NewEnvironmentKey(conn);
    }
    if (!store::IsEnvironmentKey(key)) return {};

    const auto name = AskName(QStringLiteral("Please enter a name for this new environment."));
    if (!name || NameInUse(conn, *name)) {
        MsgBox(QStringLiteral("Environments must have a unique name.  Operation cancelled."));
        return {};
    }
    const std::string source = sCurrentEnvKey;
    if (!store::IsEnvironmentKey(source) || !store::ReadEnvironment(conn, source)) {
        MsgBox(QStringLiteral("Please choose the environment to clone first."));
        return {};
    }

    try {
        MakeEnvironment(conn, key, *name, false);
    } catch (const DbError& e) {
        ReportFailure(QStringLiteral("The environment could not be cloned."), e);
        return {};
    }
    try {
        conn.execute("INSERT INTO " + Table(key) + " SELECT * FROM " + Table(source));
    } catch (const DbError& e) {
        Discard(conn, key);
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
        conn.execute("update e set a = ? where b = ?", {Value(*name), Value(key)});
        if (conn.changes() == 0) return;  // the environment is gone
    } catch (const DbError& e) {
        ReportFailure(QStringLiteral("The environment could not be renamed."), e);
        return;
    }
    sCurrentEnvName = *name;
    {
        ErrorsIgnored ignore(conn);
        conn.execute("update imagedata set environment = ? where environment = ?", {Value(*name), Value(oldName)});
    }

    BuildEnvCombo();
    engine::LoadEnvironment();
    engine::RefreshEnvironmentCaption();
    Run(CommandHooks().UpdatePicLib);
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
        const std::string t = Table(key);
        conn.execute("update " + t +
                     " set c=500, d=70, e=50, f=-1, g=-1, h=-1, i=-1, applyrandomvolume = 0, applyrandomprobability=0, "
                     "applyrandompan = 0, applyrandomfrequency=0, [startdate]='', [enddate] ='', [starttime]='', "
                     "[endtime]='', frequency = samplingrate;");
        conn.execute("update " + t + " set c=0 where [a] = 'Sound Loops' or [a] = 'Brainwaves';");
        modX::LoadSoundTable();
        conn.execute("update e set randomrate=1000, maxchannels=150,  applyallvolume=-1, applyallpan=-1, "
                     "applyallprobability=-1, applyallfrequency=-1, populationdensity=5000 where b= ?;",
                     {Value(key)});
    } catch (const DbError& e) {
        ReportFailure(QStringLiteral("The environment could not be reset."), e);
        return;
    }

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
        conn.execute("DELETE * FROM [e] where [b] = ?;", {Value(key)});
    } catch (const DbError& e) {
        ReportFailure(QStringLiteral("The environment could not be removed."), e);
        return;
    }
    {
        ErrorsIgnored ignore(conn);
        // Pictures belong to an environment by name: another environment of the same name keeps them.
        const std::string name = Trim(env->a);
        if (!NameInUse(conn, name)) conn.execute("DELETE * FROM [imagedata] where [environment] = ?", {Value(name)});
        conn.execute("DELETE * FROM [ed] where [eid] = ?;", {Value(env->pk)});
        conn.execute("DROP TABLE " + Table(key) + ";");
    }

    BuildEnvCombo();
    Caption("No Environment Selected.");
    MsgBox(QStringLiteral("Environment ") + Q(env->a) + QStringLiteral(" successfully deleted."));
    modX::ResetAllChannels();
    Run(CommandHooks().SetupEnvironmentPreview);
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
