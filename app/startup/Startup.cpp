#include "app/startup/Startup.h"
#include "state/Steps.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "controls/Twips.h"
#include "controls/ctlCustomSlider.h"
#include "app/frmMain.h"
#include "app/preferences/PreferencesPanel.h"
#include "images/CubeSettings.h"
#include "library/SoundCommands.h"
#include "shell/desktop/Browser.h"
#include "app/startup/frmLogo.h"
#include "state/FrameState.h"
#include "state/ProgramState.h"
#include "state/ProgramTimer.h"
#include "state/Registry.h"
#include "shell/desktop/LaunchAtLogon.h"
#include "shell/ui/MsgBox.h"
#include "engine/Engine.h"
#include "environments/EnvironmentBrowser.h"
#include "environments/Menus.h"
#include "environments/Scheduler.h"
#include "platform/database/Database.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"
#include "store/database.h"
#include "updates/CheckedFetch.h"
#include "version.h"

namespace ml {

namespace {

using platform::db::Recordset;
using platform::db::Value;

const QString kCrLf = QStringLiteral("\r\n");

std::function<void(frmMain&)>& EndProgramHook() {
    static std::function<void(frmMain&)> end;
    return end;
}

void EndProgram(frmMain& f) {
    if (EndProgramHook())
        EndProgramHook()(f);
    else
        f.ExitApp();
}

void Status(const QString& text) { Module1::SetSplashStatus(text); }
void Status(const char* text) { Module1::SetSplashStatus(QString::fromUtf8(text)); }

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

int ClampInt(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The file name of a stored path: the text after the last "\" (or "/"); the whole text without one.
QString FileNameOf(const QString& location) {
    const int cut = std::max(location.lastIndexOf(QLatin1Char('\\')), location.lastIndexOf(QLatin1Char('/')));
    return cut < 0 ? location : location.mid(cut + 1);
}

void SetCaption(frmMain& f, const std::string& text) {
    engine::Host().caption = text;
    f.setWindowTitle(QString::fromStdString(text));
}

// ---- Controls of the main window by their names ----------------------------------------------------
// The option boxes of the picture pages belong to the picture subsystem; the sequence sets them
// when they are there (their handlers store the value back) and sets the program-wide values in
// any case.

template <typename W>
W* Control(frmMain& f, const char* name) {
    return f.findChild<W*>(QString::fromLatin1(name));
}

void SetCheck(frmMain& f, const char* name, bool ticked) {
    if (auto* box = Control<QCheckBox>(f, name)) box->setChecked(ticked);
}

void SetOption(frmMain& f, const char* name, bool selected) {
    auto* option = Control<QRadioButton>(f, name);
    if (!option || option->isChecked() == selected) return;
    if (selected) {
        option->setChecked(true);
    } else {
        const bool exclusive = option->autoExclusive();
        option->setAutoExclusive(false);
        option->setChecked(false);
        option->setAutoExclusive(exclusive);
    }
}

void SetText(frmMain& f, const char* name, const QString& text) {
    if (auto* edit = Control<QLineEdit>(f, name)) edit->setText(text);
}

void SetSliderValue(frmMain& f, const char* name, std::int64_t v) {
    if (auto* slider = Control<ctlCustomSlider>(f, name)) slider->setValue(ClampInt(v));
}

void SetSliderRange(frmMain& f, const char* name, int min, int max) {
    if (auto* slider = Control<ctlCustomSlider>(f, name)) {
        slider->setMin(min);
        slider->setMax(max);
    }
}

// ---- Steps ---------------------------------------------------------------------------------------

// Writes CurrentVersion.txt into the program folder when it is not there.
void WriteVersionFile() {
    const QString path = platform::ProgramPath(QStringLiteral("CurrentVersion.txt"));
    if (QFileInfo::exists(path)) return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return;
    file.write(QByteArray::number(MEADOWLIGHT_VERSION_MAJOR) + '.' + QByteArray::number(MEADOWLIGHT_VERSION_MINOR) + '.' +
               QByteArray::number(MEADOWLIGHT_VERSION_PATCH) + '\n');
}

// A new downloader placed in the program folder is installed only when its signature
// verifies; one that fails is deleted by the installer and never run.
void InstallNewDownloader() {
    const updates::InstallResult r = updates::InstallDownloaderIfPresent(platform::ProgramFolder());
    DoEvents();
    if (r.outcome == updates::DownloaderInstall::Rejected)
        MsgBox(r.message.isEmpty() ? QStringLiteral("The new downloader failed its integrity check and was removed.")
                                   : r.message,
               vbOKOnly | vbExclamation, QStringLiteral("Meadowlight"));
}

// A close request of the splash stops a fetch of the start-up: true once the splash that was
// shown when the fetch began has been closed. The fetch keeps the splash painting meanwhile.
updates::StopRequest SplashClosed() {
    QPointer<frmLogo> splash = frmLogo::Instance();
    const bool shown = splash && splash->isVisible();
    return [splash, shown] { return shown && (splash.isNull() || !splash->isVisible()); };
}

// Empties the work folder tmp. True when at least one file was deleted and no deletion failed.
bool EmptyTmpFolder() {
    // What a fetch ended by a signal left in the folder of downloads goes too.
    updates::RemoveLeftoverDownloads();
    QDir tmp(platform::ProgramPath(QStringLiteral("tmp")));
    if (!tmp.exists()) return false;
    bool deleted = false;
    for (;;) {
        const QStringList files = tmp.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        if (files.isEmpty()) return deleted;
        if (!tmp.remove(files.first())) return false;
        deleted = true;
    }
}

// Fills the list of sound output devices.
void ListOutputDevices(frmMain& f) {
    auto attempt = [&] {
        engine::EnumerateDevices();
        QStringList names;
        if (DSEnum)
            for (int i = 1; i <= DSEnum->count(); ++i) names << QString::fromStdString(DSEnum->description(i));
        startup::Preferences(f).SetDeviceList(names);
        Status("Initializing GUI");
    };
    try {
        attempt();
    } catch (...) {
        Status("Waiting for DirectX Initiailization...");
        // A pause without events, then one more attempt; a second failure reaches the caller.
        QThread::msleep(1000);
        attempt();
    }
}

// The pairing of e rows and sound tables, taken once the connection is open. An environment whose
// table is missing, and a table that no environment names, are passed over by every step.
store::EnvironmentTableCheck gTables;

bool UsableEnvironment(const std::string& key) { return gTables.usable(TrimBlanks(key)); }

// Tells the user, once per start and in plain words, what the start passes over.
void CheckEnvironmentTables() {
    gTables = store::CheckEnvironmentTables(Conn());
    if (gTables.ok()) return;
    QStringList lines;
    for (const std::string& key : gTables.rowsWithoutTable) {
        std::string name;
        if (store::IsEnvironmentKey(key)) {
            Recordset rs = Conn().execute("select a from e where trim(b) = ?", {key});
            if (!rs.eof()) name = rs.field("a").toText("");
        }
        lines << (name.empty() ? QStringLiteral("- An environment without a name has lost its list of sounds; it is left out.")
                               : QStringLiteral("- The environment \"%1\" has lost its list of sounds; it is left out.")
                                     .arg(QString::fromStdString(name)));
    }
    if (!gTables.tablesWithoutRow.empty())
        lines << QStringLiteral("- %1 list(s) of sounds belong to no environment; they are left unused.")
                     .arg(gTables.tablesWithoutRow.size());
    const QString text = QStringLiteral("Parts of the database do not fit together (a change was cut short). "
                                        "Meadowlight starts with the rest:\n\n") +
                         lines.join(QLatin1Char('\n'));
    std::fprintf(stderr, "Meadowlight: %s\n", text.toLocal8Bit().constData());
    MsgBox(text, vbOKOnly | vbExclamation, QStringLiteral("Meadowlight"));
}

// Opens the player's connection to the database.
void OpenConnection() {
    sSoundExt = ".msf";
    Status("Opening Database connection.");
    // The new connection is opened first; assigning it releases (closes) the previous one.
    auto conn = platform::db::Connection::open(platform::ProgramPath(QStringLiteral("main.mdb")).toStdString(),
                                               platform::Config().databasePassword.toStdString());
    oConn = std::move(conn);
    CheckEnvironmentTables();
    Status("Loading Hourly Chime Settings...");
    Status("Loading Profiles");
}

// The first run on this machine: the picture paths point into the program folder's Images.
void RepairPicturePaths(frmMain& f) {
    Status("First Run. Updating paths to Images. ");
    const QString images = platform::ProgramFolder() + QStringLiteral("/Images/");
    {
        Recordset rs = Conn().execute("select * from imagedata");
        std::vector<std::pair<Value, std::string>> rows;
        for (; !rs.eof(); rs.moveNext())
            rows.emplace_back(rs.field("pid"), (images + FileNameOf(QString::fromStdString(rs.field("location").toText(""))))
                                                   .toStdString());
        for (const auto& [pid, location] : rows) {
            Conn().execute("update imagedata set location = ? where pid = ?;", {location, pid});
            DoEvents();
        }
    }
    SetCaption(f, "Rebuilding Image Data Links");
    std::vector<std::string> envKeys;
    {
        Recordset e = Conn().execute("select * from e");
        for (; !e.eof(); e.moveNext()) envKeys.push_back(TrimBlanks(e.field("b").toText("")));
    }
    struct SoundPicture {
        std::string pk;
        QString name;
    };
    std::vector<SoundPicture> pictures;
    {
        Recordset rs = Conn().execute("select * from imagedataSounds");
        for (; !rs.eof(); rs.moveNext())
            pictures.push_back({rs.field("pk").toText(""), FileNameOf(QString::fromStdString(rs.field("location").toText("")))});
    }
    int row = 0;
    for (const SoundPicture& p : pictures) {
        ++row;
        if (row >= 26) Status(QStringLiteral("Updating link to ") + p.name);
        const std::string location = (images + p.name).toStdString();
        Conn().execute("update imagedatasounds set location = ? where pk = ?;", {location, p.pk});
        DoEvents();
        for (const std::string& key : envKeys) {
            if (!UsableEnvironment(key)) continue;  // only a key with its table names one
            Conn().execute("update " + store::EnvironmentTableName(key) + " set imagelink = ? where pk = ?;",
                           {location, p.pk});
            DoEvents();
        }
    }
    Status("Image Links updated.");
    registry::Save(registry::kPicturePathsRebuilt, QStringLiteral("X"));
}

// The first reading of the settings row: the sounds still to download, and the repair of the
// picture paths on the first run.
void FirstReading(frmMain& f) {
    const store::MasterSettings m = store::ReadMasterSettings(Conn());
    if (m.autoupdate != 0) {
        const std::optional<std::string> catalogue = store::CatalogueTable(Conn());
        if (catalogue && UsableEnvironment(*catalogue)) {
            Recordset rs = Conn().execute("select count(*) as cnt from " + store::EnvironmentTableName(TrimBlanks(*catalogue)) +
                                          " where loaded <> 1");
            const std::int64_t cnt = rs.eof() ? 0 : rs.field("cnt").toInt(0);
            if (cnt > 0) {
                SetCaption(f, "There are " + std::to_string(cnt) + " more sounds available for download. ");
                bNewFilesPending = true;
                Status("Checking for Application Update...");
            }
        }
    }
    if (registry::Read(registry::kPicturePathsRebuilt).isEmpty() || bKeyHeld) RepairPicturePaths(f);
}

// The device list: the stored device, else the first entry.
void SelectStoredDevice(frmMain& f) {
    preferences::PreferencesPanel& prefs = startup::Preferences(f);
    QComboBox* list = prefs.Combo4;
    if (list->count() == 0) return;
    Recordset rs = Conn().execute("select defaultdriver from master");
    const Value stored = rs.eof() ? Value() : rs.field("defaultdriver");
    if (stored.isNull()) {
        prefs.SelectDeviceByCode(0);
        Conn().execute("update master set defaultdriver = ?;", {TrimBlanks(list->itemText(0).toStdString())});
        return;
    }
    const std::string wanted = TrimBlanks(stored.toText(""));
    for (int i = 0; i < list->count(); ++i) {
        if (TrimBlanks(list->itemText(i).toStdString()) == wanted) {
            prefs.SelectDeviceByCode(i);
            return;
        }
    }
    prefs.SelectDeviceByCode(0);
}

// The second reading of the settings row: the picture, slideshow and cube options into their
// controls and program-wide values.
void SecondReading(frmMain& f) {
    const store::MasterSettings m = store::ReadMasterSettings(Conn());
    SetCheck(f, "Check6", m.WatchCube);
    bWatchCube = m.WatchCube;
    SetCheck(f, "Check9", m.randomzoom);
    bRandomZoom = m.randomzoom;
    bStretchImage = m.stretchimage;
    SetCheck(f, "Check28", m.stretchimage);
    lSlideInterval = ClampInt(m.timerinterval);
    bShowImageWithSound = m.changeimageonsound;
    SetOption(f, "Option1", m.changeimageonsound);
    bChangeImageByTimer = m.usetimer;
    SetOption(f, "Option2", m.usetimer);
    bFullScreen = m.fullscreenmode;
    SetCheck(f, "Check24", bFullScreen);
    bShowSoundTitle = m.showlabel;
    SetCheck(f, "Check20", bShowSoundTitle);
    // "Show Image" shows the stored choice, so that a tick always means the slideshow may run.
    SetCheck(f, "Check27", m.useslideshow);
    bSlideshowRunning = m.usetimer;
    f.Frame19->SetPictureBackColor(static_cast<std::int32_t>(m.backgroundcolor));
    SetText(f, "Text2", QString::number(m.timerinterval));
    SelectStoredDevice(f);
    curTotalProcessed = m.totalprocessed;
    lSliderLineColor = static_cast<std::int32_t>(m.defaultLineColor);
    lFormColor = static_cast<std::int32_t>(m.defaultcolor);
    lPictureBackColor = static_cast<std::int32_t>(m.backgroundcolor);
    f.Frame19->SetPictureBackColor(lPictureBackColor);
    lLoopPlayingColor = static_cast<std::int32_t>(m.defaultIsPlaying);
    lNeverPlayColor = static_cast<std::int32_t>(m.defaultDoNotPlay);
    lCanPlayColor = static_cast<std::int32_t>(m.defaultCanPlay);
    lTextColor = static_cast<std::int32_t>(m.defaulttextcolor);
    f.Context().pictures().UpdatePicLib();
    f.Context().appearance().UpdateColor();
    SetCheck(f, "Check11", m.DoNotPlay);
}

// Clears the marks of the playing loops (h, i) in every environment table.
void ClearLoopColumns() {
    Status("Initializing Sound Metadata");
    std::vector<std::string> keys;
    {
        Recordset rs = Conn().execute("SELECT * from e");
        for (; !rs.eof(); rs.moveNext()) keys.push_back(TrimBlanks(rs.field("b").toText("")));
    }
    for (const std::string& key : keys)
        if (UsableEnvironment(key)) Conn().execute("update " + store::EnvironmentTableName(key) + " set h = 0, i = 0 ;");
}

// The current environment: the stored one, else the one with the largest key (compared as text).
store::EnvironmentRecord CurrentEnvironment(frmMain& f) {
    std::optional<store::EnvironmentRecord> env;
    if (UsableEnvironment(sCurrentEnvKey)) env = store::ReadEnvironment(Conn(), sCurrentEnvKey);
    if (!env) {
        // The largest key compared as text, passing over environments whose table is missing.
        Value maxb;
        for (Recordset rs = Conn().execute("select b from e order by b desc"); !rs.eof(); rs.moveNext())
            if (UsableEnvironment(rs.field("b").toText(""))) {
                maxb = rs.field("b");
                break;
            }
        if (maxb.isNull()) throw std::runtime_error("The database holds no environment that can be played.");
        Conn().execute("update master set defaultenvironment = ?", {maxb});
        sCurrentEnvKey = maxb.toText("");
        env = store::ReadEnvironment(Conn(), sCurrentEnvKey);
        if (!env) throw std::runtime_error("The environment " + sCurrentEnvKey + " could not be read.");
    }
    sCurrentEnvName = env->a;
    SetCaption(f, "Current Environment: " + sCurrentEnvName);
    sMainCaption = "Current Environment: " + sCurrentEnvName;
    return *env;
}

// The check of the sound files.
struct ValidationFile {
    bool present = false;  // a regular file that could be opened
    std::int64_t size = 0;
};

ValidationFile InspectSoundFile(const QString& path) {
    ValidationFile out;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) return out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return out;
    out.present = true;
    out.size = file.size();
    return out;
}

bool IsPageKey(const std::string& key) {
    static const char* const kPages[] = {"Edit Environment", "Preferences", "Networking", "Scenery",
                                         "Manage Images",    "Manage Environments", "Help"};
    for (const char* p : kPages)
        if (key == p) return true;
    return false;
}

bool gRunning = false;
std::function<void(const QString&)> gStatusObserver;

}  // namespace

// ---- Start-up checks -----------------------------------------------------------------------------

namespace Module1 {

void SetSplashStatus(const QString& text) {
    if (!bSplashVisible) return;
    try {
        frmLogo* splash = frmLogo::Instance();
        if (!splash || !splash->Label1) return;
        splash->Label1->setText(QString());
        splash->Label1->repaint();
        splash->Label1->setText(text);
        splash->Label1->repaint();
        if (gStatusObserver) gStatusObserver(text);
    } catch (...) {
    }
}

bool IsDirectory(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    return info.exists() && info.isDir();
}

void CheckDatabase() {
    Status("Checking Database dependencies.");
    const QString target = platform::ProgramPath(QStringLiteral("main.mdb"));
    if (QFileInfo(target).isFile()) {
        Status("Database intact.");
        return;
    }
    Status("Core Database file missing!");
    Status("Acquiring Database. This may take a moment or two.");
    const updates::FetchResult r = updates::FetchDatabase(target, SplashClosed());
    if (r.stopped) throw StartupFetchStopped(r.message.toStdString());
    if (!r.ok)
        throw StartupFetchError("Meadowlight could not download its database (main.mdb) from the update server: " +
                                r.message.toStdString());
    Status("Core Sound File Acquisition successful.");
    DoEvents();
}

}  // namespace Module1

namespace FileIO {

std::int32_t ValidateSoundFiles() {
    struct Env {
        std::string a, b;
    };
    std::vector<Env> envs;
    {
        Recordset rs = Conn().execute("select * from e");
        for (; !rs.eof(); rs.moveNext()) envs.push_back({rs.field("a").toText(""), TrimBlanks(rs.field("b").toText(""))});
    }
    // Only keys with their table name one; a row of e with another key has no table to check.
    const store::EnvironmentTableCheck tables = store::CheckEnvironmentTables(Conn());
    for (const Env& env : envs)
        if (tables.usable(env.b)) Conn().execute("update " + store::EnvironmentTableName(env.b) + " set loaded = 0;");

    const QString snd = platform::ProgramPath(QStringLiteral("snd")) + QLatin1Char('/');
    std::int32_t missing = 0;
    std::int32_t valid = 0;
    for (const Env& env : envs) {
        if (bSplashEscape) break;
        if (!tables.usable(env.b)) continue;
        const std::string table = store::EnvironmentTableName(env.b);
        struct Row {
            std::string pk, title;
            Value fileLen, isPrivate;
        };
        std::vector<Row> rows;
        {
            Recordset rs = Conn().execute("select * from " + table);
            for (; !rs.eof(); rs.moveNext())
                rows.push_back({rs.field("pk").toText(""), rs.field("b").toText(""), rs.field("FileLen"), rs.field("Private")});
        }
        missing = 0;
        valid = 0;
        Status(QStringLiteral("Validating ") + QString::fromStdString(env.a) + QLatin1Char(' ') +
               (rows.empty() ? QString() : QString::fromStdString(rows.front().title)));
        for (const Row& row : rows) {
            const std::string key = TrimBlanks(row.pk);
            // A key that is not safe as a file name names no file of snd/.
            const ValidationFile file =
                store::IsSafeSoundKey(key) ? InspectSoundFile(snd + QString::fromStdString(key) + QStringLiteral(".msf"))
                                           : ValidationFile{};
            if (file.present) {
                DoEvents();
                if (!row.fileLen.isNull() && row.fileLen.toInt(0) != file.size) {
                    // An incomplete download of a server sound goes; the user's own file stays.
                    if (row.isPrivate.toInt(0) == 0)
                        QFile::remove(snd + QString::fromStdString(key) + QStringLiteral(".msf"));
                    continue;
                }
                Conn().execute("update " + table + " set loaded = 1 where pk = ?;", {row.pk});
                ++valid;
            } else if (Upper(TrimBlanks(row.title)) != "BUFFER") {
                ++missing;
            }
        }
    }
    if (missing > 0) Status(QString::number(missing) + QStringLiteral(" Missing ") + QString::number(missing) +
                            QStringLiteral(" Sound Files!"));
    return valid;
}

}  // namespace FileIO

// ---- Texts ---------------------------------------------------------------------------------------

namespace startup {

QString NoSoundOutputMessage() {
    return QStringLiteral("Meadowlight could not open the sound output.  ") + kCrLf +
           QStringLiteral("Meadowlight will now close. Please check that a sound output device is connected and "
                          "switched on, then start Meadowlight again.");
}

QString FirstTimeDownloadPrompt() {
    return QStringLiteral("Meadowlight has detected no sound files are present.  While you don't need Vendomar Sounds "
                          "provided to create ") +
           kCrLf +
           QStringLiteral("new Environments, or import your own sounds, Meadowlight can download all the latest sounds "
                          "from ") +
           kCrLf +
           QStringLiteral("Vendomar Software to make sure Vendomar provided Environments play as they should.  Please "
                          "select ") +
           kCrLf + QStringLiteral("Updates from Menu Option and then Download All to experience Vendomar provided Environments.") +
           kCrLf + kCrLf + QStringLiteral("Start download process automatically once only right now ? ");
}

QString NewSoundsNotice(std::int64_t count) {
    return QStringLiteral("At least ") + QString::number(count) + QStringLiteral(" more sound") +
           (count == 1 ? QStringLiteral(" is ") : QStringLiteral("s are ")) +
           QStringLiteral("available for this Environment from Vendomar Server.  Choose Updates, then Sound and Image "
                          "Files, to download them.  ") +
           kCrLf + QStringLiteral("Please select Auto Update if you") + kCrLf +
           QStringLiteral("wish to recieve new sounds automatically. ");
}

QString MissingPlaceholderPrompt() {
    QString host = QUrl(platform::Config().updateServer).host();
    if (host.isEmpty()) host = platform::Config().updateServer;
    return QStringLiteral("Missing core files required for application launch.") + kCrLf +
           QStringLiteral("Meadowlight application needs to contact ") + host + QStringLiteral(" for download.");
}

QString SoundHelpAddress() {
    QUrl server(platform::Config().updateServer);
    QUrl root;
    root.setScheme(server.scheme().isEmpty() ? QStringLiteral("https") : server.scheme());
    root.setHost(server.host());
    if (server.port() > 0) root.setPort(server.port());
    root.setPath(QStringLiteral("/soundhelp.htm"));
    return root.toString();
}

preferences::PreferencesPanel& Preferences(frmMain& f) {
    auto* panel = f.framePreferences->findChild<preferences::PreferencesPanel*>();
    if (!panel) panel = new preferences::PreferencesPanel(f.framePreferences, engine::Host());
    if (!panel->onDeviceChanged) {
        // A change of the output device runs the whole sequence once on the new device.
        // The plays counted so far are stored first, so that the sequence's reading of the
        // settings row brings the count back as it stands and no play is lost from the total.
        panel->onDeviceChanged = [&f] {
            const std::int64_t counted = curTotalProcessed;
            Step([&] { Conn().execute("update master set TotalProcessed = ?;", {Value(counted)}); });
            InitForm(f);
            if (curTotalProcessed < counted) curTotalProcessed = counted;
        };
    }
    if (!panel->onFatalError) {
        // The panel has shown the failure's text; the program ends as a failed start-up does.
        panel->onFatalError = [&f](const QString&) { EndProgram(f); };
    }
    return *panel;
}

void SetEndProgram(std::function<void(frmMain&)> end) { EndProgramHook() = std::move(end); }

void SetStatusObserver(std::function<void(const QString&)> observer) { gStatusObserver = std::move(observer); }

}  // namespace startup

// ---- The sequence --------------------------------------------------------------------------------

startup::InitResult InitForm(frmMain& f) {
    using startup::InitResult;
    if (gRunning) return InitResult::AlreadyRunning;
    gRunning = true;
    // The time this program started: what a command of an earlier run left in snd/ is older.
    static const QDateTime started = QDateTime::currentDateTime();
    struct Done {
        ~Done() { gRunning = false; }
    } done;

    engine::EngineHost& host = engine::Host();
    preferences::PreferencesPanel& prefs = startup::Preferences(f);
    // Esc on the splash stops the sound-file check of this run only.
    bSplashEscape = false;

    // ---- Files, database and settings
    WriteVersionFile();
    f.hide();
    if (QAction* onTop = f.MenuItem(QStringLiteral("mnuFormOnTop"))) {
        onTop->setChecked(false);
        if (f.windowFlags() & Qt::WindowStaysOnTopHint) f.setWindowFlag(Qt::WindowStaysOnTopHint, false);
    }
    InstallNewDownloader();
    f.Frame19->move(0, ml::TwipsToPixels(f.ToolbarHeight() + 15));  // the picture page below the toolbar
    f.Frame19->show();
    bool tmpRoute = EmptyTmpFolder();
    for (;;) {
        lFadeDivisor = 5;  // the start values of the fades, the sound list and the channel rotation
        lSoundListIndex = 1;
        lNextChannel = 1;
        try {
            Module1::CheckDatabase();
            break;
        } catch (const StartupFetchStopped&) {
            // The user closed the splash while the database arrived: the program ends, quietly.
            EndProgram(f);
            return InitResult::ProgramEnded;
        } catch (const StartupFetchError&) {
            // After a clean emptying of tmp the fetch is tried once more.
            if (!tmpRoute) throw;
            tmpRoute = false;
        }
    }
    Status("Initializing workspace");
    ListOutputDevices(f);
    OpenConnection();
    bStartingUp = true;
    bMainFormLoading = true;
    SetSliderRange(f, "zoomrate", 0, 1000);
    FirstReading(f);
    SecondReading(f);
    ClearLoopColumns();
    // A sound command cut short by the death of an earlier run (import, clone, remove, the
    // recorder) left its hidden copy, or a file that no row names, in snd/: they go before anything
    // reads the folder. A failure leaves them for the next start.
    Step([] { library::SweepInterruptedSoundFiles(Conn(), started); });

    // ---- Content, channels and first page
    environments::RefreshMenuEnvironments(f.EnvironmentMenu);  // the toolbar menus and the browser
    environments::RefreshMenuCollections(f.CollectionMenu);
    f.Browser->SetupEnvironmentPreview();

    const store::MasterSettings third = store::ReadMasterSettings(Conn());  // the third reading of the settings row
    bDoNotAlertNewFiles = third.donotalertnewfiles;
    prefs.Check19->setChecked(third.donotalertnewfiles);
    {
        // "Launch program when computer starts" shows whether this user's autostart entry exists;
        // showing it arms or disarms nothing and stores nothing.
        const QSignalBlocker quiet(prefs.Check12);
        prefs.Check12->setChecked(mod_regapi::StartupStubExists());
    }
    sCurrentEnvKey = third.defaultEnvironment;
    if (third.checkintegrity) prefs.Check17->setChecked(true);
    Conn().execute("update master set checkintegrity = 0");

    const store::EnvironmentRecord env = CurrentEnvironment(f);

    bMainFormLoading = false;  // the in-memory sound table, read outside the load
    modX::LoadSoundTable();
    bMainFormLoading = true;
    f.Frame8->lSoundListIndex = 1;
    f.Frame8->PopulateSounds();

    // The fade-rate slider shows the environment's rate before the cube sensitivity's handler
    // stores that slider's value as the environment's fade rate.
    engine::UpdateFadeRateSlider();
    {
        // Null (an environment made by New or Clone of an older version) reads as the design value.
        const std::int64_t sensitivity = env.KeyboardSensitivityOrDefault();
        sngKeyboardSensitivity = 1.0f / static_cast<float>(sensitivity);
        SetSliderValue(f, "ctlCustomSlider1", sensitivity);
        SetSliderValue(f, "zoomrate", third.cuberate);
    }

    environments::StartCollections();
    // A collection that advances goes on advancing when the sequence runs again after a change
    // of the output device: the caption goes on naming it.
    if (bCollectionPlaying)
        environments::ShowCollectionCaption();
    else
        engine::RefreshEnvironmentCaption();
    f.setWindowTitle(QString::fromStdString(host.caption));

    if (third.autoupdate == 1) {  // the automatic check for new files
        Status("Initiatiing Auto Update Process");
        prefs.Check16->setChecked(true);
        Status("Checking for New Files");
        f.Context().updates().CheckForNewFiles();
    } else {
        Status("Skipping Auto Update");
        prefs.Check16->setChecked(false);
    }

    f.Context().pictures().UpdatePicPerSoundLib();

    std::int32_t validCount = 0;  // the optional check of the sound files
    if (prefs.Check17->isChecked()) {
        Status("Validating Sound Files integrity.");
        validCount = FileIO::ValidateSoundFiles();
        Status(QString::number(validCount) + QStringLiteral("Sound Files found. "));
    }

    std::int64_t pending = 0;  // the sounds of the environment still to download
    {
        Recordset rs = Conn().execute("select count(*) as cnt from " + store::EnvironmentTableName(TrimBlanks(sCurrentEnvKey)) +
                                      " where private = 0 and loaded = 0");
        pending = rs.eof() ? 0 : rs.field("cnt").toInt(0);
        Status(QString::number(validCount) + QStringLiteral(" Sound Files Found"));
    }

    if (!bDoNotAlertNewFiles && pending > 0) {
        MsgBox(startup::NewSoundsNotice(pending), vbOKOnly, QStringLiteral("Meadowlight"));
        bNewFilesPending = true;
    }

    Status("Setting Master Population Density");
    {
        const std::optional<store::EnvironmentRecord> row = store::ReadEnvironment(Conn(), sCurrentEnvKey);
        if (!row) throw std::runtime_error("The environment " + sCurrentEnvKey + " could not be read.");
        host.Check15.SetValue(row->FadeLoopedSounds ? 1 : 0);
        // A Null reads as activation reads it: no stored Null stops the start.
        host.Slider4.SetValue(ClampInt(row->PopulationDensityOrDefault()));
        host.txtMaximumChannels.SetText(std::to_string(row->MaxChannelsOrDefault()));
        host.VScroll2.SetValue(ClampInt(std::atoll(host.txtMaximumChannels.text.c_str())));
        prefs.Command20->setVisible(true);
        lChannelCount = ClampInt(std::atoll(host.txtMaximumChannels.text.c_str()));
        engine::ResizeFadeArrays(lChannelCount);
    }

    Status("Initializing Sound Buffers");  // the sound folder and the core folders
    DX8Sound::SetSoundFolder(platform::ProgramPath(QStringLiteral("snd")).toStdString());
    host.ProgressBar1.max = lChannelCount;
    bDirectSoundReady = false;
    for (const char* folder : {"snd", "Images", "help_files"}) {
        const QString path = platform::ProgramPath(QString::fromLatin1(folder));
        if (!Module1::IsDirectory(path)) {
            Status("Core Directory missing.  Creating new directory.");
            QDir().mkpath(path);
        }
    }

    const QString placeholder = platform::ProgramPath(QStringLiteral("snd/buffer.msf"));  // the placeholder sound every channel starts with
    if (!QFileInfo::exists(placeholder)) {
        if (MsgBox(startup::MissingPlaceholderPrompt(), vbOKCancel, QStringLiteral("Meadowlight")) == vbOK) {
            const updates::FetchResult r = updates::FetchPlaceholderSound(placeholder, SplashClosed());
            if (r.stopped) {
                EndProgram(f);
                return InitResult::ProgramEnded;
            }
            if (!r.ok) {
                // The fetch failed: the user is told so, not that the sound output is at fault.
                MsgBox(QStringLiteral("Meadowlight could not download the missing core file snd/buffer.msf from the "
                                      "update server.") +
                           kCrLf + r.message + kCrLf + QStringLiteral("Meadowlight will now close."),
                       vbOKOnly | vbCritical, QStringLiteral("Meadowlight"));
                EndProgram(f);
                return InitResult::ProgramEnded;
            }
        }
    }

    engine::SetupDX8Sound(lChannelCount, "buffer.msf");

    if (!bDirectSoundReady) {
        MsgBox(startup::NoSoundOutputMessage(), vbOKOnly | vbCritical, QString::fromLatin1(startup::kNoSoundOutputTitle));
        Step([] { OpenInBrowser(startup::SoundHelpAddress()); });
        EndProgram(f);
        return InitResult::ProgramEnded;
    }

    Status("Sound Buffer Initialization Complete");
    bSuppressSelectionPreview = true;
    f.Context().sounds().ShowSelectedSound();
    lNextChannel = lNextChannel + 1;
    if (lNextChannel > lChannelCount - 1) lNextChannel = 1;
    engine::Timer1().SetInterval(50);
    engine::Timer2().SetInterval(50);
    bSuppressSelectionPreview = false;
    bMainFormLoading = false;
    bStartingLoops = true;
    modX::LoadSoundTable();

    auto armFades = [&] {
        const int divisor = lFadeDivisor > 0 ? lFadeDivisor : 5;
        engine::Timer12().SetInterval(static_cast<int>(std::lround(static_cast<double>(host.HScrollBarFade.Value()) / divisor)));
        engine::Timer12().SetEnabled(true);
    };
    if (bNoLoadedSounds) {  // no sound to play: offer to download them
        if (MsgBox(startup::FirstTimeDownloadPrompt(), vbYesNo | vbQuestion, QString::fromLatin1(startup::kFirstTimeDownloadTitle)) ==
            vbYes)
            f.Context().updates().DownloadAllSounds();
        // No loop starts here; the fade engine runs all the same, for the loops a later choice starts.
        bStartingLoops = false;
        armFades();
    } else {
        bMainFormLoading = true;
        f.Context().sounds().PopulateSounds();
        f.hide();
        Status("Loading Environments");
        modX::ResetAllChannels();
        DoEvents();
        modX::StartLoopedSounds();
        engine::UpdateFadeRateSlider();
        bMainFormLoading = false;
        armFades();
    }

    const store::MasterSettings fourth = store::ReadMasterSettings(Conn());  // the fourth reading of the settings row

    bStartingUp = false;  // the start-up is over: the engine's timers run
    DoEvents();
    engine::StartTimers();
    engine::Timer8().SetEnabled(true);
    f.Timer7.SetEnabled(true);  // the take-over of fetched sound files runs from now on
    engine::ApplyMasterProbability();

    if (fourth.startwithslideshow) {  // the first page: the slideshow when it starts on launch
        SetCheck(f, "Check23", true);
        bStartWithSlideshow = true;
        f.TimerSeconds.SetEnabled(true);
        DoEvents();
        bSlideshowRunning = true;
        bStartingUp = true;
        lSlideCountdown = 0;
        // The setting holds a toolbar button's key; one that names no page opens the picture page.
        const std::string item = registry::Read(registry::kStartupItem).toStdString();
        f.ProcessMenuItem(IsPageKey(item) && item != "Help" ? item : std::string("Scenery"));
    } else {
        SetCheck(f, "Check23", false);
        bStartWithSlideshow = false;
        bStartingUp = true;
        f.TimerSeconds.SetEnabled(true);
        if (bNewFilesPending) {
            f.ProcessMenuItem("Networking");
            f.show();
        } else {
            f.ProcessMenuItem("Scenery");
        }
    }

    f.TimerSeconds.Fire();  // one tick of the one-second timer at once

    // The closing steps (the reference size, the first page, the picture): each step's failure is
    // passed over.
    Step([&] {
        bRecordLayoutReference = true;
        f.ResetFormSize();
    });
    bRecordLayoutReference = false;

    Step([&] {
        if (prefs.Check17->isChecked() && validCount == 0) {
            Step([&] { f.Context().appearance().UpdateColor(); });
            Step([&] { f.ProcessMenuItem("Networking"); });
            Step([&] { f.show(); });
        } else if (bStartWithSlideshow) {
            Step([&] { f.ResetFormSize(); });
            Step([&] { f.ProcessMenuItem("Scenery"); });
        } else if (!fourth.currenttoolbaritem.empty()) {
            Step([&] { f.repaint(); });
            // A stored key that names no page opens the picture page.
            const std::string key = IsPageKey(fourth.currenttoolbaritem) && fourth.currenttoolbaritem != "Help"
                                        ? fourth.currenttoolbaritem
                                        : std::string("Scenery");
            Step([&] { f.ProcessMenuItem(key); });
            Step([&] { f.show(); });
        } else {
            Step([&] { f.ProcessMenuItem("Scenery"); });
        }
    });

    bStartingUp = false;
    Step([] { DoEvents(); });
    // The window shows at the end whatever page opened, unless the full-screen picture covers it.
    Step([&] {
        if (!f.isVisible() && !bLargeFrameActive) f.show();
    });
    Step([&] { f.Context().pictures().ShowNextImage(1); });
    return InitResult::Completed;
}

}  // namespace ml
