// Lays out a complete program folder: database, sounds, pictures and texts.
#include "content/ContentBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/Pictures.h"
#include "content/WorldMap.h"
#include "content/Synth.h"
#include "content/Texts.h"
#include "platform/database/Database.h"
#include "platform/settings/ProgramConfig.h"
#include "store/schema.h"
#include "version.h"

namespace content {
namespace {

using platform::db::Connection;
using platform::db::Value;

// Colour values are 0x00BBGGRR.
constexpr std::int64_t rgb(int r, int g, int b) {
    // No channel is clamped, so each must lie in 0..255 or it spills into the next one. rgb(226,
    // 236, 222) gives 222 << 16 | 236 << 8 | 226 = 0x00DEECE2, with blue in the high byte.
    return static_cast<std::int64_t>(b) << 16 | static_cast<std::int64_t>(g) << 8 | static_cast<std::int64_t>(r);
}

// This environment's parameters for one sound; sounds an environment does not name get the
// defaults (one-shots never chosen, loops off).
struct Mix {
    // Carries two meanings into column c: loopOn sets 1 to switch a loop on, shot sets the rarity
    // of a one-shot.
    int c = 0;
    int d = 80;
    int e = 50;
    int frequency = 0;
    bool randomVolume = false, randomProbability = false, randomPan = false, randomFrequency = false;
    // Empty rather than null, because fillDatabase reads the first character to see whether a time
    // is set.
    const char* startTime = "";
    const char* endTime = "";
};

// File names share the one Images folder, so they must be unique across all environments.
// serverOwned becomes "S" in the owner column, and null otherwise.
struct PictureSpec {
    const char* file;
    pictures::Scene scene;
    const char* comment;
    bool serverOwned;
};

// The mix is keyed by the sound's pk. A key that matches no sound raises no error: the entry is
// simply never looked up, and the intended sound keeps the defaults of Mix.
struct EnvironmentSpec {
    const char* name;
    bool inSmallSet;
    int populationDensity;
    int maxChannels;
    int randomRate;
    int randomPanRate;
    int fadeRate;
    const char* description;
    // The first entry is the one a small folder gets, both as a file and as a row, so the order
    // matters.
    std::vector<PictureSpec> pictures;
    std::map<std::string, Mix> mix;
};

Mix loopOn(int volume, int pan = 50) {
    Mix m;
    m.c = 1;
    m.d = volume;
    m.e = pan;
    return m;
}

// A rarity of 0 would have the same effect as leaving the sound out of the mix; the tables below
// use values from 150 upwards.
Mix shot(int rarity, int volume, int pan = 50) {
    Mix m;
    m.c = rarity;
    m.d = volume;
    m.e = pan;
    return m;
}

// Works on its own copy and returns it, so it can wrap shot, loopOn or during. It sets all three
// flags, so with nested calls the outer one decides.
Mix drifting(Mix m, bool volume, bool pan, bool probability = false) {
    m.randomVolume = volume;
    m.randomPan = pan;
    m.randomProbability = probability;
    return m;
}

// Keeps the pointers without copying the text, so pass string literals. Both ends must be
// non-empty for fillDatabase to set UseTime.
Mix during(Mix m, const char* from, const char* to) {
    m.startTime = from;
    m.endTime = to;
    return m;
}

// The order is part of the data: the position among the chosen environments gives the pk and the
// name of the sound table. The two small-set environments stand first, so they are 1 and 2 in both
// kinds of folder, and the settings row's default environment "1" is Spring Meadow. The
// collections find environments by name, so a renamed one must be renamed there too.
const std::vector<EnvironmentSpec>& Environments() {
    using pictures::Scene;
    // Built on the first call and kept until the program ends, which lets callers hold pointers to
    // the elements.
    static const std::vector<EnvironmentSpec> envs = {
        {"Spring Meadow", true, 6000, 32, 3000, 9, 1000,
         "Open grassland on a spring morning: songbirds in the hedges, a soft wind, crickets in the grass.",
         {{"meadow1.jpg", Scene::Meadow, "Meadow in the morning sun", true},
          {"meadow2.jpg", Scene::MeadowEvening, "The meadow at sunset", false}},
         {{"1025", loopOn(88)},
          {"1001", drifting(shot(150, 86, 45), true, false)},
          {"1002", shot(300, 78, 60)},
          {"1003", shot(250, 80, 42)},
          {"1005", during(shot(500, 76, 56), "05:00", "12:00")},
          {"1009", shot(600, 70, 52)},
          {"1011", during(shot(800, 66, 60), "11:00", "19:00")},
          {"1012", drifting(shot(500, 70), false, true)},
          {"1014", shot(400, 72, 47)},
          {"1019", shot(900, 64, 55)}}},
        {"Forest Night", true, 5000, 32, 3000, 12, 1000,
         "A warm night in an old forest by a pond: crickets, frogs, an owl and the nightjar at dusk.",
         {{"forestnight1.jpg", Scene::ForestNight, "Pines under the moon", true},
          {"forestnight2.jpg", Scene::NightPond, "The pond at night", false}},
         {{"1027", loopOn(87)},
          {"1015", shot(300, 84, 44)},
          {"1016", shot(250, 76, 56)},
          {"1017", drifting(shot(200, 72, 50), false, true)},
          {"1018", during(shot(400, 76, 58), "18:00", "23:59")},
          {"1010", shot(350, 70, 46)},
          {"1009", shot(300, 70, 54)},
          {"1007", shot(700, 62, 50)},
          {"1014", shot(600, 64)},
          {"1013", shot(1000, 60)}}},
        {"Ocean Shore", false, 7000, 32, 4000, 6, 1000,
         "A sandy beach with waves rolling in, gulls overhead and a village bell far off.",
         {{"shore1.jpg", Scene::Shore, "Surf on a bright day", true},
          {"shore2.jpg", Scene::ShoreDusk, "The shore at dusk", false}},
         {{"1024", loopOn(92)},
          {"1025", loopOn(66)},
          {"1006", drifting(shot(200, 80, 40), false, true)},
          {"1008", shot(700, 70, 55)},
          {"1012", shot(400, 68)},
          {"1019", shot(850, 60, 60)},
          {"1021", shot(950, 62, 45)}}},
        {"Rainy Afternoon", false, 6500, 32, 3000, 9, 1000,
         "Steady rain on the garden, thunder far away and a wind chime on the porch.",
         {{"rain1.jpg", Scene::Rain, "Rain over the hills", true},
          {"rain2.jpg", Scene::RainWindow, "Drops on the window", false}},
         {{"1023", loopOn(88)},
          {"1013", shot(700, 78)},
          {"1007", shot(350, 70, 48)},
          {"1005", shot(650, 64, 55)},
          {"1019", shot(700, 60, 58)},
          {"1012", drifting(shot(500, 66), true, true)},
          {"1014", shot(600, 62)}}},
        {"Mountain Temple", false, 7500, 32, 5000, 12, 1000,
         "A temple high in the mountains: a stream below, bells and bowls, a thrush in the trees.",
         {{"temple1.jpg", Scene::Temple, "The temple at dawn", true},
          {"temple2.jpg", Scene::TempleMist, "Mist in the valley", false}},
         {{"1028", loopOn(80)},
          {"1026", loopOn(86)},
          {"1020", shot(500, 80)},
          {"1022", shot(450, 74, 46)},
          {"1019", shot(300, 64, 58)},
          {"1004", drifting(shot(350, 72, 54), true, false, true)},
          {"1012", shot(600, 60)},
          {"1021", shot(900, 58)}}},
        {"Deep Relaxation", false, 9000, 24, 6000, 15, 1000,
         "Theta binaural tones under a soft drone and a brook. Best with headphones.",
         {{"relax1.jpg", Scene::Relaxation, "Soft light", false},
          {"relax2.jpg", Scene::RelaxationDeep, "Deep blue", false}},
         {{"1030", loopOn(85)},
          {"1028", loopOn(75)},
          {"1026", loopOn(77)},
          {"1022", shot(600, 66)},
          {"1020", shot(900, 60)},
          {"1007", shot(650, 56)}}},
        {"Study Focus", false, 12000, 24, 6000, 15, 1000,
         "Beta binaural tones over gentle rain, for concentration.",
         {{"focus1.jpg", Scene::RelaxationDeep, "Calm", false}},
         {{"1032", loopOn(83)},
          {"1023", loopOn(87)},
          {"1019", shot(950, 56)}}},
    };
    return envs;
}

// Pictures of single sounds: the sound's key and its picture.
struct SoundPicture {
    const char* pk;
    const char* file;
    pictures::Scene scene;
    bool serverOwned;
};

// An entry counts only when its sound was built. fillDatabase and BuildProgramFolder both make
// that check, and they must agree, or a row would point to a picture that was not painted.
const std::vector<SoundPicture>& SoundPictures() {
    using pictures::Scene;
    static const std::vector<SoundPicture> pics = {
        {"1001", "robin.jpg", Scene::Robin, true},
        {"1015", "owl.jpg", Scene::Owl, true},
        {"1020", "bell.jpg", Scene::Bell, false},
        {"1024", "wave.jpg", Scene::Wave, false},
    };
    return pics;
}

struct GeoSpec {
    const char* pk;
    double lat, lon;
};

// Latitude comes first, then longitude, with west negative as in -122.0308. Rows whose sound was
// not built are left out of geodata.
const std::vector<GeoSpec>& GeoRows() {
    static const std::vector<GeoSpec> rows = {
        {"1001", 51.7520, -1.2577}, {"1015", 47.5596, 7.5886}, {"1024", 36.9741, -122.0308},
        {"1020", 35.0116, 135.7681}, {"1027", 44.4280, -110.5885},
    };
    return rows;
}

// Always throws, so callers need no return after it.
void fail(const std::string& what) { throw std::runtime_error("Building the program folder failed: " + what); }

// mkpath also creates missing parents and succeeds when the folder already exists, so building
// over an existing folder works.
void makeDir(const QString& path) {
    if (!QDir().mkpath(path)) fail("cannot create the folder " + path.toStdString());
}

void writeFile(const QString& path, const std::string& bytes) {
    QFile f(path);
    // Opened without the Text flag, so the bytes reach the disk unchanged, with no newline
    // translation. A short write counts as a failure just like a failed open.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        fail("cannot write " + path.toStdString());
}

void saveImage(const QImage& img, const QString& path, const char* format) {
    // The 88 is the JPEG quality; BMP and PNG keep every pixel whatever its value.
    if (!img.save(path, format, 88)) fail("cannot write the picture " + path.toStdString());
}

// Changes the separators only on Windows. The result goes into the database as a picture's
// location, and it is absolute because the folder was made absolute first.
std::string nativePath(const QString& path) { return QDir::toNativeSeparators(path).toStdString(); }

// Runs a batch of statements in one transaction when the connection allows it (much faster than
// one commit per row); otherwise row by row.
class Batch {
public:
    explicit Batch(Connection& c) : c_(c) {
        // A refused BEGIN is not an error here: open_ stays false, commit and the destructor then
        // do nothing, and each statement stands by itself.
        try {
            c_.execute("BEGIN TRANSACTION");
            open_ = true;
        } catch (const platform::db::DbError&) {
            open_ = false;
        }
    }
    void commit() {
        // If COMMIT throws, open_ is still true, so the destructor tries a rollback.
        if (open_) c_.execute("COMMIT");
        open_ = false;
    }
    // Reached with open_ set when an exception leaves fillDatabase before the commit. A second
    // exception thrown during that unwinding would end the program, so a failing ROLLBACK is
    // swallowed.
    ~Batch() {
        if (!open_) return;
        try {
            c_.execute("ROLLBACK");
        } catch (...) {
        }
    }

private:
    // Only a reference, so the connection must outlive the batch.
    Connection& c_;
    bool open_ = false;
};

// spec points into the synth library, which must outlive this list. fileLen is the size in bytes
// of the written file, stored later as FileLen.
struct BuiltSound {
    const synth::SoundSpec* spec;
    std::int64_t fileLen;
};

// Expects the lists already reduced to what this folder contains, since the index in envs becomes
// the pk. The steps depend on each other: the picture links are collected before the sound rows
// that use them, and the collections refer to the environments' numbers.
void fillDatabase(Connection& db, const QString& folder, const std::vector<BuiltSound>& sounds,
                  const std::vector<const EnvironmentSpec*>& envs, bool full) {
    // The fixed tables are created before the transaction begins; the environment tables further
    // down are created inside it.
    store::CreateFixedTables(db);
    Batch batch(db);
    const QString images = folder + QStringLiteral("/Images/");

    // The settings row.
    db.execute(
        "insert into master (autoupdate, checkintegrity, donotalertnewfiles, defaultdriver, DoNotPlay, LaunchOnStart, "
        "stretchimage, WatchCube, randomzoom, showlabel, startwithslideshow, fullscreenmode, useslideshow, "
        "changeimageonsound, usetimer, timerinterval, cuberate, cubelaunchcount, backgroundcolor, defaultcolor, "
        "defaultLineColor, defaultIsPlaying, defaultDoNotPlay, defaultCanPlay, defaulttextcolor, defaultmenucolor, "
        "defaultEnvironment, currentcollection, currentcollectionorderplace, currenttoolbaritem, totalprocessed, "
        "alarmwake, alarmsleep, usealarm, alarmenvironment, WavHashSecondary) values "
        "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {0, 0, 0, Value(), 0, 0,
         1, 0, 0, 1, 0, 0, 1,
         0, 1, 30, 500, 0, rgb(0, 0, 0), rgb(226, 236, 222),
         rgb(96, 112, 96), rgb(0, 128, 0), rgb(150, 150, 150), rgb(0, 0, 160), rgb(0, 0, 0), rgb(226, 236, 222),
         "1", 47, 0, "Scenery", 0,
         "07:00", "22:30", 0, Value(), Value()});

