/*
 * Reads a table by key ranges on several threads and hands its rows to one consumer in key order.
 * The threads meet at an ordered list of ranges under the hand-over's lock: a reader takes the
 * first waiting range, reads it with the lock released, and puts back either its rows or the
 * smaller parts that replace it. The consumer removes the front range once it is read, which frees
 * a place for the readers. The list begins with a single range and grows by splitting.
 * Construction starts no thread; start does, and destruction stops and joins them.
 */
#include "keyrangerun.h"

#include "connectionbudget.h"
#include "keyrangecheck.h"
#include "runhost.h"
#include "runplan.h"
#include "sap/filteroptionrows.h"
#include "sap/sapconnection.h"
#include "sap/syncpoints.h"
#include "throttle.h"
#include "told.h"

#include <algorithm>
#include <climits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// The DATA of a call is made and dropped on the calling thread, and glibc keeps what a
// thread's arena freed for that thread: over many calls on several threads the heap would
// grow with the table. Giving freed pages back after each range keeps memory flat.
void releaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

// The connections that read one range at a time, one per column group, on a thread of their
// own.
class KeyRangeRun::RangeReader : public QThread
{
public:
    RangeReader(KeyRangeRun *owner, size_t groups)
        : owner(owner), throttle(owner->stop, owner->throttleSeconds)
    {
        // The connections report to the reading's owner rather than to the host, so a stop of this
        // reading alone also reaches them.
        for (size_t g = 0; g < groups; ++g)
            connections.push_back(std::make_unique<SapConnection>(&owner->readingOwner));
    }
    ~RangeReader() override
    {
        for (auto &c : connections)
            c->closeConnection();
    }
    void cancelCalls()
    {
        for (auto &c : connections)
            c->cancelCall();
    }

    KeyRangeRun *owner;
    // Indexed by column group. Filled in the constructor and not resized afterwards, which lets
    // cancelCalls walk it while the reader's thread is using it.
    std::vector<std::unique_ptr<SapConnection>> connections;
    // Which connections have made a call, so that the throttle waits before their next one.
    std::vector<bool> called;
    // The server had no room for this read: its range goes back to the others.
    bool gaveUp = false;
    Throttle throttle;

protected:
    void run() override
    {
        called.assign(connections.size(), false);
        owner->readRanges(*this);
        SyncPoints::threadFinishing(this);
    }
};

// The initialisers depend on the order of the members: groupFields must be filled before inFlight
// counts the groups. The block size stays below INT_MAX because a range's call asks one row more;
// a block size of 0 becomes 1, so such a call asks for 2 rows.
KeyRangeRun::KeyRangeRun(RunHost &host, const RunPlan &settings, qint32 blockSize,
                         qint32 throttleSeconds, QVector<KeyField> keys, KeyRangeLayout layout,
                         double expectedRows, quint32 skip)
    : host(host), stop(host.stopSignal()), readingOwner(host, stop), keys(std::move(keys)),
      groupFields(std::move(layout.groupFields)), outputColumns(std::move(layout.columns)),
      function(settings.function), table(settings.table), filter(settings.filter.trimmed()),
      blockSizes(std::clamp(blockSize, 1, INT_MAX - 1)), throttleSeconds(throttleSeconds),
      retries(settings.retries),
      inFlight(std::max(1, ConnectionBudget::rangesAtOnce(settings.maxConnections, 0,
                                                          int(groupFields.size()),
                                                          settings.parallelReads))),
      checkRows(settings.consistentRows), carried(layout.carried), handover(stop),
      activeReads(inFlight), rowsToSkip(skip)
{
    // The member has to be named through this: the parameter of the same name has already been
    // moved from.
    for (const KeyField &k : this->keys)
        keyNames.append(k.name);
    // The run starts from one range with no bounds set; further ranges come from splitting it.
    QueuedRange whole;
    whole.expectedRows = expectedRows;
    ranges.push_back(std::move(whole));
}

KeyRangeRun::~KeyRangeRun()
{
    // The readers end at the stop; their calls in flight with it.
    stop.request();
    // Comes after the stop request, so that a reader whose call is cut short finds the run over
    // and does not make another.
    cancelCalls();
    for (auto &reader : readers) {
        // A reader whose thread was never started is neither running nor finished, and there is
        // nothing to join.
        if (reader->isRunning() || reader->isFinished())
            SyncPoints::joined(reader.get());
    }
}

