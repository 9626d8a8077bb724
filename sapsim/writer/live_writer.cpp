/*
 * Plays a second user who keeps writing to one table of a system file while others read it.
 * writeLive opens the file and calls the Writer for one transaction after another until the number
 * of commits, the time or the stop flag ends the loop. Each transaction picks random rows by
 * rowid, copies some under a new top key, deletes some and changes some, and adds an event for
 * each to the log. Non-key fields are derived from the commit's number or, for watermark fields,
 * from one moment taken per commit. LiveWriter runs the same loop in a thread of its own.
 */
#include "live_writer.h"

#include "compared_value.h"
#include "sql_identifier.h"
#include "watermark_stamps.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace sapsim {

namespace {

using Field = WriterField;

// Owns one prepared statement. Copying is forbidden because two owners would finalize the same
// statement.
class Statement
{
public:
    Statement(sqlite3 *db, const std::string &sql)
    {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
            const std::string message = sqlite3_errmsg(db);
            // The destructor does not run when a constructor throws, so the cleanup is done here,
            // after the message has been copied.
            sqlite3_finalize(stmt_);
            throw std::runtime_error("cannot prepare " + sql + ": " + message);
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    sqlite3_stmt *get() const { return stmt_; }
    // Steps once after a reset; true on a row.
    bool step()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(stmt_)));
        return rc == SQLITE_ROW;
    }
    // Clearing sets the parameters to null, so no value of an earlier row can slip into the next
    // one. The code sqlite3_reset returns repeats the last step's error, which step() has already
    // thrown.
    void reset()
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

private:
    sqlite3_stmt *stmt_ = nullptr;
};

void exec(sqlite3 *db, const std::string &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // SQLite allocated the text, so it is copied and then released with sqlite3_free before
        // the throw.
        const std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw std::runtime_error(sql + ": " + message);
    }
}

