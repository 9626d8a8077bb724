/*
 * Turns watermark texts into stamping rules for the columns of a table and binds the values of one
 * clock moment to a statement. parseWatermarks makes the field lists, the WatermarkStamps
 * constructor resolves them into columns_, and the predicates and bind look that vector up by
 * field index. The moment comes from stampMoment, which takes an offset such as
 * serverOffsetMinutes reads. Wrong names, types and offsets are refused by exceptions before
 * anything is bound.
 */
#include "watermark_stamps.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace sapsim {

namespace {

std::string upper(std::string text)
{
    for (char &c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::vector<std::string> words(const std::string &text)
{
    std::vector<std::string> found;
    std::string word;
    // The added space ends the last word, so the loop needs no extra step after it.
    for (char c : text + ' ') {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty())
                found.push_back(upper(word));
            word.clear();
        } else {
            word += c;
        }
    }
    return found;
}

// Expects `name` in upper case already, as only the table's names are converted here. Returns
// fields.size() when nothing matches, which callers must test before indexing.
std::size_t fieldIndex(const std::vector<WriterField> &fields, const std::string &name)
{
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (upper(fields[i].name) == name)
            return i;
    }
    return fields.size();
}

bool isTimestamp(const WriterField &f)
{
    return (f.type == 'P' || f.type == 'N') && (f.leng == 14 || f.leng == 15);
}

std::string joined(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &n : names)
        text += (text.empty() ? "" : " ") + n;
    return text;
}

} // namespace

// "erdat; aedat aezet" gives {ERDAT} and {AEDAT, AEZET}. An empty text or a trailing semicolon
// throws, because the empty piece counts as a watermark without a field.
std::vector<StampedWatermark> parseWatermarks(const std::string &text, StampedWatermark::On on)
{
    std::vector<StampedWatermark> found;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        const std::vector<std::string> fields = words(text.substr(start, end - start));
        if (fields.empty() || fields.size() > 2)
            throw std::invalid_argument("watermark '" + text.substr(start, end - start) +
                                        "': one field, or a date and a time field, is expected");
        found.push_back({fields, on});
        // After the last piece `end` is text.size(), so `start` passes it by one and the loop
        // stops.
        start = end + 1;
    }
    return found;
}

WatermarkStamps::WatermarkStamps(const std::vector<StampedWatermark> &watermarks,
                                 const std::vector<WriterField> &fields)
{
    // Leaving columns_ without elements makes empty() true and every lookup in column() null.
    if (watermarks.empty())
        return;
    columns_.resize(fields.size());
    for (const StampedWatermark &w : watermarks) {
        std::vector<std::size_t> at;
        for (const std::string &name : w.fields) {
            const std::size_t i = fieldIndex(fields, upper(name));
            if (i == fields.size())
                throw std::runtime_error("watermark " + joined(w.fields) +
                                         ": the table has no field " + name);
            if (fields[i].key)
                throw std::runtime_error("watermark " + joined(w.fields) + ": " + name +
                                         " is a key field, which the writer does not change");
            at.push_back(i);
        }
        // Needs at least one field in the watermark, which parseWatermarks guarantees; a list
        // built by hand must keep to it.
        const WriterField &first = fields[at[0]];
        std::vector<Part> parts;
        if (at.size() == 1 && first.type == 'D')
            parts = {Part::Date};
        else if (at.size() == 1 && isTimestamp(first))
            parts = {Part::Timestamp};
        else if (at.size() == 2 && first.type == 'D' && fields[at[1]].type == 'T')
            parts = {Part::Date, Part::Time};
        else
            throw std::runtime_error("watermark " + joined(w.fields) +
                                     ": a date field, a date and a time field, or a 15-digit "
                                     "timestamp field is expected");
        // Runs only after the whole watermark has passed its checks. A field named by two
        // watermarks keeps the rule of the later one.
        for (std::size_t p = 0; p < at.size(); ++p)
            columns_[at[p]] = Column{parts[p], w.on, fields[at[p]].leng, fields[at[p]].type};
    }
}