void KeyRangeRun::start()
{
    // All readers exist before the first thread starts, so the vector does not grow while they
    // work.
    for (int i = 0; i < inFlight; ++i)
        readers.push_back(std::make_unique<RangeReader>(this, groupFields.size()));
    for (auto &reader : readers)
        reader->start(QThread::InheritPriority);
}

// Takes no lock itself: the caller must keep start from adding readers at the same time.
void KeyRangeRun::cancelCalls()
{
    for (auto &reader : readers)
        reader->cancelCalls();
}

bool KeyRangeRun::going() const
{
    return readingOwner.runIsGoing();
}

LogonSettings KeyRangeRun::ReadingOwner::logonSettings() const
{
    return host.logonSettings();
}

RetryPolicy KeyRangeRun::ReadingOwner::retryPolicy() const
{
    return host.retryPolicy();
}

bool KeyRangeRun::ReadingOwner::runIsGoing() const
{
    return !stop.requested() && host.runIsGoing();
}

void KeyRangeRun::ReadingOwner::notice(const SapNotice &notice)
{
    host.notice(notice);
}

void KeyRangeRun::ReadingOwner::fail(const SapError &error)
{
    host.fail(error);
}

// The failure stops the run, which wakes every wait.
Result KeyRangeRun::fail(const QString &message)
{
    host.fail(plainError(message));
    return Result::end();
}

// Loops because a range may be empty or lie wholly within the rows to skip. To skip 120 rows over
// ranges of 50, 50 and 40, the count falls to 70, then 20, and the third range starts at its row
// 20. The pointer returned stays good until a later call moves past the range's last row.
const RangeRows *KeyRangeRun::nextRow(int &rowInRange)
{
    while (!delivering || nextRowInRange >= delivering->rows()) {
        // The range delivered is let go before the next one is taken.
        delivering.reset();
        delivering = nextRange();
        if (!delivering)
            return nullptr;
        nextRowInRange = 0;
        const quint32 rows = quint32(delivering->rows());
        // An empty range also leaves here, since even 0 rows to skip is not less than its 0 rows.
        if (rowsToSkip >= rows) {
            rowsToSkip -= rows;
            delivering.reset();
            continue;
        }
        // Reached once for a range that delivers something; a range skipped whole adds no torn
        // rows.
        torn.add(delivering->torn);
        nextRowInRange = int(rowsToSkip);
        rowsToSkip = 0;
    }
    rowInRange = nextRowInRange++;
    return delivering.get();
}

std::unique_ptr<RangeRows> KeyRangeRun::nextRange()
{
    auto held = handover.lock();
    // An empty list ends the wait too: it means that the last range has been delivered.
    const auto headRead = [this] {
        return ranges.empty() || ranges.front().state == QueuedRange::State::Read;
    };
    if (!handover.until(held, headRead, [this] { return going(); }) || ranges.empty())
        return nullptr;
    std::unique_ptr<RangeRows> rows = std::move(ranges.front().rows);
    ranges.pop_front();
    // The range taken no longer counts towards inFlight, so a waiting reader may now find room for
    // another one.
    handover.wake(held);
    return rows;
}

// Builds the test that logons and calls apply to a failure: true hands the failure back, false
// leaves it to the usual handling. The count of active reads changes under the lock, because
// several readers can be refused at the same moment.
GiveUpOn KeyRangeRun::giveUpOn(RangeReader &reader)
{
    return [this, &reader](const SapError &error) {
        if (!ConnectionBudget::serverIsFull(error.key, error.message))
            return false;
        auto lock = handover.lock();
        if (!activeReads.giveUpOne())
            return false;
        const QString warning = activeReads.takeWarning(table);
        // Released first, so that the host is not called with the hand-over's lock held.
        lock.unlock();
        if (!warning.isEmpty())
            host.notice(SapNotice{2, warning, true});
        // Callers look at this flag to tell a reader given up from a failure that must be told to
        // the host.
        reader.gaveUp = true;
        return true;
    };
}

Result KeyRangeRun::logOn(RangeReader &reader)
{
    const GiveUpOn giveUp = giveUpOn(reader);
    for (auto &c : reader.connections) {
        if (!going())
            return Result::end();
        Result opened = c->logOn(giveUp);
        if (opened.ended())
            return reader.gaveUp ? Result::end() : told(host, std::move(opened));
    }
    return Result::on();
}

