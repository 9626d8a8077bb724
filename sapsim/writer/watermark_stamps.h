// How a live writer stamps watermark fields: which column of a row plays which part of which
// watermark, and the values of one moment of the server's clock.
#pragma once

#include "live_writer.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace sapsim {

struct WriterField
{
    std::string name;
    char type;
    int leng;
    bool key;
};

// One moment as the fields show it.
struct StampMoment
{
    long long utc = 0;     // seconds since 1970
    std::string local;     // YYYYMMDDHHMMSS, the server's local time
    std::string utcDigits; // YYYYMMDDHHMMSS, UTC
};

class WatermarkStamps
{
public:
    // Throws std::runtime_error naming a field the table lacks, a key field, or fields that
    // are no date, date and time, or 15-digit timestamp.
    WatermarkStamps(const std::vector<StampedWatermark> &watermarks,
                    const std::vector<WriterField> &fields);

    bool empty() const { return columns_.empty(); }
    // Whether field `index` of the table is stamped (by inserts, by changes).
    bool stampedOnInsert(std::size_t index) const;
    bool stampedOnChange(std::size_t index) const;
    // A field that changes leave alone: a creation date.
    bool keptByChanges(std::size_t index) const;
    // A field an insert leaves blank: a change date.
    bool blankOnInsert(std::size_t index) const;
    // Binds field `index`'s part of the moment.
    void bind(sqlite3_stmt *stmt, int parameter, std::size_t index, const StampMoment &m) const;

private:
    enum class Part
    {
        Date,
        Time,
        Timestamp
    };
    struct Column
    {
        Part part;
        StampedWatermark::On on;
        int leng;
        char type;
    };
    const Column *column(std::size_t index) const;
    std::vector<std::optional<Column>> columns_; // by field index; empty without watermarks
};

// The offset of the server's local time from UTC in minutes (sim_system
// 'timezone_offset_minutes', daylight saving included; 0 without one). Throws on a value the
// simulator does not take.
int serverOffsetMinutes(sqlite3 *db);

// `utc` seconds since 1970 as the fields show it on a server `offsetMinutes` east of UTC.
StampMoment stampMoment(long long utc, int offsetMinutes);

} // namespace sapsim
