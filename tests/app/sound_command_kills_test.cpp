// The sound commands that make or remove sound files (Clone, Import, Remove), each killed
// (SIGKILL) at a random moment while it runs in a process of its own, on a program folder of its
// own: after the next start, snd/ holds no hidden copy, no file of this program that no row names,
// every row that named a file still has it, the files the user put there by hand under other
// names stay, and the player starts.
//
// The command runs in this test program run a second time (the same test, told by the
// environment which command to run and where). Most runs are followed by the start's sweep of
// snd/ as the start-up runs it; one run of each command is followed by the real player's start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/own_namespace.h"
#include "app/startup_fixture.h"
#include "content/ContentBuilder.h"
#include "library/SoundCommands.h"
#include "library/frmImport.h"
#include "platform/settings/ProgramConfig.h"
#include "platform/settings/ProgramFolder.h"
#include "platform/settings/UserSettings.h"
#include "shell/ui/MsgBox.h"
#include "state/ProgramState.h"
#include "state/Registry.h"
#include "store/database.h"

extern char** environ;

namespace {

constexpr const char* kChildCommand = "MEADOWLIGHT_KILL_CHILD_COMMAND";
constexpr const char* kChildSound = "MEADOWLIGHT_KILL_CHILD_SOUND";
constexpr const char* kChildSource = "MEADOWLIGHT_KILL_CHILD_SOURCE";
const char* const kCommands[] = {"clone", "import", "remove"};
constexpr int kRunsPerCommand = 40;
constexpr int kParallel = 6;

// A 16-bit stereo WAVE of `seconds` (large enough that copying it takes a while).
void WriteLongWave(const QString& path, int seconds) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<short> block(2 * 44100);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<short>((i * 131) % 12000);
    for (int s = 0; s < seconds; ++s) sf_write_short(f, block.data(), static_cast<sf_count_t>(block.size()));
    sf_close(f);
}

std::unique_ptr<platform::db::Connection> Open(const QString& folder) {
    return platform::db::Connection::open((folder + "/main.mdb").toStdString(),
                                          platform::LoadProgramConfig(folder).databasePassword.toStdString());
}

// Every (table, key) row of the environment tables.
std::set<std::pair<std::string, std::string>> Rows(platform::db::Connection& conn) {
    std::set<std::pair<std::string, std::string>> rows;
    for (const store::EnvironmentRecord& env : store::ReadEnvironments(conn))
        for (const store::SoundRecord& s : store::ReadSounds(conn, env.b)) rows.insert({env.b, s.pk});
    return rows;
}

std::set<std::string> Keys(const std::set<std::pair<std::string, std::string>>& rows) {
    std::set<std::string> keys;
    for (const auto& r : rows) keys.insert(r.second);
    return keys;
}

QStringList SndEntries(const QString& folder) {
    return QDir(folder + "/snd").entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The child: one command on the program folder named by MEADOWLIGHT_HOME, its questions answered
// as a user answers them. "ready" on standard output tells the parent that the command starts.
void RunChild(const QString& command) {
    platform::ReloadConfig();
    const QString folder = platform::ProgramFolder();
    ml::oConn = Open(folder);
    ml::sCurrentEnvKey = "1";
    const std::string key = qEnvironmentVariable(kChildSound).toStdString();
    const auto sound = store::ReadSound(*ml::oConn, "1", key);
    ASSERT_TRUE(sound.has_value());
    ml::sCurrentSoundKey = sound->pk;
    ml::sCurrentSoundName = sound->b;
    ml::sCurrentCategory = sound->a;
    ml::library::SoundCommandServices services;
    ml::ui::ScriptedAnswers answers;
    QObject context;
    std::printf("ready\n");
    std::fflush(stdout);
    if (command == "clone") {
        answers.type("Second Take");
        ml::library::CloneSound(services);
    } else if (command == "remove") {
        answers.answer(ml::vbYes);  // remove the reference
        answers.answer(ml::vbOK);   // "... successfully removed."
        answers.answer(ml::vbYes);  // the file too
        ml::library::RemoveSound(services);
    } else {
        QTimer::singleShot(0, &context, [] {
            auto* d = qobject_cast<ml::frmImport*>(QApplication::activeModalWidget());
            if (!d) return;
            QTest::keyClicks(d->findChild<QLineEdit*>("Text1"), "Long Surf");
            QTest::mouseClick(d->findChild<QPushButton*>("Command1"), Qt::LeftButton);
        });
        ml::library::ImportFiles({qEnvironmentVariable(kChildSource)}, services);
    }
    std::printf("done\n");
    std::fflush(stdout);
    ml::oConn.reset();
}

struct KillRun {
    QString command;
    QString folder;
    int delayUs = 0;
    bool killed = false;
    bool leftSomething = false;  // hidden files in snd/ before the next start
};

// Starts the child on run.folder, waits for "ready", lets it run delayUs, then kills it.
// Returns the time from "ready" to its end when it was not killed (microseconds), else -1.
// The command line of the child: this program, this test.
struct ChildProgram {
    std::string binary;
    std::string filter;
};

ChildProgram ThisTest() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return {QCoreApplication::applicationFilePath().toStdString(),
            std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()};
}

