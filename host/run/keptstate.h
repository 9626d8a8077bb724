#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// What a host keeps of an incremental run: the job the mark belongs to and the mark itself, as
// the action gave them. The same JSON in a state file and in table orvanto_state.
struct KeptState
{
    QJsonObject job;
    QJsonObject mark;
};

namespace keptstate {

// {"job": {...}, "mark": {...}}; false with *why when the text is not such an object.
bool parse(const QByteArray &json, KeptState *state, QString *why);
QByteArray toJson(const KeptState &state);

// The first key of the job whose value differs between what was kept and this run's job, in
// the order system, client, table, filter, deltaFields, then the others; empty when they agree.
QString firstDifference(const QJsonObject &kept, const QJsonObject &current);
// "its table is "KNA1", this run's is "LFA1"" for the key that differs.
QString differenceText(const QString &key, const QJsonObject &kept, const QJsonObject &current);

// The window of a run as its mark gives it: "from LO to HI", "everything up to HI" on a
// first run; empty without a mark.
QString windowText(const QJsonObject &mark);

} // namespace keptstate