    // Environments: e rows with pk from 1 (pk 1 is the sampler's fallback, b "1" the default).
    for (std::size_t i = 0; i < envs.size(); ++i) {
        const EnvironmentSpec& env = *envs[i];
        // Numbers start at 1 because envPk uses 0 for "not in this folder". The same number as
        // text goes into column b and names the environment's sound table.
        const std::int64_t pk = static_cast<std::int64_t>(i) + 1;
        db.execute(
            "insert into e (pk, a, b, RandomRate, PopulationDensity, MaxChannels, mastervolume, applyallVolume, "
            "applyallPan, applyallProbability, applyallFrequency, RandomPanRate, FadeRate, FadeLoopedSounds, "
            "keyboardsensitivity, cubex, cubey, cubez, cuberotation, cuberate, cubespeed, cubepitch, pitch) "
            "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            // The frequency's "Apply to All" ships unticked: a first "Apply" changes the one sound.
            {pk, env.name, std::to_string(pk), env.randomRate, env.populationDensity, env.maxChannels, 10000, -1, -1, -1,
             0, env.randomPanRate, env.fadeRate, 1, 1000, 0.0, 0.0, -4.0, 0.004, 500, 0.01, 0.002, 0.002});
        db.execute("insert into ed (eid, edesc) values (?, ?)", {pk, env.description});
        // Must choose the same pictures as the painting loop in BuildProgramFolder: all of them in
        // a full folder, the first one in a small folder.
        for (std::size_t p = 0; p < env.pictures.size() && (full || p == 0); ++p) {
            const PictureSpec& pic = env.pictures[p];
            db.execute("insert into imagedata (location, environment, comments, url, owner) values (?, ?, ?, ?, ?)",
                       {nativePath(images + pic.file), env.name, pic.comment, Value(),
                        pic.serverOwned ? Value("S") : Value()});
        }
    }

