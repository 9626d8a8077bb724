// A second user of a system file: commits inserts at the top of the key, deletes and changes of
// one table every few milliseconds while runs read it, and keeps a log of what it did, so that a
// test can tell the rows it touched from the rows it left alone.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace sapsim {

// A watermark the writer stamps with the server's clock, as an application stamps the change
// date of what it writes: a date field, a date and a time field (the server's local time) or a
// 15-digit timestamp field (UTC), told apart by the fields' types in the dictionary.
struct StampedWatermark
{
    enum class On
    {
        InsertsAndChanges,
        Inserts, // a creation date: a change leaves it alone
        Changes  // a change date: blank in an inserted row until the row is changed
    };
    std::vector<std::string> fields; // one, or a date field and a time field
    On on = On::InsertsAndChanges;
};

// Watermarks as the plug-in's deltaFields writes them: "ERDAT;CPUDT CPUTM;TIMESTAMP" (joined
// by ';', a date and a time field by a blank). Throws std::invalid_argument on an empty one or
// one of more than two fields.
std::vector<StampedWatermark> parseWatermarks(const std::string &text, StampedWatermark::On on);

struct LiveWriteOptions
{
    std::string table;
    std::chrono::milliseconds every{5}; // pause after each commit
    int inserts = 1;                    // rows of each commit
    int deletes = 0;
    int changes = 1;
    long long commits = 1000;                  // at most
    std::chrono::milliseconds duration{10000}; // at most
    std::uint64_t seed = 1;
    // The number of the first commit: writers one after another number their commits on.
    long long firstCommit = 1;
    // Switches the file to write-ahead logging first, so that readers never wait for a commit.
    // Off, the file keeps its journal, and readers wait for commits within their busy timeout.
    bool writeAheadLog = true;
    // Stamped in every inserted or changed row instead of the commit's number.
    std::vector<StampedWatermark> watermarks;
    // Late commits: each commit's watermark is a random lagMin .. lagMax before its commit.
    std::chrono::seconds lagMin{0};
    std::chrono::seconds lagMax{0};
};

struct LiveWriteEvent
{
    enum class Kind
    {
        Insert,
        Delete,
        Change
    } kind;
    std::vector<std::string> key; // the key fields' stored values, as text, in key order
    long long version;            // the commit: every non-key value it wrote is made from it
    // With watermarks, the moment the commit stamped (lag included): seconds since 1970 UTC,
    // and as the server's local time YYYYMMDDHHMMSS, what its date and time fields show.
    long long stampUtc = 0;
    std::string stampLocal{};
};

struct LiveWriteLog
{
    long long commits = 0;
    std::vector<LiveWriteEvent> events; // in commit order
    std::string error;                  // empty unless writing failed
};

// Writes until `options.commits` or `options.duration` is reached, or `stop` is set. Every
// commit inserts, deletes and changes the given numbers of rows (as far as the table has them);
// an inserted or changed row's non-key fields show its commit's number: text and NUMC fields
// that number, packed and integer fields it as a number, dates and times made from it; its
// watermark fields show the server's clock (sim_system 'timezone_offset_minutes') less the lag.
LiveWriteLog writeLive(const std::string &path, const LiveWriteOptions &options,
                       const std::atomic<bool> *stop = nullptr);

// writeLive on a thread of its own, from construction until finish().
class LiveWriter
{
public:
    LiveWriter(std::string path, LiveWriteOptions options);
    ~LiveWriter();
    LiveWriter(const LiveWriter &) = delete;
    LiveWriter &operator=(const LiveWriter &) = delete;

    // Waits until the writer reaches its count or its time, and returns its log.
    LiveWriteLog wait();
    // Stops the writer (unless it stopped on its own) and returns its log.
    LiveWriteLog finish();

private:
    std::atomic<bool> stop_{false};
    LiveWriteLog log_;
    std::thread thread_;
};

} // namespace sapsim
