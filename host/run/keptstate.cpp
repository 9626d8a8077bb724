/*
 * Converts a KeptState to and from JSON, and compares and describes jobs and marks for messages.
 * The comparison yields a key, which differenceText then words with both values, so the two are
 * used one after the other. Nothing is kept between calls.
 */
#include "keptstate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>

namespace {

// The fixed names come first so that the difference reported is the most telling one. A name
// missing from both jobs does no harm, because it compares as equal.
QStringList keysInOrder(const QJsonObject &a, const QJsonObject &b)
{
    QStringList keys = {QStringLiteral("system"), QStringLiteral("client"), QStringLiteral("table"),
                        QStringLiteral("filter"), QStringLiteral("deltaFields")};
    for (const QJsonObject *o : {&a, &b})
        for (const QString &k : o->keys())
            if (!keys.contains(k))
                keys.append(k);
    return keys;
}

QString shown(const QJsonObject &job, const QString &key)
{
    if (!job.contains(key))
        return QStringLiteral("not given");
    const QJsonValue v = job.value(key);
    if (v.isString())
        return u'"' + v.toString() + u'"';
    // QJsonDocument takes only an object or an array at its top, so any other value is wrapped in
    // an array and the brackets are cut off again: 5 becomes [5] and then 5.
    const QJsonDocument doc = v.isObject()  ? QJsonDocument(v.toObject())
                              : v.isArray() ? QJsonDocument(v.toArray())
                                            : QJsonDocument(QJsonArray{v});
    QString text = QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
    if (!v.isObject() && !v.isArray())
        text = text.mid(1, text.size() - 2);
    return text;
}

} // namespace

namespace keptstate {

bool parse(const QByteArray &json, KeptState *state, QString *why)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        *why = QStringLiteral("not JSON: %1 at byte %2").arg(error.errorString()).arg(error.offset);
        return false;
    }
    if (!doc.isObject()) {
        *why = QStringLiteral("not a JSON object");
        return false;
    }
    const QJsonObject root = doc.object();
    for (const char *member : {"job", "mark"}) {
        if (!root.value(QLatin1String(member)).isObject()) {
            *why = QStringLiteral("no object \"%1\"").arg(QLatin1String(member));
            return false;
        }
    }
    state->job = root.value(QLatin1String("job")).toObject();
    state->mark = root.value(QLatin1String("mark")).toObject();
    // *state is already overwritten at this point, so a caller must not use it after a false
    // return.
    if (state->job.isEmpty() || state->mark.isEmpty()) {
        *why = QStringLiteral("an empty job or mark");
        return false;
    }
    return true;
}

QByteArray toJson(const KeptState &state)
{
    QJsonObject root;
    root.insert(QStringLiteral("job"), state.job);
    root.insert(QStringLiteral("mark"), state.mark);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QString firstDifference(const QJsonObject &kept, const QJsonObject &current)
{
    // A key present on one side only counts as different. If client and filter both differ, the
    // answer is "client", as it stands earlier in the order.
    for (const QString &key : keysInOrder(kept, current))
        if (kept.contains(key) != current.contains(key) || kept.value(key) != current.value(key))
            return key;
    return QString();
}

QString differenceText(const QString &key, const QJsonObject &kept, const QJsonObject &current)
{
    return QStringLiteral("its %1 is %2, this run's is %3")
        .arg(key, shown(kept, key), shown(current, key));
}

// The upper end decides: without hi the result is empty even if lo is there. Values that are not
// strings read as empty.
QString windowText(const QJsonObject &mark)
{
    const QString lo = mark.value(QLatin1String("lo")).toString();
    const QString hi = mark.value(QLatin1String("hi")).toString();
    if (hi.isEmpty())
        return QString();
    return lo.isEmpty() ? QStringLiteral("everything up to %1").arg(hi)
                        : QStringLiteral("from %1 to %2").arg(lo, hi);
}

} // namespace keptstate