long long RunAndKill(const ChildProgram& child, KillRun& run, const std::string& sound, const std::string& source) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    envs.push_back(std::string(kChildCommand) + "=" + run.command.toStdString());
    envs.push_back(std::string(kChildSound) + "=" + sound);
    envs.push_back(std::string(kChildSource) + "=" + source);
    envs.push_back("MEADOWLIGHT_HOME=" + run.folder.toStdString());
    envs.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string& binary = child.binary;
    std::string filter = child.filter;
    std::vector<char*> argv = {const_cast<char*>(binary.c_str()), filter.data(), nullptr};

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return -1;
    }
    std::string seen;
    char buf[4096];
    while (seen.find("ready\n") == std::string::npos) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    const auto ready = std::chrono::steady_clock::now();
    long long took = -1;
    if (run.delayUs >= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(run.delayUs));
        run.killed = ::kill(pid, SIGKILL) == 0;
    }
    // Drain what the child still writes, so that it never waits on a full pipe.
    while (::read(out[0], buf, sizeof buf) > 0) {
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        run.killed = true;
    } else {
        run.killed = false;
        took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - ready).count();
    }
    return took;
}

// A program folder of its own, sharing the template's sound files (hard links: the commands
// never write into a file, they replace or remove it).
void MakeRunFolder(const QString& from, const QString& to, bool whole) {
    QDir().mkpath(to + "/snd");
    for (const QString& f : SndEntries(from))
        ASSERT_EQ(::link(QFile::encodeName(from + "/snd/" + f).constData(), QFile::encodeName(to + "/snd/" + f).constData()), 0);
    ASSERT_TRUE(QFile::copy(from + "/main.mdb", to + "/main.mdb"));
    ASSERT_TRUE(QFile::copy(from + "/Meadowlight.conf", to + "/Meadowlight.conf"));
    if (!whole) return;
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        const QString name = entry.fileName();
        if (name == "snd" || name == "main.mdb" || name == "Meadowlight.conf") continue;
        if (entry.isDir()) {
            QDir().mkpath(to + "/" + name);
            for (const QString& f : QDir(entry.absoluteFilePath()).entryList(QDir::Files))
                ASSERT_TRUE(QFile::copy(entry.absoluteFilePath() + "/" + f, to + "/" + name + "/" + f));
        } else {
            ASSERT_TRUE(QFile::copy(entry.absoluteFilePath(), to + "/" + name));
        }
    }
}

}  // namespace