// A reader leaves this loop when no work can come any more, when the run is over, when its read
// failed or when it was given up. Each way out wakes the others, so that they look at the list
// again.
void KeyRangeRun::readRanges(RangeReader &reader)
{
    if (logOn(reader).ended()) {
        for (auto &c : reader.connections)
            c->closeConnection();
        // A reader given up leaves its ranges to the others, which may now take more.
        handover.wake();
        return;
    }
    auto held = handover.lock();
    for (;;) {
        bool done = false;
        QueuedRange *queued = nullptr;
        // Taking the range is part of the wait's condition, so finding and marking it happen under
        // one hold of the lock and two readers cannot get the same range.
        const auto taken = [&] { return (queued = takeRange(done)) != nullptr || done; };
        if (!handover.until(held, taken, [this] { return going(); }) || done)
            break;
        // The pointer survives without the lock: list nodes do not move, the consumer removes
        // ranges already read, and a range being read is replaced by its own reader alone.
        held.unlock();
        RangeRead read;
        const Result result = readRange(reader, *queued, read);
        releaseFreedMemory();
        if (reader.gaveUp) {
            // The slots the read held go to the others before its range does.
            for (auto &c : reader.connections)
                c->closeConnection();
            held.lock();
            queued->state = QueuedRange::State::Waiting;
            break;
        }
        held.lock();
        // The range stays marked as being read, so the others do not take the table for finished;
        // they leave because the run is no longer going.
        if (result.ended())
            break;
        putInPlace(*queued, std::move(read));
        handover.wake(held);
    }
    handover.wake(held);
}

// Needs the hand-over's lock. With inFlight 3 and the ranges read, being read, waiting, read,
// three places are held; the last range is let go, two remain held, and the waiting one is taken.
KeyRangeRun::QueuedRange *KeyRangeRun::takeRange(bool &done)
{
    auto waiting = ranges.end();
    int held = 0;
    // A range being read may still come back as several parts, so done stays false while there is
    // one.
    bool beingRead = false;
    for (auto it = ranges.begin(); it != ranges.end(); ++it) {
        if (it->state == QueuedRange::State::Waiting) {
            if (waiting == ranges.end())
                waiting = it;
        } else if (it->state == QueuedRange::State::BeingRead) {
            ++held;
            beingRead = true;
        } else if (it->rows && it->rows->rows() > 0) {
            // A range read as empty holds no rows in memory and takes up no place.
            ++held;
        }
    }
    // Nothing left that could give more work.
    done = waiting == ranges.end() && !beingRead;
    if (waiting != ranges.end() && held >= inFlight)
        letGoOfRangeBehind(waiting, held);
    if (waiting == ranges.end() || held >= inFlight)
        return nullptr;
    waiting->state = QueuedRange::State::BeingRead;
    return &*waiting;
}

// Goes from the back, so the range whose delivery is furthest off is read again. Ranges before the
// waiting one are kept, as they are delivered sooner. When none qualifies, held stays as it was
// and the reader has to wait.
void KeyRangeRun::letGoOfRangeBehind(std::list<QueuedRange>::iterator waiting, int &held)
{
    for (auto it = ranges.end(); it != waiting;) {
        --it;
        if (it->state == QueuedRange::State::Read && it->rows && it->rows->rows() > 0) {
            it->rows.reset();
            it->state = QueuedRange::State::Waiting;
            --held;
            return;
        }
    }
}

// Needs the hand-over's lock. After a split the queued reference is dead, because its list entry
// is erased; the caller must not use it again.
void KeyRangeRun::putInPlace(QueuedRange &queued, RangeRead read)
{
    if (read.rows) {
        queued.rows = std::move(read.rows);
        queued.state = QueuedRange::State::Read;
        return;
    }
    // The parts take the range's place, so the output keeps its order.
    auto at = std::find_if(ranges.begin(), ranges.end(),
                           [&queued](const QueuedRange &r) { return &r == &queued; });
    // Each part goes in before the old range, which keeps them in order: A, Q, C with the parts P1
    // and P2 becomes A, P1, Q, C, then A, P1, P2, Q, C, and Q is erased. The parts begin as
    // waiting.
    for (qsizetype i = 0; i < read.parts.parts.size(); ++i) {
        QueuedRange part;
        part.range = read.parts.parts[i];
        part.expectedRows = read.parts.expectedRows[i];
        ranges.insert(at, std::move(part));
    }
    ranges.erase(at);
}

Result KeyRangeRun::failKeyCheck(const QString &message)
{
    // Readers of other ranges may meet the same fault at once: the run tells it once.
    if (keyCheckFailed.exchange(true))
        return Result::end();
    return fail(message);
}