// The bounds test also covers a table without watermarks, where columns_ has no elements.
const WatermarkStamps::Column *WatermarkStamps::column(std::size_t index) const
{
    return index < columns_.size() && columns_[index] ? &*columns_[index] : nullptr;
}

bool WatermarkStamps::stampedOnInsert(std::size_t index) const
{
    const Column *c = column(index);
    return c && c->on != StampedWatermark::On::Changes;
}

bool WatermarkStamps::stampedOnChange(std::size_t index) const
{
    const Column *c = column(index);
    return c && c->on != StampedWatermark::On::Inserts;
}

bool WatermarkStamps::keptByChanges(std::size_t index) const
{
    const Column *c = column(index);
    return c && c->on == StampedWatermark::On::Inserts;
}

bool WatermarkStamps::blankOnInsert(std::size_t index) const
{
    const Column *c = column(index);
    return c && c->on == StampedWatermark::On::Changes;
}

// Call it only for an index that has a column, for instance after stampedOnInsert or
// stampedOnChange returned true: the pointer is dereferenced untested. Dates and times show the
// server's local time, timestamps show UTC.
void WatermarkStamps::bind(sqlite3_stmt *stmt, int parameter, std::size_t index,
                           const StampMoment &m) const
{
    const Column &c = *column(index);
    std::string value;
    switch (c.part) {
    case Part::Date:
        value = m.local.substr(0, 8);
        break;
    case Part::Time:
        value = m.local.substr(8, 6);
        break;
    case Part::Timestamp:
        if (c.type == 'P') {
            // A packed timestamp goes in as a number, so 20240131120000 carries no leading zero.
            sqlite3_bind_int64(stmt, parameter, std::strtoll(m.utcDigits.c_str(), nullptr, 10));
            return;
        }
        // Pads the 14 digits to the field's length: 15 gives 020240131120000, 14 adds nothing.
        value = std::string(std::size_t(std::max(0, c.leng - 14)), '0') + m.utcDigits;
        break;
    }
    // SQLite has to copy the text, since `value` is gone when the method returns.
    sqlite3_bind_text(stmt, parameter, value.c_str(), -1, SQLITE_TRANSIENT);
}

// A missing table or row means 0, but a row whose value is NULL or empty throws, as it holds no
// number.
int serverOffsetMinutes(sqlite3 *db)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT value FROM sim_system WHERE name = 'timezone_offset_minutes'",
                           -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return 0; // a file without sim_system: the defaults
    }
    std::string text;
    const bool found = sqlite3_step(stmt) == SQLITE_ROW;
    if (found) {
        // The text belongs to the statement, so it is copied before sqlite3_finalize frees it.
        const auto *value = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        text = value ? value : "";
    }
    sqlite3_finalize(stmt);
    if (!found)
        return 0;
    char *end = nullptr;
    const long minutes = std::strtol(text.c_str(), &end, 10);
    // Refuses text without a number, text with anything after it such as "60x", and a full day or
    // more either way.
    if (end == text.c_str() || *end != '\0' || minutes <= -1440 || minutes >= 1440)
        throw std::runtime_error("sim_system 'timezone_offset_minutes' is '" + text +
                                 "': whole minutes from -1439 to 1439 are expected");
    return int(minutes);
}

// The offset is added before the conversion, so gmtime_r serves both texts and the time zone of
// the process plays no part. With utc 0 and an offset of 60 the local text is 19700101010000 and
// the UTC text 19700101000000.
StampMoment stampMoment(long long utc, int offsetMinutes)
{
    auto digits = [](long long seconds) {
        const std::time_t t = std::time_t(seconds);
        std::tm parts{};
        gmtime_r(&t, &parts);
        char text[16];
        std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &parts);
        return std::string(text);
    };
    return {utc, digits(utc + offsetMinutes * 60LL), digits(utc)};
}

} // namespace sapsim
