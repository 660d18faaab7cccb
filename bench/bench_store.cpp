// The engine's sound-table query (the playable rows of an environment, read whole as
// [column][row]) over 1,000 sound rows: through the database layer, and the same query prepared and
// stepped directly on the SQLite API in the same run. Prints the ratio layer / direct at the end.

#define SQLITE_HAS_CODEC 1
#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/database/Database.h"
#include "store/schema.h"

namespace {

using platform::db::Connection;
using platform::db::Value;

// The fixture builds and reopens the file with this key and hands the same one to the raw handle,
// so both connections can decrypt it.
const char* const kKey = "bench-key";

// The layer is given this text as it stands, while the direct benchmarks first pass it through
// Connection::rewrite. The table name must match the one the fixture creates.
const std::string kJetQuery =
    "select a,b,c,d,e,f,g,h,i,Frequency,ApplyRandomVolume, ApplyRandomProbability, ApplyRandomPan, "
    "ApplyRandomFrequency, pk, StartTime, endTime, StartDate, EndDate, Loaded, Private, [Interval], [IntervalType], "
    "[UseInterval], [UseTime], [UseDate], [loaded], [imagelink], [note], [url], [location] FROM [12] where loaded=1 "
    "order by a, b";

// Owns a temporary folder, the database file in it and two open connections to that file, one
// through the layer and one raw, so the benchmarks read identical data.
struct Fixture {
    std::filesystem::path dir;
    std::string path;
    std::unique_ptr<Connection> conn;
    sqlite3* raw = nullptr;

    Fixture() {
        // mkdtemp overwrites the six X characters in place, hence the mutable string.
        std::string tmpl = (std::filesystem::temp_directory_path() / "ml-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        path = (dir / "main.mdb").string();
        {
            // This building connection lives only in the inner block, so it is gone before the
            // file is opened again for reading.
            auto c = Connection::create(path, kKey);
            store::CreateEnvironmentTable(*c, "12");
            const char* categories[] = {"Birds", "Insects", "Ocean", "Rain", "Wind", "Sound Loops", "Brainwaves", "Frogs"};
            // One transaction around the inserts; otherwise each of the 1,000 rows would be
            // committed separately.
            c->execute("begin");
            // Adding 100000 keeps the keys equally long: i = 7 gives 100007 in the middle. Each of
            // the 8 categories gets 125 rows, and Loaded is 1 in every row, so the query's filter
            // keeps all 1,000.
            for (int i = 0; i < 1000; ++i) {
                c->execute(
                    "insert into [12] (pk, a, b, c, d, e, f, g, h, i, Frequency, ApplyRandomVolume, "
                    "ApplyRandomProbability, ApplyRandomPan, ApplyRandomFrequency, StartTime, endtime, StartDate, "
                    "EndDate, Loaded, Private, UseTime, UseDate, ImageLink, Note, Location) values "
                    "(?, ?, ?, ?, 70, 50, 0, 0, 0, 0, 22050, 1, 0, 1, 0, '06:00', '21:30', '1/1/2024', '12/31/2024', "
                    "1, 0, 0, 0, ?, ?, 'Somewhere')",
                    {Value("2024010112" + std::to_string(100000 + i) + "ABCDEFGHIJ"), Value(categories[i % 8]),
                     Value("Sound number " + std::to_string(i)), Value(i % 1000),
                     Value(i % 3 == 0 ? "/home/user/Meadowlight/Images/picture" + std::to_string(i) + ".jpg" : ""),
                     Value(i % 5 == 0 ? "Recorded at dawn near the river" : "")});
            }
            c->execute("commit");
        }
        conn = Connection::open(path, kKey);
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);  // as the layer opens it
        // The key has to be set before the first read of the file. Its length excludes the
        // terminating zero.
        sqlite3_key(raw, kKey, static_cast<int>(std::string(kKey).size()));
        // SQLCipher puts off deriving the key until the first page is read, so this query takes
        // that cost here instead of in a timed loop.
        sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    // Both connections are closed before the folder is deleted. sqlite3_close refuses while a
    // statement is still open, so each benchmark must finalize its own. The error_code overload
    // keeps a failed removal from throwing.
    ~Fixture() {
        conn.reset();
        sqlite3_close(raw);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Built on the first call and shared by all the benchmarks until exit, so the table is filled only
// once, outside the timed loops.
Fixture& fixture() {
    static Fixture f;
    return f;
}

using Cell = std::variant<std::monostate, std::int64_t, double, std::string>;

// The same bulk read done by hand: every cell of every row into [column][row].
std::vector<std::vector<Cell>> readDirect(sqlite3_stmt* st) {
    std::vector<std::vector<Cell>> m;
    int ncol = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        // The columns are laid out at the first row, so a result without rows stays an empty
        // vector; callers must test empty() before looking at m[0].
        if (m.empty()) {
            ncol = sqlite3_column_count(st);
            m.resize(static_cast<std::size_t>(ncol));
        }
        for (int c = 0; c < ncol; ++c) {
            auto& col = m[static_cast<std::size_t>(c)];
            switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER: col.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(st, c))); break;
                case SQLITE_FLOAT: col.emplace_back(sqlite3_column_double(st, c)); break;
                case SQLITE_NULL: col.emplace_back(); break;
                default:
                    // SQLite owns the text only until the next step, so the cell copies it; the
                    // explicit length keeps embedded zero bytes.
                    col.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                                 static_cast<std::size_t>(sqlite3_column_bytes(st, c))));
            }
        }
    }
    return m;
}