Result KeyRangeRun::failKeyNotUnique()
{
    return fail(QStringLiteral("SAP Extraction: the key fields of table %1 do not tell its rows "
                               "apart, so it cannot be read by key ranges. Switch off \"Read by "
                               "key ranges\" to read it by row numbers.")
                    .arg(table));
}

// Repeats the call until it succeeds, the run ends, the reader is given up or the failure cannot
// be met with a smaller block. With a block of 1000 rows a range asks for 1001, while a call for 7
// keys asks for exactly 7.
Result KeyRangeRun::readGroup(RangeReader &reader, int group, const QStringList &options,
                              qsizetype exactKeys, TableAnswer &answer, quint32 &asked)
{
    SapConnection &connection = *reader.connections[size_t(group)];
    for (;;) {
        if (reader.called[size_t(group)])
            reader.throttle.wait([this] { return going(); });
        // Checked after the throttle's wait, during which the run may have ended.
        if (!going())
            return Result::end();
        reader.called[size_t(group)] = true;
        // One row more than a block tells a full range from one that fits.
        asked = exactKeys > 0 ? quint32(exactKeys) : quint32(blockSizes.rows()) + 1;
        ReadRequest call =
            readRequest(function, table, options, groupFields[size_t(group)], 0, asked);
        // A call by keys must get all of them.
        const bool range = exactKeys == 0;
        call.fewerRowsAfterTimeOuts = range;
        call.giveUpOn = giveUpOn(reader);
        Result called = callTable(connection, call, answer);
        if (called.goesOn()) {
            if (range && answer.asked > 0 && answer.asked < asked)
                tookFewerRows(asked, answer.asked);
            // The caller judges fullness by this number. If 1001 rows were asked but the answer
            // came from a call for 501, then 501 rows already mean that the range may hold more.
            asked = answer.asked > 0 ? answer.asked : asked;
            return going() ? Result::on() : Result::end();
        }
        if (reader.gaveUp)
            return Result::end();
        if (!halvedAfter(called, asked))
            return told(host, std::move(called));
        // The aborted call ended the connection.
        connection.closeConnection();
        // The connection's called flag stays set, so the throttle also applies to the repeated
        // call.
        Result loggedOn = connection.logOn(call.giveUpOn);
        if (reader.gaveUp || told(host, std::move(loggedOn)).ended())
            return Result::end();
    }
}

// Both numbers include the extra row of a range's call: 1001 asked and 501 answered shrink the
// block from 1000 to 500. The lower bound keeps the block at one row at least.
void KeyRangeRun::tookFewerRows(quint32 asked, quint32 answered)
{
    const BlockSizePolicy::Halving halving = blockSizes.shrinkTo(
        int(asked) - 1, std::max(1, int(answered) - 1), QStringLiteral("TIME_OUT"));
    if (!halving.warning.isEmpty())
        host.notice(SapNotice{2, halving.warning, true});
}

// False when the call ended without an error, for instance at a stop, when it failed for another
// reason than its size, or when no smaller block is left. The caller then passes the result on as
// it is.
bool KeyRangeRun::halvedAfter(const Result &called, quint32 asked)
{
    const SapError *error = called.error();
    if (!error || asked <= 1 ||
        BlockSizePolicy::abortOf(error->key) != BlockSizePolicy::Abort::TooLarge)
        return false;
    // A range's call asks one row more than a block.
    const BlockSizePolicy::Halving halving = blockSizes.halve(int(asked) - 1, error->key);
    if (halving.rows == 0)
        return false;
    if (!halving.warning.isEmpty())
        host.notice(SapNotice{2, halving.warning, true});
    return true;
}

// The key fields lead the line in every group, so field f of the answer is key field f.
void KeyRangeRun::keysOf(const TableAnswer &answer, QVector<KeyValues> &rows) const
{
    rows.resize(answer.rows);
    for (int r = 0; r < answer.rows; ++r) {
        KeyValues &k = rows[r];
        k.clear();
        const char16_t *line = answer.line(r);
        for (qsizetype f = 0; f < keys.size(); ++f) {
            const int start = answer.offsets[f];
            k.append(KeyRanges::keyText(line, start, start + answer.lengths[f], keys[f].type));
        }
    }
}

