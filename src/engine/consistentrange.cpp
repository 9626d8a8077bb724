/*
 * Reads a key range whose columns are spread over several groups and keeps the rows that every
 * group returned. run first reads all groups, then looks for rows that changed meanwhile, either
 * by a second reading or by the carried key and watermark, and reads those again by key. A rank is
 * a row's position in result.keys and in each list of result.rows, so these must stay aligned. A
 * step that returns false has already set the outcome, and run then hands the result back at once.
 */
#include "consistentrange.h"

#include "snapshotcheck.h"

#include <QHash>

#include <algorithm>

namespace ConsistentRange {

namespace {

using Keys = QVector<QStringList>;
using Outcome = Result::Outcome;

QString keyId(const QStringList &key)
{
    // The NUL between the parts keeps {"AB", "C"} and {"A", "BC"} apart.
    return key.join(QChar(0));
}

QHash<QString, int> linesByKey(const GroupAnswer &answer)
{
    QHash<QString, int> lines;
    lines.reserve(answer.keys.size());
    for (qsizetype i = 0; i < answer.keys.size(); ++i)
        lines.insert(keyId(answer.keys[i]), int(i));
    return lines;
}

// The state of one range while it is read.
class RangeRead
{
public:
    // Holds references to all three arguments, so they must outlive the object.
    RangeRead(const Settings &settings, const Call &call, const KeyOrder &order)
        : settings(settings), call(call), order(order), groups(std::max(1, settings.groups))
    {
        result.rows.resize(groups);
    }

    Result run()
    {
        QVector<GroupAnswer> first;
        if (!readRange(first))
            return std::move(result);
        // With a single group all cells of a row come from one answer, so there is nothing to
        // compare.
        if (settings.checkRows && groups > 1 && !result.keys.isEmpty()) {
            QVector<int> changed;
            if (settings.compareCarried)
                changed = carriedChanged(first);
            else if (!compareAgain(first, changed))
                return std::move(result);
            if (!reReadByKey(changed))
                return std::move(result);
        }
        result.outcome = Outcome::Read;
        return std::move(result);
    }

private:
    // Returns false so that a failing step can set its outcome and leave in one statement.
    bool end(Outcome outcome)
    {
        result.outcome = outcome;
        return false;
    }

    bool full(int group, const GroupAnswer &answer)
    {
        result.fullGroup = group;
        result.fullKeys = answer.keys;
        return end(Outcome::Full);
    }

    // Every group once over the range; the rows are those every group returned.
    bool readRange(QVector<GroupAnswer> &first)
    {
        first.resize(groups);
        std::optional<QVector<int>> firstOrder;
        for (int g = 0; g < groups; ++g) {
            std::optional<GroupAnswer> answer = call(g, nullptr);
            if (!answer)
                return end(Outcome::Ended);
            if (answer->full)
                return full(g, *answer);
            first[g] = std::move(*answer);
            if (g == 0) {
                // Ordering group 0 before the other calls lets a duplicate key or an empty range
                // end the reading early.
                firstOrder = order(first[0].keys);
                if (!firstOrder)
                    return end(Outcome::DuplicateKey);
                if (first[0].keys.isEmpty())
                    return true; // nothing there: the other groups have nothing to add
            }
        }
        QVector<Keys> groupKeys(groups);
        for (int g = 0; g < groups; ++g)
            groupKeys[g] = first[g].keys;
        const auto common = SnapshotCheck::commonRows(groupKeys, *firstOrder);
        if (!common)
            return end(Outcome::DuplicateKey);
        for (const int line : (*common)[0])
            result.keys.append(first[0].keys[line]);
        for (int g = 0; g < groups; ++g) {
            for (const int line : (*common)[g])
                result.rows[g].append(Line{first[g].answer, line});
        }
        return true;
    }

    // The groups read before the last one, once more over the range: the rows whose cells of a
    // group differ changed while the columns were read.
    bool compareAgain(const QVector<GroupAnswer> &first, QVector<int> &changed)
    {
        // Marks by rank, so a row that differs in several groups is listed once and `changed`
        // comes out ascending.
        QVector<bool> seen(result.keys.size());
        // Three groups are called in the order 0 1 2, then 0 1. The last needs no second call: its
        // reading lies between the two readings of every earlier group, so equal cells there vouch
        // for the row.
        for (int g = 0; g + 1 < groups; ++g) {
            std::optional<GroupAnswer> again = call(g, nullptr);
            if (!again)
                return end(Outcome::Ended);
            SnapshotCheck::Reading before;
            before.keys = result.keys;
            // Takes the lines through result.rows, so that they stand in the same order as
            // result.keys.
            for (const Line &line : std::as_const(result.rows[g]))
                before.lines.append(first[g].lines[line.line]);
            SnapshotCheck::Reading after{again->keys, again->lines};
            for (const int rank : SnapshotCheck::changedRows(before, after))
                seen[rank] = true;
        }
        for (qsizetype rank = 0; rank < seen.size(); ++rank) {
            if (seen[rank])
                changed.append(int(rank));
        }
        return true;
    }

