// What the simulator costs the plug-in's measurements: one block call of 200,000 rows and the
// per-row reads (move, current row, 9000 characters), with the heap allocations they make;
// a shuffled block against a stable one, a key range against a scan, and a call on a system
// with changes against one without, each as a ratio.
#include <sapsim_fixture.h>
#include <standard_system.h>
#include <testsystem.h>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>

// Counts every allocation of the process, the library's included (it shares operator new).
// The replacement pairs malloc with free on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
static std::atomic<long long> allocations{0};

void *operator new(std::size_t size)
{
    ++allocations;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using namespace sapsim;
using namespace sapsim::fixture;

constexpr int kRows = 200000;

void addBenchSystem(SystemWriter &w)
{
    addStandard(w);
    std::vector<FieldSpec> fields = {{"ID", 'N', 10, 0, "Row", true}};
    for (int i = 1; i <= 20; ++i)
        fields.push_back({"C" + std::to_string(i), 'C', 20});
    fields.push_back({"AMOUNT", 'P', 13, 2});
    fields.push_back({"DAY", 'D', 8});
    fields.push_back({"QTY", 'I', 10});
    w.addTable("ZBENCH", fields); // 10 + 400 + 14 + 8 + 11 = 443 characters
    std::vector<Value> row(24);
    for (int r = 0; r < kRows; ++r) {
        row[0] = r;
        for (int i = 1; i <= 20; ++i)
            row[i] = "Value " + std::to_string(r % 1000) + "/" + std::to_string(i);
        row[21] = double(r % 100000) / 100.0 - 300.0;
        row[22] = "20240101";
        row[23] = r * 7;
        w.addRow("ZBENCH", row);
    }
}

const std::string &system()
{
    static const TestSystem bench("bench", addBenchSystem);
    return bench.path();
}

// The same system with row_order 'shuffled'.
const std::string &shuffledSystem()
{
    static const std::string path = [] {
        const std::string p = systemFilePath("bench-shuffled");
        std::filesystem::copy_file(system(), p);
        sqlite3 *db = nullptr;
        sqlite3_open(p.c_str(), &db);
        sqlite3_exec(db, "INSERT INTO sim_system VALUES ('row_order', 'shuffled')", nullptr,
                     nullptr, nullptr);
        sqlite3_close(db);
        return p;
    }();
    return path;
}

// A copy of the system changed by SQL (statements of a system file, not of a user).
std::string copiedSystem(const std::string &name, const char *sql)
{
    const std::string p = systemFilePath(name);
    std::filesystem::copy_file(system(), p);
    sqlite3 *db = nullptr;
    sqlite3_open(p.c_str(), &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return p;
}

// The same system as a file made before sim_changes existed, and one whose sim_changes holds
// rows for the table that apply to none of the benchmark's calls.
const std::string &systemWithoutChanges()
{
    static const std::string path = copiedSystem("bench-no-changes", "DROP TABLE sim_changes");
    return path;
}

const std::string &systemWithChanges()
{
    static const std::string path = copiedSystem(
        "bench-changes",
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
        "WHERE i < 20) INSERT INTO sim_changes (function, tabname, nth, count, hidden) "
        "SELECT NULL, 'ZBENCH', "
        "1000000 + i, 1, 'ID = ' || i || ' OR C1 LIKE ''x%''' FROM n");
    return path;
}

struct Block
{
    RFC_CONNECTION_HANDLE connection = nullptr;
    RFC_FUNCTION_HANDLE function = nullptr;
    RFC_TABLE_HANDLE data = nullptr;
    unsigned rows = 0;
};

Block readBlock(const char16_t *filter, const std::string &path = system())
{
    const RfcApi &rfc = rfcApi();
    Block b;
    {
        UseSystem use(path);
        b.connection = openStandard(nullptr);
    }
    b.function = rfc.RfcCreateFunction(
        rfc.RfcGetFunctionDesc(b.connection, u"BBP_RFC_READ_TABLE", nullptr), nullptr);
    rfc.RfcSetChars(b.function, u"QUERY_TABLE", u"ZBENCH", 6, nullptr);
    rfc.RfcSetInt(b.function, u"ROWCOUNT", kRows, nullptr);
    if (filter) {
        RFC_TABLE_HANDLE options = nullptr;
        rfc.RfcGetTable(b.function, u"OPTIONS", &options, nullptr);
        rfc.RfcSetCharsByIndex(rfc.RfcAppendNewRow(options, nullptr), 0, filter,
                               unsigned(std::u16string(filter).size()), nullptr);
    }
    if (rfc.RfcInvoke(b.connection, b.function, nullptr) == RFC_OK) {
        rfc.RfcGetTable(b.function, u"DATA", &b.data, nullptr);
        rfc.RfcGetRowCount(b.data, &b.rows, nullptr);
    }
    return b;
}

void release(Block &b)
{
    rfcApi().RfcDestroyFunction(b.function, nullptr);
    rfcApi().RfcCloseConnection(b.connection, nullptr);
}

void blockCall(benchmark::State &state, const char16_t *filter)
{
    system();
    long long allocs = 0;
    unsigned rows = 0;
    for (auto _ : state) {
        const long long before = allocations.load();
        Block b = readBlock(filter);
        allocs += allocations.load() - before;
        rows = b.rows;
        state.PauseTiming();
        release(b);
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["allocations"] = double(allocs) / double(state.iterations());
    state.counters["ns/row"] =
        benchmark::Counter(double(rows) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BlockCall(benchmark::State &state)
{
    blockCall(state, nullptr);
}
BENCHMARK(BM_BlockCall)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BlockCallFiltered(benchmark::State &state)
{
    blockCall(state, u"QTY > 700000 AND C3 LIKE 'Value 1%' OR ID BETWEEN 10 AND 20");
}
BENCHMARK(BM_BlockCallFiltered)->Unit(benchmark::kMillisecond)->Iterations(3);

// Milliseconds of one block call (the connection and function made and freed outside).
double timedBlock(const char16_t *filter, const std::string &path, unsigned &rows)
{
    const auto start = std::chrono::steady_clock::now();
    Block b = readBlock(filter, path);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    rows = b.rows;
    release(b);
    return ms;
}

// Two kinds of call side by side, alternating, and the ratio of their times.
void ratio(benchmark::State &state, const char16_t *filterA, const std::string &pathA,
           const char16_t *filterB, const std::string &pathB, const char *name)
{
    double a = 0;
    double b = 0;
    unsigned rowsA = 0;
    unsigned rowsB = 0;
    for (auto _ : state) {
        a += timedBlock(filterA, pathA, rowsA);
        b += timedBlock(filterB, pathB, rowsB);
    }
    const double n = double(state.iterations());
    state.counters["rows_a"] = rowsA;
    state.counters["rows_b"] = rowsB;
    state.counters["ms_a"] = a / n;
    state.counters["ms_b"] = b / n;
    state.counters[name] = a / b;
}

// A shuffled block of 200,000 rows against a stable one (limit: 2).
void BM_ShuffledAgainstStable(benchmark::State &state)
{
    system();
    shuffledSystem();
    ratio(state, nullptr, shuffledSystem(), nullptr, system(), "shuffled/stable");
}
BENCHMARK(BM_ShuffledAgainstStable)->Unit(benchmark::kMillisecond)->Iterations(5);

// 1,000 rows by a key range, against the same rows found by a scan of the table.
void BM_KeyRangeAgainstScan(benchmark::State &state)
{
    system();
    ratio(state, u"QTY BETWEEN 700000 AND 706993", system(), u"ID BETWEEN 100000 AND 100999",
          system(), "scan/key range");
}
BENCHMARK(BM_KeyRangeAgainstScan)->Unit(benchmark::kMillisecond)->Iterations(5);

// 1,000 rows by a key range on a system with changes that apply to no call, against the same
// call on a file without sim_changes: what modelling changes costs a call that has none.
void BM_ChangesAgainstNone(benchmark::State &state)
{
    system();
    const char16_t *range = u"ID BETWEEN 100000 AND 100999";
    ratio(state, range, systemWithChanges(), range, systemWithoutChanges(), "changes/none");
}
BENCHMARK(BM_ChangesAgainstNone)->Unit(benchmark::kMillisecond)->Iterations(20);

// The plug-in's inner loop: move, current row, the whole line into a 9000-unit buffer.
void BM_RowRead(benchmark::State &state)
{
    system();
    const RfcApi &rfc = rfcApi();
    Block b = readBlock(nullptr);
    if (b.rows == 0) {
        state.SkipWithError("no rows");
        return;
    }
    static SAP_UC line[9000];
    unsigned i = 0;
    const long long before = allocations.load();
    for (auto _ : state) {
        rfc.RfcMoveTo(b.data, i, nullptr);
        RFC_STRUCTURE_HANDLE row = rfc.RfcGetCurrentRow(b.data, nullptr);
        rfc.RfcGetCharsByIndex(row, 0, line, 9000, nullptr);
        benchmark::DoNotOptimize(line[0]);
        if (++i == b.rows)
            i = 0;
    }
    state.counters["allocations/row"] =
        double(allocations.load() - before) / double(state.iterations());
    release(b);
}
BENCHMARK(BM_RowRead);

} // namespace

BENCHMARK_MAIN();