    // Pictures of single sounds.
    std::map<std::string, std::string> imageLinks;
    for (const SoundPicture& sp : SoundPictures()) {
        // Converting one side to std::string makes this a comparison of text; comparing two char
        // pointers would compare addresses.
        const auto it = std::find_if(sounds.begin(), sounds.end(), [&](const BuiltSound& b) { return sp.pk == std::string(b.spec->pk); });
        if (it == sounds.end()) continue;
        const std::string location = nativePath(images + sp.file);
        // Remembered so that the sound's row in every environment table carries the same location
        // in ImageLink.
        imageLinks[sp.pk] = location;
        db.execute("insert into imagedatasounds (pk, location, sound, comments, url, owner) values (?, ?, ?, ?, ?, ?)",
                   {sp.pk, location, it->spec->title, Value(), Value(), sp.serverOwned ? Value("S") : Value()});
    }

    // One sound table per environment, one row per sound in each.
    for (std::size_t i = 0; i < envs.size(); ++i) {
        // Has to give the same text as column b of the e row written above, which is how an
        // environment leads to its table.
        const std::string b = std::to_string(i + 1);
        store::CreateEnvironmentTable(db, b);
        // The table name is a bare number, which SQL accepts as an identifier only when quoted,
        // hence the brackets. Columns and values are matched by position, so a new column needs a
        // name, a placeholder and a value at the same place.
        const std::string insert =
            "insert into [" + b +
            "] (pk, a, b, c, d, e, f, g, h, i, Frequency, ApplyRandomVolume, ApplyRandomProbability, ApplyRandomPan, "
            "ApplyRandomFrequency, ApplyEffects, StartDate, EndDate, StartTime, endtime, Loaded, Private, FileLen, "
            "[Interval], IntervalType, UseInterval, UseTime, UseDate, SamplingRate, SoundID, URL, ImageLink, Note, "
            "Location) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?)";
        // Starts again for each environment. As the sounds come in the same order every time, a
        // sound has the same SoundID in all tables, beginning at 1.
        int soundId = 0;
        for (const BuiltSound& s : sounds) {
            const auto found = envs[i]->mix.find(s.spec->pk);
            // A sound the mix does not name still gets a row, with c 0, d 80 and e 50.
            const Mix m = found != envs[i]->mix.end() ? found->second : Mix{};
            // In Spring Meadow, "1005" runs from 05:00 to 12:00 and gets UseTime 1; "1001" has two
            // empty times and gets 0.
            const bool timed = *m.startTime && *m.endTime;
            const auto link = imageLinks.find(s.spec->pk);
            db.execute(insert,
                       {s.spec->pk, s.spec->category, s.spec->title, m.c, m.d, m.e, 0, 0, 0, 0,
                        m.frequency, m.randomVolume ? 1 : 0, m.randomProbability ? 1 : 0, m.randomPan ? 1 : 0,
                        m.randomFrequency ? 1 : 0, 0, "", "", m.startTime, m.endTime, 1, 0, s.fileLen,
                        0, 0, 0, timed ? 1 : 0, 0, synth::kSampleRate, ++soundId, Value(),
                        link != imageLinks.end() ? Value(link->second) : Value(), s.spec->note,
                        Value("Meadowlight sound studio")});
        }
    }