    // The rows whose key and watermark differ between group 0 and another group.
    QVector<int> carriedChanged(const QVector<GroupAnswer> &first) const
    {
        QVector<int> changed;
        const GroupAnswer &head = first[0];
        for (qsizetype rank = 0; rank < result.keys.size(); ++rank) {
            // Compares only the first carriedUnits units of the lines already read, which costs no
            // further call.
            const QStringView own = head.lines[result.rows[0][rank].line].left(head.carriedUnits);
            for (int g = 1; g < groups; ++g) {
                const GroupAnswer &other = first[g];
                if (other.lines[result.rows[g][rank].line].left(other.carriedUnits) != own) {
                    changed.append(int(rank));
                    break;
                }
            }
        }
        return changed;
    }

    // The changed rows read again by key in every group, with the groups before the last read
    // twice, until they hold still or the rounds are used up.
    bool reReadByKey(QVector<int> pending)
    {
        // Rows that vanished are only marked during the rounds. `pending` and `still` hold ranks,
        // which a removal in between would shift.
        QVector<bool> gone(result.keys.size());
        // With 0 retries no row is read again, and all changed rows are reported as torn.
        for (int round = 0; round < settings.retries && !pending.isEmpty(); ++round) {
            QVector<int> still;
            const int perCall = std::max(1, settings.keysPerCall);
            // 250 pending rows at 100 keys per call make lots of 100, 100 and 50.
            for (qsizetype at = 0; at < pending.size(); at += perCall) {
                if (!reReadLot(pending.mid(at, perCall), gone, still))
                    return false;
            }
            pending = still;
        }
        // Torn rows stay in the result with the cells stored last. Their keys are noted before
        // dropGone moves the ranks.
        for (const int rank : std::as_const(pending))
            result.torn.append(result.keys[rank]);
        dropGone(gone);
        return true;
    }

    bool reReadLot(const QVector<int> &ranks, QVector<bool> &gone, QVector<int> &still)
    {
        Keys keys;
        for (const int rank : ranks)
            keys.append(result.keys[rank]);
        // Three groups need five answers, from groups 0 1 2 0 1, so answer `a` from `groups` on
        // repeats answer a - groups.
        QVector<GroupAnswer> answers(2 * groups - 1);
        // Every group, then the groups before the last once more.
        for (int c = 0; c < answers.size(); ++c) {
            std::optional<GroupAnswer> answer = call(c % groups, &keys);
            if (!answer)
                return end(Outcome::Ended);
            answers[c] = std::move(*answer);
        }
        QVector<QHash<QString, int>> lines;
        for (const GroupAnswer &answer : std::as_const(answers))
            lines.append(linesByKey(answer));
        for (qsizetype i = 0; i < ranks.size(); ++i) {
            const QString id = keyId(keys[i]);
            bool everywhere = true, holds = true;
            for (int a = 0; a < answers.size() && everywhere; ++a) {
                everywhere = lines[a].contains(id);
                // Lines are found by key, because the same row may stand on different lines in two
                // answers.
                if (everywhere && a >= groups)
                    holds = holds && answers[a].lines[lines[a].value(id)] ==
                                         answers[a - groups].lines[lines[a - groups].value(id)];
            }
            if (!everywhere) {
                // A row missing from one answer is dropped and not tried again in a later round.
                gone[ranks[i]] = true; // not there for the whole run
                continue;
            }
            // Stores the new lines even if the row did not hold still, so all its cells come from
            // this round.
            for (int g = 0; g < groups; ++g)
                result.rows[g][ranks[i]] = Line{answers[g].answer, lines[g].value(id)};
            if (!holds)
                still.append(ranks[i]);
        }
        return true;
    }

    void dropGone(const QVector<bool> &gone)
    {
        // Goes backwards so that a removal does not move ranks still to be visited: with 1 and 3
        // gone, removing 3 first leaves 1 in place. Keys and groups lose the same rank together.
        for (qsizetype rank = gone.size() - 1; rank >= 0; --rank) {
            if (!gone[rank])
                continue;
            result.keys.removeAt(rank);
            for (auto &group : result.rows)
                group.removeAt(rank);
        }
    }

    const Settings &settings;
    const Call &call;
    const KeyOrder &order;
    const int groups;
    Result result;
};

} // namespace

Result read(const Settings &settings, const Call &call, const KeyOrder &order)
{
    // The temporary lives until run returns, and the caller's arguments outlast it.
    return RangeRead(settings, call, order).run();
}

} // namespace ConsistentRange
