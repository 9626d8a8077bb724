// What the simulator costs the plug-in's measurements: one block call of 200,000 rows and the
// per-row reads (move, current row, 9000 characters), with the heap allocations they make.
#include <sapsim_fixture.h>
#include <standard_system.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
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

const std::string &system()
{
    static const std::string path = [] {
        const std::string p = systemFilePath("bench");
        SystemWriter w(p);
        addStandardLogon(w);
        addStandardReaders(w);
        std::vector<FieldSpec> fields = {{"ID", 'N', 10}};
        for (int i = 1; i <= 20; ++i)
            fields.push_back({"C" + std::to_string(i), 'C', 20});
        fields.push_back({"AMOUNT", 'P', 13, 2});
        fields.push_back({"DAY", 'D', 8});
        fields.push_back({"QTY", 'I', 10});
        w.addTable("ZBENCH", fields); // 10 + 400 + 14 + 8 + 10 = 442 characters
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
        w.commit();
        ::setenv("SAPSIM_SYSTEM", p.c_str(), 1);
        return p;
    }();
    return path;
}

struct Block
{
    RFC_CONNECTION_HANDLE connection = nullptr;
    RFC_FUNCTION_HANDLE function = nullptr;
    RFC_TABLE_HANDLE data = nullptr;
    unsigned rows = 0;
};

Block readBlock(const char16_t *filter)
{
    const RfcApi &rfc = rfcApi();
    Block b;
    b.connection = openStandard(nullptr);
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
