#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>

#include <functional>
#include <optional>

// Reads one key range over one connection per column group so that the rows keep the rules of a
// snapshot on a table that is written meanwhile: a row is delivered only when every group
// returned its key, and, with the check on, the groups read first are read again after the last
// one (or, when every group carries the watermark, the groups' watermarks compared); the keys whose
// cells differ between the two readings are read again by key until they hold still, up to a number
// of rounds. What still changes after that is delivered from its last reading and named as torn.
namespace ConsistentRange {

// One answer of a group's connection: its lines' keys and the lines (views into the answer,
// which the caller keeps until the range is delivered). `answer` names it for the caller.
struct GroupAnswer
{
    int answer = -1;
    QVector<QStringList> keys;
    QVector<QStringView> lines;
    // More rows than one call may return: the range has to be split.
    bool full = false;
    // The code units at the start of each line that hold the key and the carried watermark.
    int carriedUnits = 0;
};

// Where a delivered row's columns of one group are: that group's answer and line.
struct Line
{
    int answer = -1;
    int line = -1;
    bool operator==(const Line &) const = default;
};

// A call of group `group`: the range itself when keys is null, else the rows of exactly these
// keys. Empty when the run ended.
using Call = std::function<std::optional<GroupAnswer>(int group, const QVector<QStringList> *keys)>;
// The lines of the keys in key order; empty when a key came twice.
using KeyOrder = std::function<std::optional<QVector<int>>(const QVector<QStringList> &keys)>;

struct Settings
{
    int groups = 1;
    bool checkRows = true;
    int retries = 0;
    int keysPerCall = 1;
    // Every group carries the watermark: rows whose watermark differs between the groups
    // changed, and no group is read twice to find them.
    bool compareCarried = false;
};

struct Result
{
    enum class Outcome
    {
        Read,
        Full, // group fullGroup's answer was full: split by its keys
        DuplicateKey,
        Ended
    } outcome = Outcome::Ended;
    int fullGroup = -1;
    QVector<QStringList> fullKeys;
    // The delivered rows in key order: their keys, and rows[g][i] for group g of row i.
    QVector<QStringList> keys;
    QVector<QVector<Line>> rows;
    // The rows, in key order, that still changed after the last round of re-reads.
    QVector<QStringList> torn;
};

Result read(const Settings &settings, const Call &call, const KeyOrder &order);

} // namespace ConsistentRange
