#include "keyrangerun.h"

#include "extractionrun.h"
#include "runhost.h"
#include "sap/sapconnection.h"
#include "sap/syncpoints.h"
#include "told.h"

#include <algorithm>
#include <chrono>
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

// How often a wait of the run looks at the run again, besides the wake-ups that stop sends.
constexpr int pollMs = 20;

} // namespace

// The connections that read one range, one per column group, on a thread of their own.
class KeyRangeRun::Team : public QThread
{
public:
    Team(KeyRangeRun *owner, size_t groups) : owner(owner)
    {
        for (size_t g = 0; g < groups; ++g)
            connections.push_back(std::make_unique<SapConnection>(&owner->host));
    }
    ~Team() override
    {
        for (auto &c : connections)
            c->closeConnection();
    }
    void wake()
    {
        SyncPoints::release(throttleSemaphore, 100);
        for (auto &c : connections) {
            c->wake();
            c->cancelCall();
        }
    }

    KeyRangeRun *owner;
    std::vector<std::unique_ptr<SapConnection>> connections;
    // Which connections have made a call, so that the throttle waits before their next one.
    std::vector<bool> called;
    QSemaphore throttleSemaphore;

protected:
    void run() override
    {
        called.assign(connections.size(), false);
        owner->teamLoop(*this);
        SyncPoints::threadFinishing(this);
    }
};

KeyRangeRun::KeyRangeRun(RunHost &host, const RunPlan &settings, qint32 blockSize,
                         qint32 throttleSeconds, QVector<KeyField> keys, KeyRangeLayout layout,
                         double expectedRows, quint32 skip)
    : skipLeft(skip), host(host), keys(std::move(keys)), groupFields(std::move(layout.groupFields)),
      outputColumns(std::move(layout.columns)), function(settings.function), table(settings.table),
      filter(settings.filter.trimmed()), blockSize(std::clamp(blockSize, 1, INT_MAX - 1)),
      throttleSeconds(throttleSeconds), retries(settings.retries), inFlight(settings.parallelReads)
{
    Slot whole;
    whole.expectedRows = expectedRows;
    queue.push_back(std::move(whole));
}

KeyRangeRun::~KeyRangeRun()
{
    stop();
    for (auto &team : teams) {
        if (team->isRunning() || team->isFinished())
            SyncPoints::joined(team.get());
    }
}

void KeyRangeRun::start()
{
    for (int i = 0; i < inFlight; ++i)
        teams.push_back(std::make_unique<Team>(this, groupFields.size()));
    for (auto &team : teams)
        team->start(QThread::InheritPriority);
}

void KeyRangeRun::stop()
{
    {
        std::unique_lock lock(mutex);
        stopping = true;
        changed.notify_all();
    }
    for (auto &team : teams)
        team->wake();
}

bool KeyRangeRun::going() const
{
    return !stopping && host.runIsGoing();
}

void KeyRangeRun::fail(const QString &message)
{
    host.fail(plainError(message));
    std::unique_lock lock(mutex);
    changed.notify_all();
}

std::unique_ptr<RangeRows> KeyRangeRun::nextRange()
{
    std::unique_lock lock(mutex);
    for (;;) {
        if (!going() || queue.empty())
            return nullptr;
        Slot &head = queue.front();
        if (head.state == Slot::State::Done) {
            std::unique_ptr<RangeRows> rows = std::move(head.rows);
            queue.pop_front();
            changed.notify_all();
            return rows;
        }
        changed.wait_for(lock, std::chrono::milliseconds(pollMs));
    }
}

void KeyRangeRun::teamLoop(Team &team)
{
    for (auto &c : team.connections) {
        if (!going() || told(host, c->logOn()).ended()) {
            std::unique_lock lock(mutex);
            changed.notify_all();
            return;
        }
    }
    std::unique_lock lock(mutex);
    while (going()) {
        // The first range not yet taken, while fewer than inFlight ranges hold rows.
        auto next = queue.end();
        int held = 0;
        bool reading = false;
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            if (it->state == Slot::State::Pending) {
                if (next == queue.end())
                    next = it;
            } else if (it->state == Slot::State::Reading) {
                ++held;
                reading = true;
            } else if (it->rows && it->rows->rows() > 0) {
                ++held;
            }
        }
        if (next == queue.end() && !reading)
            return; // nothing left that could give more work
        if (next != queue.end() && held >= inFlight) {
            // A range read behind one still to read (a split put parts before it) would hold
            // its place until all of them are delivered: let it go and read it again later.
            for (auto it = queue.end(); it != next;) {
                --it;
                if (it->state == Slot::State::Done && it->rows && it->rows->rows() > 0) {
                    it->rows.reset();
                    it->state = Slot::State::Pending;
                    --held;
                    break;
                }
            }
        }
        if (next == queue.end() || held >= inFlight) {
            changed.wait_for(lock, std::chrono::milliseconds(pollMs));
            continue;
        }
        next->state = Slot::State::Reading;
        Slot &slot = *next;
        lock.unlock();
        std::unique_ptr<RangeRows> rows;
        KeyRanges::Split split;
        const Outcome outcome = readRange(team, slot, rows, split);
        releaseFreedMemory();
        lock.lock();
        if (outcome == Outcome::Ended) {
            changed.notify_all();
            return;
        }
        if (outcome == Outcome::Read) {
            slot.rows = std::move(rows);
            slot.state = Slot::State::Done;
        } else {
            // The parts take the range's place, so the output keeps its order.
            auto at = std::find_if(queue.begin(), queue.end(),
                                   [&slot](const Slot &s) { return &s == &slot; });
            for (qsizetype i = 0; i < split.parts.size(); ++i) {
                Slot part;
                part.range = split.parts[i];
                part.expectedRows = split.expectedRows[i];
                queue.insert(at, std::move(part));
            }
            queue.erase(at);
        }
        changed.notify_all();
    }
    changed.notify_all();
}

