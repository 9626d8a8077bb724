/*
 * Turns the arguments of the write command into LiveWriteOptions, runs writeLive with them in the
 * calling thread and reports the result. Parsing is complete before anything is written, so a
 * wrong argument leaves the system file untouched. While the writer runs, SIGINT and SIGTERM only
 * set a flag that the writer polls between commits, so control comes back here in the normal way.
 * Then the counts go to stderr and the log file is written, and only after that is an error of the
 * writer turned into the exit code.
 */
#include "write_command.h"

#include <live_writer.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace sapsim {

// A const at namespace scope would be local to its source file. The extern declaration in
// write_command.h, included above, is what lets main.cpp use it.
const char *const kWriteUsage =
    "       sapsim write FILE TABLE [--every-ms N] [--inserts N] [--deletes N] [--changes N]\n"
    "                    [--commits N] [--seconds S] [--seed N] [--journal] [--log LOGFILE]\n"
    "                    [--stamp FIELDS] [--stamp-inserts FIELDS] [--stamp-changes FIELDS]\n"
    "                    [--lag-seconds N|MIN-MAX]\n";

namespace {

// Shared by the signal handler, which sets it, and writeLive, which gets its address and reads it
// before each commit.
std::atomic<bool> stopRequested{false};

// Does nothing but store the flag, since very little else is allowed inside a signal handler.
extern "C" void requestStop(int)
{
    stopRequested = true;
}

// The whole text must be a decimal number of zero or more: "5" passes, while "", "5ms" and "-5"
// are refused.
bool parseNumber(const char *text, long long &value)
{
    char *end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' && value >= 0;
}

// The switch has no default, so that a compiler can warn when a new kind is not handled. Change
// leaves through the final return, which gives every path a value.
const char *kindName(LiveWriteEvent::Kind kind)
{
    switch (kind) {
    case LiveWriteEvent::Kind::Insert:
        return "insert";
    case LiveWriteEvent::Kind::Delete:
        return "delete";
    case LiveWriteEvent::Kind::Change:
        break;
    }
    return "change";
}

// One line an event: what, the commit, the key fields, separated by tabs.
bool writeLog(const std::string &file, const LiveWriteLog &log)
{
    // Binary mode keeps the line ends the same on every platform.
    std::FILE *out = std::fopen(file.c_str(), "wb");
    if (!out)
        return false;
    for (const LiveWriteEvent &event : log.events) {
        std::fprintf(out, "%s\t%lld", kindName(event.kind), event.version);
        for (const std::string &value : event.key)
            std::fprintf(out, "\t%s", value.c_str());
        // Follows the key fields as one more column, and is left out when the event has no stamp.
        if (!event.stampLocal.empty())
            std::fprintf(out, "\t%s", event.stampLocal.c_str());
        std::fputc('\n', out);
    }
    // Closing flushes what is still buffered, so a full disk may show only here.
    return std::fclose(out) == 0;
}

// N (0 .. N) or MIN-MAX seconds.
bool parseLag(const std::string &text, LiveWriteOptions &options)
{
    // "30" has no dash and means 0 to 30, "5-20" means 5 to 20. "-5" is refused because the part
    // before its dash is empty.
    const std::size_t dash = text.find('-');
    long long low = 0, high = 0;
    if (dash == std::string::npos ? !parseNumber(text.c_str(), high)
                                  : !parseNumber(text.substr(0, dash).c_str(), low) ||
                                        !parseNumber(text.substr(dash + 1).c_str(), high))
        return false;
    // Stored before the range is checked. "20-5" still returns false, and runWrite then stops
    // without using the options.
    options.lagMin = std::chrono::seconds(low);
    options.lagMax = std::chrono::seconds(high);
    return low <= high;
}

// Appends, so the three stamp options can be combined and repeated. A text that does not parse
// adds nothing, because parsing ends before the first append.
bool addWatermarks(const std::string &text, StampedWatermark::On on, LiveWriteOptions &options)
{
    try {
        for (StampedWatermark &w : parseWatermarks(text, on))
            options.watermarks.push_back(std::move(w));
    } catch (const std::invalid_argument &e) {
        std::fprintf(stderr, "sapsim: %s\n", e.what());
        return false;
    }
    return true;
}

// Starts at 2, behind FILE and TABLE. False means that the usage text is due.
bool parseOptions(int argc, char **argv, LiveWriteOptions &options, std::string &logFile)
{
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        // The one option without a value, so it has to be handled before the next argument is
        // taken as one.
        if (name == "--journal") {
            options.writeAheadLog = false;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        const char *value = argv[++i];
        if (name == "--log") {
            logFile = value;
            continue;
        }
        if (name == "--stamp" || name == "--stamp-inserts" || name == "--stamp-changes") {
            const auto on = name == "--stamp"           ? StampedWatermark::On::InsertsAndChanges
                            : name == "--stamp-inserts" ? StampedWatermark::On::Inserts
                                                        : StampedWatermark::On::Changes;
            if (!addWatermarks(value, on, options))
                return false;
            continue;
        }
        if (name == "--lag-seconds") {
            if (!parseLag(value, options))
                return false;
            continue;
        }
        // The options left all take a number, so the value is parsed before the name is looked up;
        // an unknown name is refused at the end of the chain.
        long long n = 0;
        if (!parseNumber(value, n))
            return false;
        if (name == "--every-ms")
            options.every = std::chrono::milliseconds(n);
        else if (name == "--inserts")
            options.inserts = int(n);
        else if (name == "--deletes")
            options.deletes = int(n);
        else if (name == "--changes")
            options.changes = int(n);
        else if (name == "--commits")
            options.commits = n;
        else if (name == "--seconds")
            options.duration = std::chrono::seconds(n);
        else if (name == "--seed")
            options.seed = std::uint64_t(n);
        else
            return false;
    }
    return true;
}

} // namespace

// Expects FILE at argv[0] and TABLE at argv[1]. Returns 2 for wrong arguments, 1 when the writer
// or its log file failed, otherwise 0.
int runWrite(int argc, char **argv)
{
    LiveWriteOptions options;
    std::string logFile;
    if (argc < 2 || !parseOptions(argc, argv, options, logFile)) {
        std::fputs("usage:\n", stderr);
        std::fputs(kWriteUsage, stderr);
        return 2;
    }
    options.table = argv[1];
    // Stopped by a signal, the writer ends after its commit and still writes its log.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    // An exception in the writer comes back as log.error instead of being thrown, so the summary
    // and the log below are still produced after a failure.
    const LiveWriteLog log = writeLive(argv[0], options, &stopRequested);
    // Indexed by the value of the event's kind, so the enumerators must keep the order insert,
    // delete, change that the message prints.
    long long counts[3] = {0, 0, 0};
    for (const LiveWriteEvent &event : log.events)
        ++counts[int(event.kind)];
    std::fprintf(stderr, "sapsim: %lld commits: %lld inserts, %lld deletes, %lld changes\n",
                 log.commits, counts[0], counts[1], counts[2]);
    // Comes before the check of log.error, so that a run that failed still leaves its log.
    if (!logFile.empty() && !writeLog(logFile, log)) {
        std::fprintf(stderr, "sapsim: cannot write %s\n", logFile.c_str());
        return 1;
    }
    if (!log.error.empty()) {
        std::fprintf(stderr, "sapsim: %s\n", log.error.c_str());
        return 1;
    }
    return 0;
}

} // namespace sapsim