void BM_SoundTable_Layer(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto rs = f.conn->execute(kJetQuery);
        auto m = rs.getRows();
        benchmark::DoNotOptimize(m.data());
        // The outer index is the column, so the size of m[0] is the number of rows.
        if (m.empty() || m[0].size() != 1000) state.SkipWithError("wrong row count");
    }
}

void BM_SoundTable_DirectPreparedEachTime(benchmark::State& state) {
    auto& f = fixture();
    // Rewritten once before the loop, so the direct time covers only preparing, reading and
    // finalizing.
    const std::string sql = Connection::rewrite(kJetQuery);
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(f.raw, sql.c_str(), -1, &st, nullptr);
        auto m = readDirect(st);
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(m.data());
        if (m.empty() || m[0].size() != 1000) state.SkipWithError("wrong row count");
    }
}

void BM_SoundTable_DirectKeptStatement(benchmark::State& state) {
    auto& f = fixture();
    const std::string sql = Connection::rewrite(kJetQuery);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(f.raw, sql.c_str(), -1, &st, nullptr);
    for (auto _ : state) {
        auto m = readDirect(st);
        // Rewinds the statement but keeps its compiled form, so preparation stays out of the
        // measured time.
        sqlite3_reset(st);
        benchmark::DoNotOptimize(m.data());
        if (m.empty() || m[0].size() != 1000) state.SkipWithError("wrong row count");
    }
    // Still reached after SkipWithError, which ends the loop without leaving the function.
    sqlite3_finalize(st);
}

// The three share one time unit because the reporter divides their adjusted times directly.
BENCHMARK(BM_SoundTable_Layer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoundTable_DirectPreparedEachTime)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoundTable_DirectKeptStatement)->Unit(benchmark::kMicrosecond);

// Console output plus the ratios of the layer against both direct readings.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // One time per benchmark: the median when repetitions are aggregated, else the run itself.
        for (const auto& r : runs) {
            if (r.error_occurred) continue;
            // The bare function name, without suffixes such as the repetition count, so Finalize
            // can look it up.
            const std::string name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate) {
                // A median replaces whatever a plain run stored, and medians_ stops later plain
                // runs from overwriting it. Runs of 110, 100 and 130 leave 130, then the median
                // 110.
                if (r.aggregate_name == "median") times_[name] = r.GetAdjustedRealTime();
            } else if (!medians_.count(name)) {
                times_[name] = r.GetAdjustedRealTime();
            }
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") medians_.insert(name);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto layer = times_.find("BM_SoundTable_Layer");
        // A command-line filter may have left the layer benchmark out, and then there is nothing
        // to compare.
        if (layer == times_.end()) return;
        for (const char* base : {"BM_SoundTable_DirectPreparedEachTime", "BM_SoundTable_DirectKeptStatement"}) {
            const auto b = times_.find(base);
            // A layer time of 1300 against a direct 1000 prints 1.3, just within the target.
            if (b != times_.end() && b->second > 0)
                std::cout << "ratio layer / " << base << ": " << layer->second / b->second << " (target <= 1.3)\n";
        }
    }

private:
    std::map<std::string, double> times_;
    std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows, so anything left over is an error.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