// Reads the table's fields in the order of their position, with the rowid deciding between equal
// ones. The Writer builds its column lists and parameter numbers on this order.
std::vector<Field> loadFields(sqlite3 *db, const std::string &table)
{
    Statement q(db, "SELECT fieldname, inttype, leng, keyflag FROM sim_fields WHERE tabname = ? "
                    "ORDER BY position, rowid");
    sqlite3_bind_text(q.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<Field> fields;
    while (q.step()) {
        // A missing or empty type counts as C, and lower case is raised, so that bindVersion and
        // nextKey can compare with capitals only.
        const auto *type = reinterpret_cast<const char *>(sqlite3_column_text(q.get(), 1));
        fields.push_back(
            {reinterpret_cast<const char *>(sqlite3_column_text(q.get(), 0)),
             char(std::toupper(static_cast<unsigned char>(type && *type ? *type : 'C'))),
             sqlite3_column_int(q.get(), 2), sqlite3_column_int(q.get(), 3) != 0});
    }
    if (fields.empty())
        throw std::runtime_error("table " + table + " has no fields in sim_fields");
    // topSql and insertRow rely on this: both need a last key field.
    if (std::none_of(fields.begin(), fields.end(), [](const Field &f) { return f.key; }))
        throw std::runtime_error("table " + table + " has no key field");
    return fields;
}

// padded(42, 5) gives "00042"; a number wider than width is not cut.
std::string padded(long long value, int width)
{
    std::string digits = std::to_string(value);
    if (int(digits.size()) < width)
        digits.insert(0, std::size_t(width - int(digits.size())), '0');
    return digits;
}

// What a non-key field holds after commit `v`.
void bindVersion(sqlite3_stmt *stmt, int index, const Field &f, long long v)
{
    // Ten to the power of the field's length. The exponent stops at 18 because 10^19 no longer
    // fits a long long.
    long long modulus = 1;
    for (int i = 0; i < std::min(f.leng, 18); ++i)
        modulus *= 10;
    switch (f.type) {
    case 'N':
        // The low digits are kept, as they differ from commit to commit: with length 3, commit
        // 1234 writes "234" and commit 1000 writes "000".
        sqlite3_bind_text(stmt, index, padded(v % modulus, f.leng).c_str(), -1, SQLITE_TRANSIENT);
        return;
    case 'P':
    case 'I':
        // The second bound keeps the value within a signed 32-bit integer. With length 4, commit
        // 12345 writes 2345.
        sqlite3_bind_int64(stmt, index, v % std::min(modulus, 2000000000LL));
        return;
    case 'D': {
        // Counts in months of 28 days, so that every result is a valid date, and starts again
        // after 50 years. Commit 400 gives year 2000 + 1, month 14 % 12 + 1 = 3 and day 8 + 1 = 9,
        // thus "20010309".
        const long long day = v % (28 * 12 * 50);
        const std::string date =
            padded(2000 + day / 336, 4) + padded(day / 28 % 12 + 1, 2) + padded(day % 28 + 1, 2);
        sqlite3_bind_text(stmt, index, date.c_str(), -1, SQLITE_TRANSIENT);
        return;
    }
    case 'T': {
        // The commit number as a second of the day: 3725 gives "010205".
        const long long s = v % 86400;
        const std::string time = padded(s / 3600, 2) + padded(s / 60 % 60, 2) + padded(s % 60, 2);
        sqlite3_bind_text(stmt, index, time.c_str(), -1, SQLITE_TRANSIENT);
        return;
    }
    case 'X':
        // These fields are null after any commit, so they do not tell which one wrote the row.
        sqlite3_bind_null(stmt, index);
        return;
    default: {
        // Cut from the left, so that the changing digits stay: with length 3, commit 12345 writes
        // "345". A length of 0 gives an empty text.
        std::string text = std::to_string(v);
        if (int(text.size()) > f.leng)
            text = text.substr(text.size() - std::size_t(std::max(f.leng, 0)));
        sqlite3_bind_text(stmt, index, text.c_str(), -1, SQLITE_TRANSIENT);
    }
    }
}

// The value after `top` in key order: a number plus one; a text with its trailing digits
// counted up (a text without any gets a 1).
std::string nextKey(const std::string &top, const Field &f)
{
    // An empty top reads as 0 and so gives 1. For N the leading zeros are restored: "0041" becomes
    // "0042" with length 4.
    if (f.type == 'N' || f.type == 'I' || f.type == 'P') {
        const long long next = std::strtoll(top.c_str(), nullptr, 10) + 1;
        return f.type == 'N' ? padded(next, f.leng) : std::to_string(next);
    }
    std::string next = top;
    std::size_t i = next.size();
    // Carries from right to left, as on paper: in "AB19" the 9 turns to 0 and the 1 to 2, which
    // gives "AB20".
    while (i > 0 && std::isdigit(static_cast<unsigned char>(next[i - 1]))) {
        if (next[i - 1] != '9') {
            ++next[i - 1];
            return next;
        }
        next[--i] = '0';
    }
    // Nothing was carried, so the text has no digit at its end: "ABC" becomes "ABC1".
    if (i == next.size())
        return next + "1";
    // The carry ran through all trailing digits, so a 1 goes in front of them: "A99" is "A00" by
    // now and becomes "A100".
    next.insert(i, "1");
    return next;
}

// Null becomes an empty text. The length is asked for after the text, because sqlite3_column_text
// may convert the value, and it keeps any zero bytes inside.
std::string columnText(sqlite3_stmt *stmt, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return text ? std::string(text, std::size_t(sqlite3_column_bytes(stmt, column))) : "";
}

// The SplitMix64 generator: a fixed odd step moves the state through all 2^64 values, and the
// shifts and multiplications mix it. One seed gives one sequence, which the choice of rows and a
// random lag share.
class Random
{
public:
    explicit Random(std::uint64_t seed) : state_(seed + 0x9E3779B97F4A7C15ULL) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_;
};

// Prepares its statements once and reuses them for each commit. The connection and the options are
// not owned and must outlive it. The table needs a rowid, by which rows are picked, changed and
// deleted.
class Writer
{
public:
    Writer(sqlite3 *db, const LiveWriteOptions &options)
        : db_(db), options_(options), fields_(loadFields(db, options.table)),
          quoted_(quoteIdentifier(options.table)), stamps_(options.watermarks, fields_),
          offsetMinutes_(stamps_.empty() ? 0 : serverOffsetMinutes(db)), random_(options.seed),
          // Apart, so that each is one step of the table's b-tree: together they scan it.
          range_(db, "SELECT (SELECT min(rowid) FROM " + quoted_ + "), (SELECT max(rowid) FROM " +
                         quoted_ + ")"),
          pick_(db, "SELECT rowid, " + columnList() + " FROM " + quoted_ +
                        " WHERE rowid >= ? ORDER BY rowid LIMIT 1"),
          top_(db, topSql()), insert_(db, insertSql()),
          delete_(db, "DELETE FROM " + quoted_ + " WHERE rowid = ?"), change_(db, changeSql())
    {}

    // Runs one transaction, in which either all rows are written or none. Inserts come first, so a
    // delete or change may hit a row that the same commit inserted.
    void commit(long long version, std::vector<LiveWriteEvent> &events)
    {
        const std::size_t first = events.size();
        // Takes the write lock at once, waiting for as long as the busy timeout allows, rather
        // than at the first write after reading. It stands outside the try because a failure here
        // leaves no transaction to roll back.
        exec(db_, "BEGIN IMMEDIATE");
        // The moment is taken once the file is ours, as an application stamps a document in
        // its transaction; a late commit's stamp lies further back.
        moment_ = stamps_.empty() ? StampMoment{} : stampMoment(stampSeconds(), offsetMinutes_);
        try {
            for (int i = 0; i < options_.inserts; ++i)
                insertRow(version, events);
            for (int i = 0; i < options_.deletes; ++i)
                deleteRow(version, events);
            for (int i = 0; i < options_.changes; ++i)
                changeRow(version, events);
            exec(db_, "COMMIT");
            // first is where this commit's events begin, so those of earlier commits keep their
            // own stamps. All rows of one commit share one moment.
            for (std::size_t i = first; i < events.size(); ++i) {
                events[i].stampUtc = moment_.utc;
                events[i].stampLocal = moment_.local;
            }
        } catch (...) {
            // Its result is ignored: SQLite may have rolled back on its own already, and the first
            // error is the one to pass on.
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }

private:
    // The lag includes both ends: for 5 to 20 the divisor is 16, so 0 to 15 seconds are added to
    // the 5.
    long long stampSeconds()
    {
        const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
        const long long low = (long long)options_.lagMin.count();
        // A maximum below the minimum counts as the minimum, which keeps the divisor below at 1 or
        // more.
        const long long high = std::max(low, (long long)options_.lagMax.count());
        // A fixed lag draws no random number, so it leaves the sequence to the choice of rows.
        if (high == low)
            return now - low;
        return now - low - (long long)(random_.next() % std::uint64_t(high - low + 1));
    }

    // A non-key field's value in a row that commit `version` writes.
    void bindWritten(sqlite3_stmt *stmt, int parameter, std::size_t field, long long version,
                     bool insert) const
    {
        // Inserts and changes have separate sets of stamped fields. A field that is blank on
        // insert gets its null here, and any other field shows the number of the commit.
        if (insert ? stamps_.stampedOnInsert(field) : stamps_.stampedOnChange(field))
            stamps_.bind(stmt, parameter, field, moment_);
        else if (insert && stamps_.blankOnInsert(field))
            sqlite3_bind_null(stmt, parameter);
        else
            bindVersion(stmt, parameter, fields_[field], version);
    }

    std::string topSql() const
    {
        // Compared as a condition compares, so that the key index answers it.
        std::string where;
        // Trails one key field behind the loop: a key becomes a condition only when another
        // follows. Keys A, B and C thus give max(C) where A and B are equal to the parameters, and
        // a single key gives no condition at all.
        const Field *last = nullptr;
        for (const Field &f : fields_) {
            if (!f.key)
                continue;
            if (last) {
                where += (where.empty() ? " WHERE " : " AND ") +
                         comparedValue(last->name, last->type) + " = " +
                         comparedExpression("?", last->type);
            }
            last = &f;
        }
        // last is set, since loadFields refuses a table without a key.
        return "SELECT max(" + comparedValue(last->name, last->type) + ") FROM " + quoted_ + where;
    }

    // Follows the order of fields_, so field i is column i + 1 of pick_, behind the rowid, and
    // parameter i + 1 of insert_.
    std::string columnList() const
    {
        std::string columns;
        for (const Field &f : fields_)
            columns += (columns.empty() ? "" : ",") + quoteIdentifier(f.name);
        return columns;
    }

    std::string insertSql() const
    {
        std::string marks;
        for (std::size_t i = 0; i < fields_.size(); ++i)
            marks += i ? ",?" : "?";
        return "INSERT INTO " + quoted_ + " (" + columnList() + ") VALUES (" + marks + ")";
    }

    std::string changeSql() const
    {
        std::string set;
        // changeRow binds its values with this same test in this same order, so the two must be
        // changed together. The rowid is the parameter after the last field.
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (!fields_[i].key && !stamps_.keptByChanges(i))
                set += (set.empty() ? "" : ",") + quoteIdentifier(fields_[i].name) + " = ?";
        }
        // A table of key fields alone has nothing to change: the rowid stands in.
        return "UPDATE " + quoted_ + " SET " + (set.empty() ? "rowid = rowid" : set) +
               " WHERE rowid = ?";
    }

    // A random row; false when the table is empty. Its columns start at 1 in pick_.
    bool pickRow()
    {
        range_.reset();
        // Without rows the query still returns a row, with null for both ends, so the step alone
        // does not show an empty table.
        if (!range_.step() || sqlite3_column_type(range_.get(), 0) == SQLITE_NULL)
            return false;
        // Draws from the whole span of rowids, both ends included. If the number drawn was
        // deleted, pick_ takes the next higher rowid, and the highest one ensures that there is a
        // match.
        const long long low = sqlite3_column_int64(range_.get(), 0);
        const long long high = sqlite3_column_int64(range_.get(), 1);
        pick_.reset();
        sqlite3_bind_int64(pick_.get(), 1,
                           low + (long long)(random_.next() % std::uint64_t(high - low + 1)));
        return pick_.step();
    }

    // Reads the row pick_ stands on, so it must be called after pickRow() and before pick_ is
    // reset. The rowid in column 0 shifts the fields by one.
    std::vector<std::string> pickedKey() const
    {
        std::vector<std::string> key;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].key)
                key.push_back(columnText(pick_.get(), int(i + 1)));
        }
        return key;
    }

    // A copy of a random row at the top of its leading key fields' values.
    void insertRow(long long version, std::vector<LiveWriteEvent> &events)
    {
        // An empty table has nothing to copy, so no row is written and no event is logged.
        if (!pickRow())
            return;
        top_.reset();
        int parameter = 0;
        // The last key field gets a new value, while the key fields before it are copied from the
        // picked row.
        std::size_t lastKey = 0;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].key)
                lastKey = i;
        }
        // Goes through the keys in the order in which topSql wrote their parameters.
        for (std::size_t i = 0; i < lastKey; ++i) {
            if (fields_[i].key)
                sqlite3_bind_value(top_.get(), ++parameter,
                                   sqlite3_column_value(pick_.get(), int(i + 1)));
        }
        // An aggregate returns one row in any case, so the result needs no check.
        top_.step();
        // If the picked row has the key (100, 7) and the highest second value under 100 is 12, the
        // new row gets (100, 13).
        const std::string next = nextKey(columnText(top_.get(), 0), fields_[lastKey]);
        insert_.reset();
        LiveWriteEvent event{LiveWriteEvent::Kind::Insert, {}, version};
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const Field &f = fields_[i];
            const int index = int(i + 1);
            if (i == lastKey) {
                sqlite3_bind_text(insert_.get(), index, next.c_str(), -1, SQLITE_TRANSIENT);
                event.key.push_back(next);
            } else if (f.key) {
                // The value is bound before columnText reads it, because reading it as text may
                // convert the column in place.
                sqlite3_bind_value(insert_.get(), index, sqlite3_column_value(pick_.get(), index));
                event.key.push_back(columnText(pick_.get(), index));
            } else {
                bindWritten(insert_.get(), index, i, version, true);
            }
        }
        // Throws if the table refuses the row, for instance for a duplicate key, and commit() then
        // rolls back. The event is added only after the step succeeded.
        insert_.step();
        events.push_back(std::move(event));
    }

    void deleteRow(long long version, std::vector<LiveWriteEvent> &events)
    {
        if (!pickRow())
            return;
        // The key is read before the row is deleted, as the log could not name the row afterwards.
        LiveWriteEvent event{LiveWriteEvent::Kind::Delete, pickedKey(), version};
        delete_.reset();
        sqlite3_bind_int64(delete_.get(), 1, sqlite3_column_int64(pick_.get(), 0));
        delete_.step();
        events.push_back(std::move(event));
    }

    // Key fields are never set, so the key in the event names the row both before and after the
    // change.
    void changeRow(long long version, std::vector<LiveWriteEvent> &events)
    {
        if (!pickRow())
            return;
        LiveWriteEvent event{LiveWriteEvent::Kind::Change, pickedKey(), version};
        change_.reset();
        int index = 0;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            // Must stay the same test as in changeSql, or values would land in the wrong columns.
            if (!fields_[i].key && !stamps_.keptByChanges(i))
                bindWritten(change_.get(), ++index, i, version, false);
        }
        // index has counted the fields bound, so the rowid takes the next parameter. In a table of
        // key fields alone that is parameter 1.
        sqlite3_bind_int64(change_.get(), index + 1, sqlite3_column_int64(pick_.get(), 0));
        change_.step();
        events.push_back(std::move(event));
    }

    // Members are initialized in the order of declaration. The statements must stay last, because
    // their SQL is built from fields_, quoted_ and stamps_.
    sqlite3 *db_;
    const LiveWriteOptions &options_;
    const std::vector<Field> fields_;
    const std::string quoted_;
    const WatermarkStamps stamps_;
    const int offsetMinutes_;
    StampMoment moment_;
    Random random_;
    Statement range_;
    Statement pick_;
    Statement top_;
    Statement insert_;
    Statement delete_;
    Statement change_;
};

} // namespace

