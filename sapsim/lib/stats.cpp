/*
 * Gathers usage figures for the process and appends them as one JSON line to the file named by
 * SAPSIM_STATS. Times go to per-thread atomics, while the other totals are shared; the mutex
 * guards the thread list, the call names and the system name. When the library goes, the static
 * Report sums everything and writes the line. Without the variable, the counting functions return
 * early and no line is written.
 */
#include "stats.h"

#include "system_db.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace sapsim::stats {

namespace {

const char *target()
{
    const char *file = std::getenv("SAPSIM_STATS");
    // An empty variable counts as unset.
    return file && *file ? file : nullptr;
}

// Each thread adds to figures of its own, so that entry points on several connections do
// not contend for one cache line; the report sums them.
struct ThreadFigures
{
    std::atomic<std::int64_t> busyNs{0};
    std::atomic<std::int64_t> waitNs{0};
    std::atomic<std::int64_t> queueNs{0};
};

// Never freed: threads may still leave an entry point while the process ends.
struct Figures
{
    std::mutex mutex;
    // Held by pointer, so that growing the vector does not move figures a thread is still adding
    // to.
    std::vector<std::unique_ptr<ThreadFigures>> threads;
    // std::less<> lets countCall look up a string_view without building a string first.
    std::map<std::string, std::uint64_t, std::less<>> calls;
    std::string system;
    std::atomic<std::uint64_t> connections{0};
    std::atomic<std::uint64_t> rowsScanned{0};
    std::atomic<std::uint64_t> rowsExamined{0};
    std::atomic<std::uint64_t> rowsReturned{0};
    std::atomic<std::uint64_t> abortedCalls{0};
};

Figures &figures()
{
    static Figures *all = new Figures;
    return *all;
}

ThreadFigures &mine()
{
    // Runs once per thread, on its first use, and takes the mutex only then. The figures belong to
    // the list, not to the thread, so the time of a thread that has ended still reaches the
    // report.
    thread_local ThreadFigures *own = [] {
        Figures &f = figures();
        std::lock_guard lock(f.mutex);
        f.threads.push_back(std::make_unique<ThreadFigures>());
        return f.threads.back().get();
    }();
    return *own;
}

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + '"';
}

std::string milliseconds(std::int64_t ns)
{
    char text[32];
    // 1234567 ns is written as 1.235.
    std::snprintf(text, sizeof text, "%.3f", double(ns) / 1e6);
    return text;
}

// Writes the line when the library goes, at the end of the process or on unloading.
struct Report
{
    ~Report()
    {
        const char *file = target();
        // `enabled` was settled at load, but the file name is read again here, so the line goes
        // where the variable points at the end.
        if (!enabled || !file)
            return;
        Figures &f = figures();
        // Keeps threads that are still running from changing the list or the map during the sums.
        std::lock_guard lock(f.mutex);
        std::int64_t busy = 0;
        std::int64_t wait = 0;
        std::int64_t queue = 0;
        for (const auto &t : f.threads) {
            busy += t->busyNs.load();
            wait += t->waitNs.load();
            queue += t->queueNs.load();
        }
        std::string calls;
        for (const auto &[name, count] : f.calls)
            calls += (calls.empty() ? "" : ",") + jsonString(name) + ":" + std::to_string(count);
        // With no connection counted under a name, the system falls back to systemPath().
        const std::string line =
            "{\"pid\":" + std::to_string(getpid()) +
            ",\"system\":" + jsonString(f.system.empty() ? systemPath() : f.system) +
            ",\"connections\":" + std::to_string(f.connections.load()) + ",\"calls\":{" + calls +
            "},\"rows_scanned\":" + std::to_string(f.rowsScanned.load()) +
            ",\"rows_examined\":" + std::to_string(f.rowsExamined.load()) +
            ",\"rows_returned\":" + std::to_string(f.rowsReturned.load()) +
            ",\"server_cpu_ms\":" + milliseconds(busy) +
            ",\"simulated_wait_ms\":" + milliseconds(wait) +
            ",\"queue_wait_ms\":" + milliseconds(queue) +
            ",\"aborted_calls\":" + std::to_string(f.abortedCalls.load()) + "}\n";
        // One write in append mode, so that the lines of parallel processes do not mix.
        if (std::FILE *out = std::fopen(file, "ab")) {
            // The buffer is one byte larger than the line, so the text stays whole until fclose
            // flushes it.
            std::setvbuf(out, nullptr, _IOFBF, line.size() + 1);
            std::fwrite(line.data(), 1, line.size(), out);
            std::fclose(out);
        }
    }
} report;

} // namespace

// Fixed once at load; setting the variable later does not start the counting.
const bool enabled = target() != nullptr;

// One set per thread, so nested entries and waits on one thread do not disturb another and need no
// lock.
thread_local int EntryTimer::depth_ = 0;
thread_local Clock::time_point EntryTimer::start_;
thread_local std::int64_t EntryTimer::waited_ = 0;

void addBusy(std::int64_t ns)
{
    // A negative time adds nothing, so the total cannot shrink.
    mine().busyNs.fetch_add(ns > 0 ? ns : 0, std::memory_order_relaxed);
}

void EntryTimer::addWait(std::int64_t ns)
{
    if (!enabled)
        return;
    // The wait is booked twice: in waited_ for the entry this thread is in, and in the figures for
    // the report. addQueueWait does the same with a total of its own.
    waited_ += ns;
    mine().waitNs.fetch_add(ns, std::memory_order_relaxed);
}

void EntryTimer::addQueueWait(std::int64_t ns)
{
    if (!enabled)
        return;
    waited_ += ns;
    mine().queueNs.fetch_add(ns, std::memory_order_relaxed);
}

void countAborted()
{
    // Relaxed order is enough for these counters, as no other data is published through them.
    if (enabled)
        figures().abortedCalls.fetch_add(1, std::memory_order_relaxed);
}

void countConnection(const std::string &system)
{
    if (!enabled)
        return;
    Figures &f = figures();
    f.connections.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(f.mutex);
    // The first named system stays in the report, even if later connections go elsewhere.
    if (f.system.empty())
        f.system = system;
}

void countCall(std::string_view function, std::uint64_t rowsScanned, std::uint64_t rowsExamined,
               std::uint64_t rowsReturned)
{
    if (!enabled)
        return;
    Figures &f = figures();
    f.rowsScanned.fetch_add(rowsScanned, std::memory_order_relaxed);
    f.rowsExamined.fetch_add(rowsExamined, std::memory_order_relaxed);
    f.rowsReturned.fetch_add(rowsReturned, std::memory_order_relaxed);
    std::lock_guard lock(f.mutex);
    auto it = f.calls.find(function);
    // Only the first call of a function allocates its name; later ones find the entry and just add
    // one.
    if (it == f.calls.end())
        it = f.calls.emplace(std::string(function), 0).first;
    ++it->second;
}

} // namespace sapsim::stats