void KeyRangeRun::throttle(Team &team)
{
    const qint32 seconds = throttleSeconds;
    if (seconds <= 0 || seconds > INT_MAX / 1000)
        return;
    const int held = team.throttleSemaphore.available();
    if (!going())
        return;
    SyncPoints::tryAcquire(team.throttleSemaphore, held + 1, seconds * 1000);
}

void KeyRangeRun::failKeyNotUnique()
{
    fail(QStringLiteral("SAP Extraction: the key fields of table %1 do not tell its rows apart, "
                        "so it cannot be read by key ranges. Switch off \"Read by key ranges\" "
                        "to read it by row numbers.")
             .arg(table));
}

bool KeyRangeRun::readGroup(Team &team, int group, const KeyRange &range, TableAnswer &answer)
{
    if (team.called[size_t(group)])
        throttle(team);
    if (!going())
        return false;
    team.called[size_t(group)] = true;
    ReadRequest call;
    call.function = function;
    call.table = table;
    call.options = KeyRanges::optionRows(filter, KeyRanges::condition(range, keys));
    call.fieldNames = groupFields[size_t(group)];
    call.rowCount = quint32(blockSize) + 1;
    return told(host, callTable(*team.connections[size_t(group)], call, answer)).goesOn() &&
           going();
}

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

KeyRangeRun::Outcome KeyRangeRun::readRange(Team &team, Slot &slot,
                                            std::unique_ptr<RangeRows> &rows,
                                            KeyRanges::Split &split)
{
    const int groups = int(groupFields.size());
    for (int attempt = 0;; ++attempt) {
        auto result = std::make_unique<RangeRows>();
        result->groups.resize(size_t(groups));
        result->order.resize(size_t(groups));
        TableAnswer &first = result->groups[0];
        if (!readGroup(team, 0, slot.range, first))
            return Outcome::Ended;
        QVector<KeyValues> firstKeys;
        keysOf(first, firstKeys);
        if (first.rows > blockSize) {
            // More than a block: nothing of it is output, its parts are read instead.
            split = KeyRanges::split(slot.range, firstKeys, keys,
                                     std::max(slot.expectedRows, 2.0 * first.rows), blockSize);
            if (split.duplicateKey || split.parts.isEmpty()) {
                failKeyNotUnique();
                return Outcome::Ended;
            }
            return Outcome::Split;
        }
        std::optional<QVector<int>> firstOrder = KeyRanges::sortedByKey(firstKeys, keys);
        if (!firstOrder) {
            failKeyNotUnique();
            return Outcome::Ended;
        }
        result->order[0] = *firstOrder;
        if (first.rows == 0) {
            // Nothing there: the other connections have nothing to add to it.
            rows = std::move(result);
            return Outcome::Read;
        }

        bool matched = true;
        for (int g = 1; g < groups && matched; ++g) {
            TableAnswer &answer = result->groups[size_t(g)];
            if (!readGroup(team, g, slot.range, answer))
                return Outcome::Ended;
            QVector<KeyValues> groupKeys;
            keysOf(answer, groupKeys);
            std::optional<QVector<int>> order = KeyRanges::sortedByKey(groupKeys, keys);
            matched = order && order->size() == firstOrder->size();
            for (qsizetype i = 0; matched && i < order->size(); ++i)
                matched = KeyRanges::compareKeys(groupKeys[(*order)[i]],
                                                 firstKeys[(*firstOrder)[i]], keys) == 0;
            if (matched)
                result->order[size_t(g)] = *order;
        }
        if (matched) {
            rows = std::move(result);
            return Outcome::Read;
        }
        if (attempt >= retries) {
            fail(QStringLiteral("SAP Extraction: the connections found different rows in table "
                                "%1 at each of %2 attempts (the table changes while it is read): "
                                "the columns cannot be put together.")
                     .arg(table)
                     .arg(attempt + 1));
            return Outcome::Ended;
        }
        host.log(2, QStringLiteral("Warning: the connections found different rows in table %1 "
                                   "(it changed between the calls): reading the range again...")
                        .arg(table));
    }
}