    // Collections: the protected placeholder, the sampler and one collection of the user's kind.
    const auto envPk = [&](const char* name) -> std::int64_t {
        // Ocean Shore gives 3 in a full folder and 0 in a small one, where only Spring Meadow and
        // Forest Night exist.
        for (std::size_t i = 0; i < envs.size(); ++i)
            if (std::string(envs[i]->name) == name) return static_cast<std::int64_t>(i) + 1;
        return 0;
    };
    // The number 47 is also the currentcollection of the settings row, so the two must change
    // together.
    db.execute("insert into c (colid, colname, colnotes) values (?, ?, ?)", {47, "*No Collection", Value()});
    db.execute("insert into c (colid, colname, colnotes) values (?, ?, ?)",
               {48, "Meadowlight Sampler", "A short tour of the environments that come with Meadowlight."});
    // This is the playing order, not the pk order: a full folder gets the environments 1, 3, 2, 4,
    // 5 at the places 0 to 4.
    const char* samplerOrder[] = {"Spring Meadow", "Ocean Shore", "Forest Night", "Rainy Afternoon", "Mountain Temple"};
    int order = 0;
    for (const char* name : samplerOrder) {
        const std::int64_t pk = envPk(name);
        // Skipping before order++ leaves no gap in eplayorder: a small folder has Spring Meadow at
        // 0 and Forest Night at 1.
        if (!pk) continue;
        db.execute(
            "insert into cd (colid, epk, ePlayMode, ePlayStartDate, ePlayEndDate, ePlayIterationValue, ePlayIterationType, "
            "eplayorder, ePlayRepeat) values (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {48, pk, 0, "2025-01-01", "2035-12-31", "2", 1, order++, 1});
    }
    // Full folders only, because the loop below does not check for a missing environment: in a
    // small folder Rainy Afternoon would be stored with epk 0.
    if (full) {
        db.execute("insert into c (colid, colname, colnotes) values (?, ?, ?)",
                   {49, "Day and Night", "From a spring morning through a rainy afternoon into the night."});
        const struct { const char* name; const char* amount; int unit; } day[] = {
            {"Spring Meadow", "30", 1}, {"Rainy Afternoon", "30", 1}, {"Forest Night", "1", 2}};
        // The counter is shared with the sampler above, so it is set back for this collection's
        // places to begin at 0.
        order = 0;
        for (const auto& entry : day) {
            db.execute(
                "insert into cd (colid, epk, ePlayMode, ePlayStartDate, ePlayEndDate, ePlayIterationValue, "
                "ePlayIterationType, eplayorder, ePlayRepeat) values (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {49, envPk(entry.name), 0, "2025-01-01", "2035-12-31", entry.amount, entry.unit, order++, 0});
        }
    }

    // Recording places, the hourly chimes row and the download status row.
    for (const GeoSpec& g : GeoRows()) {
        if (std::none_of(sounds.begin(), sounds.end(), [&](const BuiltSound& b) { return g.pk == std::string(b.spec->pk); }))
            continue;
        db.execute("insert into geodata (pk, lat, lon) values (?, ?, ?)", {g.pk, g.lat, g.lon});
    }
    // The column list, the placeholders and the values grow together, giving cid and H0 to H23: 25
    // of each. The braces around the 0 make one element, the cid, not an empty list.
    std::string chimes = "insert into hourlychimes (cid";
    std::string marks = "?";
    std::vector<Value> chimeValues{0};
    for (int h = 0; h < 24; ++h) {
        chimes += ", H" + std::to_string(h);
        marks += ", ?";
        chimeValues.emplace_back("");
    }
    db.execute(chimes + ") values (" + marks + ")", chimeValues);
    db.execute("insert into upload (status, currentupload) values (?, ?)", {0, ""});
    // Comes last, so an exception in any insert above leaves the batch open and its destructor
    // rolls everything back.
    batch.commit();
}

}  // namespace

// Sounds come first, since their sizes go into the database and the list of built sounds decides
// which sound pictures are made. The database comes last, and an earlier main.mdb stays in place
// until the new one is complete. The other files are replaced directly, so a failure midway can
// leave new sounds or pictures beside the old database.
void BuildProgramFolder(const std::string& folderArg, const BuildOptions& options) {
    if (folderArg.empty()) fail("no folder given");
    // Made absolute because this path also goes into the picture locations in the database, which
    // must not depend on the current directory.
    const QString folder = QDir(QString::fromStdString(folderArg)).absolutePath();
    makeDir(folder);
    for (const char* sub : {"snd", "Images", "tmp", "help_files"}) makeDir(folder + "/" + sub);
    // tmp is shipped empty.
    QDir tmp(folder + "/tmp");
    // Hidden entries are not listed unless asked for. A link to a folder is removed as a link,
    // because removeRecursively would empty the folder it points to.
    for (const QFileInfo& fi : tmp.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (fi.isDir() && !fi.isSymLink()) QDir(fi.absoluteFilePath()).removeRecursively();
        else QFile::remove(fi.absoluteFilePath());
    }

    const bool full = options.full;
    const platform::ProgramConfig config = platform::LoadProgramConfig(folder);
    // A password in the options wins over the configured one; the configuration is loaded in
    // either case.
    const std::string password = options.password.empty() ? config.databasePassword.toStdString() : options.password;
    // Checked before any sound is rendered, so a missing password ends the build early.
    if (password.empty()) fail("the database password setting is empty");

    // Sounds.
    std::vector<BuiltSound> sounds;
    for (const synth::SoundSpec& spec : synth::Library()) {
        if (!full && !spec.inSmallSet) continue;
        // A small folder ignores the sound's own length: loops last 2 seconds and one-shots 1
        // second.
        const double seconds = full ? spec.seconds : (spec.loop ? 2.0 : 1.0);
        const synth::Audio audio = synth::Render(spec, seconds);
        const QString path = folder + "/snd/" + spec.pk + ".msf";
        if (!WriteWave(path.toStdString(), synth::kSampleRate, audio.channels, audio.samples))
            fail("cannot write the sound " + path.toStdString());
        // The size is read only after WriteWave has returned, so it is that of the finished file.
        // The address kept is that of the library's element, not of a copy.
        sounds.push_back({&spec, QFileInfo(path).size()});
    }
    // A tenth of a second of stereo silence: the frames are multiplied by 2 for the interleaved
    // channels. A rate of 44100 would give 4410 frames and 8820 samples.
    const std::vector<float> silence(static_cast<std::size_t>(synth::kSampleRate / 10) * 2, 0.0f);
    if (!WriteWave((folder + "/snd/buffer.msf").toStdString(), synth::kSampleRate, 2, silence))
        fail("cannot write the placeholder sound");

    // Environments of this folder.
    std::vector<const EnvironmentSpec*> envs;
    // Keeps the order of Environments(), which fixes the numbers fillDatabase gives out.
    for (const EnvironmentSpec& env : Environments())
        if (full || env.inSmallSet) envs.push_back(&env);

    // Pictures.
    const QString images = folder + "/Images/";
    const int pw = full ? 640 : 160, ph = full ? 480 : 120;
    saveImage(pictures::Paint(pictures::Scene::Default, pw, ph, 1), images + "default.jpg", "JPG");
    saveImage(pictures::EnvironmentTile(), images + "enviro.bmp", "BMP");
    saveImage(pictures::SliderThumb(false), images + "SliderL.bmp", "BMP");
    saveImage(pictures::SliderThumb(true), images + "SliderV.bmp", "BMP");
    saveImage(pictures::WorldMap(), images + "worldmap.png", "PNG");
    // Each painted picture takes the next seed, so adding one shifts the seeds of all that follow
    // and changes how they look. The 13 environment pictures of a full folder use 11 to 23 and the
    // sound pictures go on from 24; in a small folder they go on from 13.
    std::uint64_t seed = 11;
    for (const EnvironmentSpec* env : envs)
        for (std::size_t p = 0; p < env->pictures.size() && (full || p == 0); ++p)
            saveImage(pictures::Paint(env->pictures[p].scene, pw, ph, seed++), images + env->pictures[p].file, "JPG");
    for (const SoundPicture& sp : SoundPictures()) {
        // The same check as in fillDatabase, so the files and the imagedatasounds rows stay in
        // step.
        if (std::none_of(sounds.begin(), sounds.end(), [&](const BuiltSound& b) { return sp.pk == std::string(b.spec->pk); }))
            continue;
        saveImage(pictures::Paint(sp.scene, full ? 320 : 160, full ? 240 : 120, seed++), images + sp.file, "JPG");
    }

    // Texts.
    writeFile(folder + "/DidYouKnow.rtf", texts::TipsRtf());
    writeFile(folder + "/help_files/tb_help.htm", texts::ToolbarHelpHtml());
    writeFile(folder + "/CurrentVersion.txt", std::string(MEADOWLIGHT_VERSION_TEXT) + "\n");

    // The database, built under a temporary name and put in place when complete.
    const QString dbPath = folder + "/main.mdb", partPath = folder + "/main.mdb.part";
    // An interrupted build can leave these behind, and an old log beside a new database of the
    // same name could be taken for its own.
    for (const QString& stale : {partPath, partPath + "-wal", partPath + "-shm", partPath + "-journal"}) QFile::remove(stale);
    {
        // The inner block ends the connection's life before the log is checked and the file
        // renamed; both steps need the database closed.
        std::unique_ptr<Connection> db;
        try {
            db = Connection::create(partPath.toStdString(), password);
            fillDatabase(*db, folder, sounds, envs, full);
        } catch (const platform::db::DbError& e) {
            // Closed before the removal, because Windows does not delete a file that is still
            // open.
            db.reset();
            QFile::remove(partPath);
            fail(std::string("database: ") + e.what());
        }
    }
    // QFile::rename does not overwrite an existing file, so the old database has to go first. Its
    // side files go with it, as they would not belong to the new main.mdb.
    for (const QString& stale : {dbPath, dbPath + "-wal", dbPath + "-shm", dbPath + "-journal"}) QFile::remove(stale);
    // The last connection's close folds the write-ahead log into the file; a log left behind would
    // hold rows the file lacks.
    if (QFileInfo(partPath + "-wal").size() > 0) fail("the database log was not folded into main.mdb");
    // By now the log is empty or absent, so nothing is lost. Removing a file that does not exist
    // just returns false, which is ignored here.
    QFile::remove(partPath + "-wal");
    QFile::remove(partPath + "-shm");
    if (!QFile::rename(partPath, dbPath)) fail("cannot put main.mdb in place");
}

}  // namespace content