TEST(SoundCommandKills, NothingIsLeftAfterADeathAtAnyMomentAndThePlayerStarts) {
    if (!qEnvironmentVariableIsEmpty(kChildCommand)) {
        RunChild(qEnvironmentVariable(kChildCommand));
        return;
    }
    const QString player = QStringLiteral(MEADOWLIGHT_PROGRAM_DIR) + "/Meadowlight";
    ASSERT_TRUE(QFileInfo(player).isExecutable()) << "the player is not built: " << player.toStdString();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.path() + "/template";
    content::BuildOptions options;
    options.full = false;
    ASSERT_NO_THROW(content::BuildProgramFolder(base.toStdString(), options));
    startup_test::SetConfKey(base, "UpdateServer", "http://127.0.0.1:" + QString::number(startup_test::ClosedPort()));

    // The sounds the commands act on: the clone's source gets a long file, so that the copy
    // takes a while; the import's source is a long file outside the folder.
    std::string cloneKey, removeKey;
    std::set<std::pair<std::string, std::string>> templateRows;
    {
        auto conn = Open(base);
        for (const store::SoundRecord& s : store::ReadSounds(*conn, "1")) {
            if (!QFileInfo::exists(base + "/snd/" + QString::fromStdString(s.pk) + ".msf")) continue;
            if (cloneKey.empty()) cloneKey = s.pk;
            else if (removeKey.empty()) removeKey = s.pk;
        }
        ASSERT_FALSE(cloneKey.empty());
        ASSERT_FALSE(removeKey.empty());
        const QString cloneFile = base + "/snd/" + QString::fromStdString(cloneKey) + ".msf";
        QFile::remove(cloneFile);
        WriteLongWave(cloneFile, 60);
        for (const store::EnvironmentRecord& env : store::ReadEnvironments(*conn))
            conn->execute("update " + store::EnvironmentTableName(env.b) + " set FileLen = ? where pk = ?",
                          {platform::db::Value(static_cast<std::int64_t>(QFileInfo(cloneFile).size())),
                           platform::db::Value(cloneKey)});
        templateRows = Rows(*conn);
    }
    // Files the user put into snd/ by hand, under names of their own, that no row names.
    for (const char* own : {"my own recording.msf", "Field take 2.msf", "notes.txt"}) {
        QFile f(base + "/snd/" + own);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's own file");
    }
    const QString source = dir.path() + "/Long Surf.wav";
    WriteLongWave(source, 60);

    const QStringList templateFiles = SndEntries(base);
    const std::set<std::string> templateKeys = Keys(templateRows);
    // The files of the template that no row names (the placeholder, the user's own files).
    QSet<QString> unnamedBefore;
    for (const QString& f : templateFiles)
        if (!f.endsWith(".msf") || !templateKeys.count(QFileInfo(f).completeBaseName().toStdString())) unnamedBefore << f;
    // The rows of the template whose file is missing (server sounds not downloaded).
    std::set<std::string> keysWithoutFile;
    for (const std::string& k : templateKeys)
        if (!templateFiles.contains(QString::fromStdString(k) + ".msf")) keysWithoutFile.insert(k);

    auto soundOf = [&](const QString& command) { return command == "remove" ? removeKey : cloneKey; };

    // How long each command takes when nothing stops it, from "ready" to its end.
    const ChildProgram child = ThisTest();
    std::map<QString, long long> duration;
    for (const char* c : kCommands) {
        KillRun calibrate{c, dir.path() + "/calibrate-" + c, -1};
        MakeRunFolder(base, calibrate.folder, false);
        const long long took = RunAndKill(child, calibrate, soundOf(c), source.toStdString());
        ASSERT_GT(took, 0) << c;
        duration[c] = took;
    }

    // The runs: each command's kill moments spread over its whole duration (one moment drawn in
    // each of kRunsPerCommand equal slices), a few past its end.
    std::mt19937 rng(20241227u);
    std::vector<KillRun> runs;
    for (const char* c : kCommands) {
        for (int i = 0; i < kRunsPerCommand; ++i) {
            const double slice = duration[c] * 1.1 / kRunsPerCommand;
            const int delay = static_cast<int>(slice * (i + std::uniform_real_distribution<double>(0, 1)(rng)));
            runs.push_back({c, dir.path() + "/run-" + c + "-" + QString::number(i), delay});
        }
    }
    for (KillRun& r : runs) MakeRunFolder(base, r.folder, false);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kParallel; ++w)
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < runs.size(); i = next++)
                RunAndKill(child, runs[i], soundOf(runs[i].command), source.toStdString());
        });
    for (std::thread& t : workers) t.join();

    // The run of each command that the player's own start follows: the first that left hidden
    // files, else the first killed one.
    std::map<QString, std::size_t> playerRun;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        KillRun& r = runs[i];
        for (const QString& f : SndEntries(r.folder))
            if (f.startsWith('.')) r.leftSomething = true;
        if (r.leftSomething && !playerRun.count(r.command)) playerRun[r.command] = i;
    }
    for (std::size_t i = 0; i < runs.size(); ++i)
        if (runs[i].killed && !playerRun.count(runs[i].command)) playerRun[runs[i].command] = i;

    // The next start.
    int killed = 0, left = 0, swept = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        KillRun& r = runs[i];
        killed += r.killed;
        left += r.leftSomething;
        bool byPlayer = false;
        for (const auto& [command, index] : playerRun) byPlayer |= index == i;
        if (byPlayer) continue;
        platform::SetProgramFolderForTesting(r.folder);
        auto conn = Open(r.folder);
        const ml::library::SweepResult result =
            ml::library::SweepInterruptedSoundFiles(*conn, QDateTime::currentDateTime().addSecs(1));
        swept += result.hiddenCopies + result.soundFiles;
        platform::SetProgramFolderForTesting({});
    }
    for (const auto& [command, index] : playerRun) {
        SCOPED_TRACE("the player's start after " + command.toStdString());
        KillRun& r = runs[index];
        const QString folder = dir.path() + "/player-" + command;
        MakeRunFolder(base, folder, true);
        // The killed run's snd/ and database, in a whole program folder.
        for (const QString& f : SndEntries(folder)) QFile::remove(folder + "/snd/" + f);
        for (const QString& f : SndEntries(r.folder))
            ASSERT_EQ(::link(QFile::encodeName(r.folder + "/snd/" + f).constData(),
                             QFile::encodeName(folder + "/snd/" + f).constData()),
                      0);
        for (const char* db : {"/main.mdb", "/main.mdb-wal", "/main.mdb-shm"}) {
            QFile::remove(folder + db);
            if (QFileInfo::exists(r.folder + db)) {
                ASSERT_TRUE(QFile::copy(r.folder + db, folder + db));
            }
        }
        r.folder = folder;
        const QString xdg = folder + "/xdg";
        platform::SetUserSettingsFileForTesting(xdg + "/Meadowlight/settings.ini");
        ml::registry::Save(ml::registry::kSamplerCount, "100000");
        ml::registry::Save(ml::registry::kTipsAtStart, "False");
        platform::SetUserSettingsFileForTesting(QString());

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MEADOWLIGHT_HOME", folder);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SDL_AUDIODRIVER", "dummy");
        env.insert("XDG_CONFIG_HOME", xdg);
        env.insert("XDG_RUNTIME_DIR", folder);
        env.remove(kChildCommand);
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        QThread::msleep(1100);  // what the run left is older than the player's start
        app_test::StartInOwnPidNamespace(program, player, {});
        ASSERT_TRUE(program.waitForStarted(10000));
        // It starts and plays.
        EXPECT_FALSE(program.waitForFinished(4000)) << program.readAll().toStdString();
        ASSERT_EQ(program.state(), QProcess::Running);
        const std::vector<qint64> players = app_test::ProcessesOfFolder(folder, "Meadowlight");
        ASSERT_EQ(players.size(), 1u);
        ::kill(static_cast<pid_t>(players.front()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(15000));
        EXPECT_EQ(program.exitCode(), 0);
    }

    // What every folder holds after its next start.
    for (const KillRun& r : runs) {
        SCOPED_TRACE((r.command + " killed after " + QString::number(r.delayUs) + " us in " + r.folder).toStdString());
        auto conn = Open(r.folder);
        const auto rows = Rows(*conn);
        const std::set<std::string> keys = Keys(rows);
        const QStringList files = SndEntries(r.folder);
        for (const QString& f : files) {
            EXPECT_FALSE(f.startsWith('.')) << "left in snd/: " << f.toStdString();
            if (f.startsWith('.')) continue;
            // A file no row names is one the folder held unnamed before the command.
            const bool named = f.endsWith(".msf") && keys.count(QFileInfo(f).completeBaseName().toStdString());
            EXPECT_TRUE(named || unnamedBefore.contains(f)) << "no row names " << f.toStdString();
        }
        // The user's own files stay; every row whose sound had its file still has it.
        for (const QString& own : unnamedBefore) EXPECT_TRUE(files.contains(own)) << own.toStdString();
        for (const std::string& k : keys)
            if (!keysWithoutFile.count(k)) {
                EXPECT_TRUE(files.contains(QString::fromStdString(k) + ".msf")) << "no file for the row of " << k;
            }
        // A command stands whole in every table or in none: a new sound is in every table, a
        // sound of the template in the tables it was in, or in none.
        for (const std::string& k : keys) {
            std::set<std::string> now, before;
            for (const auto& [table, key] : rows)
                if (key == k) now.insert(table);
            for (const auto& [table, key] : templateRows)
                if (key == k) before.insert(table);
            if (before.empty()) {
                for (const store::EnvironmentRecord& env : store::ReadEnvironments(*conn))
                    EXPECT_TRUE(now.count(env.b)) << env.b << " lacks " << k;
            } else {
                EXPECT_EQ(now, before) << k;
            }
        }
    }
    std::printf("[ kills    ] %d of %zu runs killed, %d left hidden files, the sweep removed %d files\n", killed,
                runs.size(), left, swept);
    EXPECT_GE(killed, static_cast<int>(runs.size()) / 2);
}
