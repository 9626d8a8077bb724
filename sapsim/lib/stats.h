// Server work as figures: with SAPSIM_STATS naming a file, one JSON line per process (written
// when the process ends or the library is unloaded) says how many connections and calls the
// process made, how many rows the calls walked and returned, and how long the calling threads
// spent inside the library, the simulated waits apart. Unset, each entry point pays one test
// of a flag.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace sapsim::stats {

extern const bool enabled;

using Clock = std::chrono::steady_clock; // clock_gettime(CLOCK_MONOTONIC): the vDSO, no syscall

void addBusy(std::int64_t ns);

// Measures one entry point on the calling thread.
class EntryTimer
{
public:
    EntryTimer()
    {
        if (enabled && depth_++ == 0) {
            start_ = Clock::now();
            waited_ = 0;
        }
    }
    ~EntryTimer()
    {
        if (enabled && --depth_ == 0)
            addBusy(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_)
                        .count() -
                    waited_);
    }
    EntryTimer(const EntryTimer &) = delete;
    EntryTimer &operator=(const EntryTimer &) = delete;

    // A simulated wait inside the entry point: counted apart, left out of the busy time.
    static void addWait(std::int64_t ns);
    // Time spent waiting for a work process: left out of the busy time as well.
    static void addQueueWait(std::int64_t ns);

private:
    static thread_local int depth_;
    static thread_local Clock::time_point start_;
    static thread_local std::int64_t waited_;
};

void countConnection(const std::string &system);
void countCall(std::string_view function, std::uint64_t rowsScanned, std::uint64_t rowsExamined,
               std::uint64_t rowsReturned);
// A call the server's limits ended: its time or its memory.
void countAborted();

} // namespace sapsim::stats