// Checks the width of the literals, makes the call, then takes the keys and lines out of the
// answer. An empty result means that the run is over or that the failure has already been told, so
// callers add no message.
std::optional<ConsistentRange::GroupAnswer>
KeyRangeRun::callGroup(RangeReader &reader, int group, const KeyRange &range,
                       const QVector<KeyValues> *exactKeys, RangeRows &rows)
{
    {
        const auto wide = exactKeys
                              ? KeyRangeCheck::wideLiteral(*exactKeys, keys, filterOptionRowWidth)
                              : KeyRangeCheck::wideLiteral(range, keys, filterOptionRowWidth);
        if (wide) {
            (void)failKeyCheck(
                KeyRangeCheck::wideLiteralMessage(table, *wide, filterOptionRowWidth));
            return std::nullopt;
        }
    }
    const QString condition = exactKeys ? SnapshotCheck::keySetCondition(keyNames, *exactKeys)
                                        : KeyRanges::condition(range, keys);
    // The answer lives in the range's deque, where adding another for a later group or re-read
    // leaves references to this one valid.
    TableAnswer &answer = rows.answers.emplace_back();
    quint32 asked = 0;
    if (readGroup(reader, group, KeyRanges::optionRows(filter, condition),
                  exactKeys ? exactKeys->size() : 0, answer, asked)
            .ended())
        return std::nullopt;
    ConsistentRange::GroupAnswer result;
    result.answer = int(rows.answers.size()) - 1;
    keysOf(answer, result.keys);
    // Neighbouring ranges rely on their bounds: a row outside them could be output twice or out of
    // order, so the run fails instead.
    if (!exactKeys) {
        if (const int outside = KeyRangeCheck::firstKeyOutside(range, result.keys, keys);
            outside >= 0) {
            (void)failKeyCheck(KeyRangeCheck::outsideMessage(table, keys, result.keys[outside]));
            return std::nullopt;
        }
    }
    result.lines.reserve(answer.rows);
    // These are views into the answer's text, not copies, and are good as long as the range's rows
    // exist.
    for (int r = 0; r < answer.rows; ++r)
        result.lines.append(QStringView(answer.line(r), answer.width));
    // With a block of 1000 rows, 1001 were asked: 1000 rows came back whole, 1001 mean there may
    // be more. A call by keys is never full.
    result.full = !exactKeys && quint32(answer.rows) >= asked;
    // The end of the last carried field, counted from the start of the line. With two keys and one
    // carried field, that is the third field: offset 12 and length 8 give 20.
    if (const qsizetype last = keys.size() + carried - 1;
        carried > 0 && last < answer.offsets.size())
        result.carriedUnits = answer.offsets[last] + answer.lengths[last];
    return result;
}

// The group calls gather their answers in one RangeRows, which is handed over only if the range
// was read whole. On a split it is dropped, and the parts are read afresh.
Result KeyRangeRun::readRange(RangeReader &reader, const QueuedRange &queued, RangeRead &read)
{
    auto rows = std::make_unique<RangeRows>();
    const ConsistentRange::Settings check{int(groupFields.size()), checkRows, std::max(0, retries),
                                          blockSizes.rows(), carried > 0};
    ConsistentRange::Result result = ConsistentRange::read(
        check,
        [&](int group, const QVector<KeyValues> *exactKeys) {
            return callGroup(reader, group, queued.range, exactKeys, *rows);
        },
        [this](const QVector<KeyValues> &k) { return KeyRanges::sortedByKey(k, keys); });
    using Outcome = ConsistentRange::Result::Outcome;
    switch (result.outcome) {
    case Outcome::Ended:
        return Result::end();
    case Outcome::DuplicateKey:
        return failKeyNotUnique();
    // The estimate is raised to twice the keys seen when it was too low: 800 rows expected but
    // 1001 keys read make it 2002.
    case Outcome::Full:
        // More than a block: nothing of it is output, its parts are read instead.
        read.parts = KeyRanges::split(queued.range, result.fullKeys, keys,
                                      std::max(queued.expectedRows, 2.0 * result.fullKeys.size()),
                                      blockSizes.rows());
        if (read.parts.duplicateKey || read.parts.parts.isEmpty())
            return failKeyNotUnique();
        // A first part as large as the range itself would fill up and be split again without end.
        if (KeyRangeCheck::firstPartNoSmaller(queued.range, read.parts) >= 0)
            return failKeyCheck(
                KeyRangeCheck::noProgressMessage(table, keys, result.fullKeys.value(0)));
        return Result::on();
    case Outcome::Read:
        break;
    }
    rows->lines = std::move(result.rows);
    rows->torn = std::move(result.torn);
    // Having rows here is what tells putInPlace that the range was read and not split.
    read.rows = std::move(rows);
    return Result::on();
}