// Does not throw on a std::exception but puts its message into log.error, next to the count of the
// commits made until then. stop may be null.
LiveWriteLog writeLive(const std::string &path, const LiveWriteOptions &options,
                       const std::atomic<bool> *stop)
{
    LiveWriteLog log;
    sqlite3 *db = nullptr;
    try {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path + ": " +
                                     (db ? sqlite3_errmsg(db) : "out of memory"));
        // Waits up to 30 seconds for a lock that another connection holds, before a statement
        // fails as busy.
        sqlite3_busy_timeout(db, 30000);
        // In this mode readers go on reading while a commit is written. The setting is stored in
        // the file and outlasts this connection.
        if (options.writeAheadLog)
            exec(db, "PRAGMA journal_mode = WAL");
        // Lives inside the try block, so its statements are finalized before sqlite3_close below,
        // also after an exception.
        Writer writer(db, options);
        const auto end = std::chrono::steady_clock::now() + options.duration;
        while (log.commits < options.commits && std::chrono::steady_clock::now() < end &&
               !(stop && stop->load())) {
            // Versions run on from firstCommit without gaps, because the count grows only once a
            // commit has succeeded.
            writer.commit(options.firstCommit + log.commits, log.events);
            ++log.commits;
            std::this_thread::sleep_for(options.every);
        }
    } catch (const std::exception &e) {
        log.error = e.what();
    }
    // Reached after success and failure alike. Even a failed open may leave a handle that has to
    // be closed.
    sqlite3_close(db);
    return log;
}

// The thread starts inside the initializer list and uses stop_ and log_, so both must be
// constructed before thread_. It holds its own path and options, so the caller's need not live on.
LiveWriter::LiveWriter(std::string path, LiveWriteOptions options)
    : thread_([this, path = std::move(path), options = std::move(options)] {
          log_ = writeLive(path, options, &stop_);
      })
{}

// A std::thread that is destroyed while still joinable ends the program, so the writer is stopped
// and joined first.
LiveWriter::~LiveWriter()
{
    finish();
}

// Blocks until the loop ends by itself. The join also makes it valid to read log_, which the
// thread assigns at its end; a later call skips the join and returns the same log.
LiveWriteLog LiveWriter::wait()
{
    if (thread_.joinable())
        thread_.join();
    return log_;
}

// The flag is seen before the next commit, so this may wait for the current commit and the pause
// after it.
LiveWriteLog LiveWriter::finish()
{
    stop_ = true;
    return wait();
}

} // namespace sapsim
