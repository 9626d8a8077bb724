#include "keyrange.h"

#include "sap/abapliteral.h"
#include "sap/filteroptionrows.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace KeyRanges {

namespace {

// Parts placed beyond the last value that came back, at most.
constexpr int extrapolatedParts = 24;

bool isNumberType(const QString &type)
{
    return type == u"P" || type == u"I" || type == u"F" || type == u"b" || type == u"s" ||
           type == u"8";
}

bool isBlankUnit(char16_t c)
{
    return c == u' ' || c == 0;
}

// UTF-16 code units ordered like code points: surrogates above the rest of the BMP.
int codePointOrder(char16_t c)
{
    if (c >= 0xD800 && c <= 0xDFFF)
        return c + 0x2000;
    if (c >= 0xE000)
        return c - 0x800;
    return c;
}

int compareText(const QString &a, const QString &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
        if (x != y)
            return codePointOrder(x) < codePointOrder(y) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A decimal text (an optional leading minus, digits, an optional point) by value.
struct Decimal
{
    bool negative = false;
    QString whole;    // without leading zeros
    QString fraction; // without trailing zeros
};

Decimal parseDecimal(const QString &text)
{
    Decimal d;
    QString t = text.trimmed();
    if (t.startsWith(u'-')) {
        d.negative = true;
        t.remove(0, 1);
    }
    const qsizetype point = t.indexOf(u'.');
    d.whole = point < 0 ? t : t.left(point);
    d.fraction = point < 0 ? QString() : t.mid(point + 1);
    while (d.whole.startsWith(u'0'))
        d.whole.remove(0, 1);
    while (d.fraction.endsWith(u'0'))
        d.fraction.chop(1);
    if (d.whole.isEmpty() && d.fraction.isEmpty())
        d.negative = false; // -0 is 0
    return d;
}

int compareMagnitude(const Decimal &a, const Decimal &b)
{
    if (a.whole.size() != b.whole.size())
        return a.whole.size() < b.whole.size() ? -1 : 1;
    if (const int c = compareText(a.whole, b.whole))
        return c;
    return compareText(a.fraction, b.fraction);
}

int compareNumbers(const QString &a, const QString &b)
{
    const Decimal x = parseDecimal(a), y = parseDecimal(b);
    if (x.negative != y.negative)
        return x.negative ? -1 : 1;
    const int c = compareMagnitude(x, y);
    return x.negative ? -c : c;
}

// A value of the key field as an integer, for values that are digits of one width (numeric
// text, and the many text keys that hold numbers) or integers: so that cuts can be placed
// beyond the values that came back. width 0: an integer written without padding.
struct Digits
{
    qint64 value = 0;
    int width = 0;
};

std::optional<Digits> digitsOf(const QString &text, const QString &type)
{
    if (isNumberType(type)) {
        bool ok = false;
        const qint64 v = text.toLongLong(&ok);
        return ok ? std::optional<Digits>(Digits{v, 0}) : std::nullopt;
    }
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return Digits{text.toLongLong(), int(text.size())};
}

QString digitsText(qint64 value, int width)
{
    return width == 0 ? QString::number(value) : QString::number(value).rightJustified(width, u'0');
}

QString comparison(const KeyField &field, const char *op, const QString &value)
{
    return field.name + u' ' + QLatin1String(op) + u' ' + abapLiteral(value);
}

} // namespace

QString keyText(const char16_t *line, int start, int end, const QString &type)
{
    int last = end - 1;
    while (last >= start && isBlankUnit(line[last]))
        --last;
    QString text(reinterpret_cast<const QChar *>(line + start), qMax(0, last - start + 1));
    if (!isNumberType(type))
        return text;
    text = text.trimmed();
    if (text.endsWith(u'-')) {
        text.chop(1);
        text.prepend(u'-');
    }
    return text;
}

int compareValues(const QString &a, const QString &b, const QString &type)
{
    return isNumberType(type) ? compareNumbers(a, b) : compareText(a, b);
}

int compareKeys(const KeyValues &a, const KeyValues &b, const QVector<KeyField> &keys)
{
    const qsizetype n = std::min({a.size(), b.size(), keys.size()});
    for (qsizetype i = 0; i < n; ++i) {
        if (const int c = compareValues(a[i], b[i], keys[i].type))
            return c;
    }
    return 0;
}

QString condition(const KeyRange &range, const QVector<KeyField> &keys)
{
    QStringList parts;
    const qsizetype p = range.prefix.size();
    for (qsizetype i = 0; i < p && i < keys.size(); ++i)
        parts.append(comparison(keys[i], "=", range.prefix[i]));
    if (p < keys.size()) {
        if (range.lower)
            parts.append(
                comparison(keys[p], range.lower->inclusive ? ">=" : ">", range.lower->value));
        if (range.upper)
            parts.append(comparison(keys[p], "<", *range.upper));
    }
    return parts.join(QStringLiteral(" AND "));
}

QStringList optionRows(const QString &filter, const QString &condition)
{
    const QString trimmed = filter.trimmed();
    QString text;
    if (trimmed.isEmpty())
        text = condition;
    else if (condition.isEmpty())
        text = trimmed;
    else
        text = QStringLiteral("( ") + trimmed + QStringLiteral(" ) AND ") + condition;
    return filterOptionRows(text);
}

Split split(const KeyRange &range, const QVector<KeyValues> &sample, const QVector<KeyField> &keys,
            double expectedRows, int blockSize)
{
    Split result;
    const qsizetype p = range.prefix.size();
    if (sample.isEmpty() || p >= keys.size()) {
        result.duplicateKey = p >= keys.size();
        return result;
    }
    const QString &type = keys[p].type;

    // The distinct values of the next key field, in order, with how often each came back.
    QStringList values;
    for (const KeyValues &k : sample)
        values.append(k.value(p));
    std::sort(values.begin(), values.end(), [&type](const QString &a, const QString &b) {
        return compareValues(a, b, type) < 0;
    });
    QStringList distinct;
    QList<int> counts;
    for (const QString &v : std::as_const(values)) {
        if (!distinct.isEmpty() && compareValues(distinct.constLast(), v, type) == 0) {
            ++counts.last();
        } else {
            distinct.append(v);
            counts.append(1);
        }
    }

    // A sample that came back in key order is most likely where the database began reading,
    // not a spread over the range: each of its keys then stands for itself, and the rest of
    // the range lies beyond its last key.
    bool inKeyOrder = sample.size() > 2;
    for (qsizetype i = 1; inKeyOrder && i < sample.size(); ++i)
        inKeyOrder = compareKeys(sample[i - 1], sample[i], keys) < 0;
    const double perSampleRow =
        inKeyOrder ? 1.0 : std::max(1.0, expectedRows) / double(sample.size());
    auto add = [&result](KeyRange part, double rows) {
        result.parts.append(std::move(part));
        result.expectedRows.append(rows);
    };

    if (distinct.size() == 1) {
        const QString &only = distinct.constFirst();
        if (p + 1 >= keys.size()) {
            // One full key came back more than once.
            result.duplicateKey = true;
            return result;
        }
        // Below the value, the value itself one key field deeper, above the value.
        const bool lowerIsValue = range.lower && range.lower->inclusive &&
                                  compareValues(range.lower->value, only, type) == 0;
        if (!lowerIsValue) {
            KeyRange below = range;
            below.upper = only;
            add(below, perSampleRow);
        }
        KeyRange deeper;
        deeper.prefix = range.prefix;
        deeper.prefix.append(only);
        add(deeper, perSampleRow * double(sample.size()));
        KeyRange above = range;
        above.lower = KeyRange::Lower{only, false};
        add(above, perSampleRow);
        return result;
    }

    // Sample rows per part for about half a block in each part.
    const double target = std::max(1.0, double(blockSize) / 2.0);
    const int perPart = int(
        std::clamp(std::ceil(target / perSampleRow), 1.0, std::ceil(double(sample.size()) / 2.0)));
    std::optional<KeyRange::Lower> lower = range.lower;
    int gathered = 0;
    for (qsizetype i = 0; i < distinct.size(); ++i) {
        if (i > 0 && gathered >= perPart) {
            KeyRange part = range;
            part.lower = lower;
            part.upper = distinct[i];
            add(part, gathered * perSampleRow);
            lower = KeyRange::Lower{distinct[i], true};
            gathered = 0;
        }
        gathered += counts[i];
    }
    if (result.parts.isEmpty()) {
        // One value holds most of the sample: cut before it, so both parts are smaller.
        const qsizetype last = distinct.size() - 1;
        KeyRange part = range;
        part.upper = distinct[last];
        add(part, (sample.size() - counts[last]) * perSampleRow);
        lower = KeyRange::Lower{distinct[last], true};
        gathered = counts[last];
    }
    // Beyond the last value that came back, where the range is open or far: on a database that
    // returned the smallest keys, that is where the rest of the rows lie. Cuts at the density
    // the sample shows save a call that would only return a block to cut it again.
    const std::optional<Digits> first = digitsOf(distinct.constFirst(), type);
    const std::optional<Digits> last = digitsOf(distinct.constLast(), type);
    std::optional<Digits> end;
    if (range.upper)
        end = digitsOf(*range.upper, type);
    const bool sameForm = first && last && first->width == last->width &&
                          (!range.upper || (end && end->width == last->width));
    if (sameForm && last->value > first->value) {
        const double span = double(last->value) - double(first->value);
        const double rowsPerUnit = double(sample.size()) * perSampleRow / span;
        const qint64 step = qint64(std::max(1.0, std::floor(target / rowsPerUnit)));
        const double limit = last->width == 0 ? 9.2e18 : std::pow(10.0, last->width) - 1;
        qint64 cut = last->value;
        for (int i = 0; i < extrapolatedParts; ++i) {
            if (double(cut) + double(step) > limit)
                break;
            cut += step;
            if (end && cut >= end->value)
                break;
            KeyRange part = range;
            part.lower = lower;
            part.upper = digitsText(cut, last->width);
            add(part, i == 0 ? std::max(1, gathered) * perSampleRow + target : target);
            lower = KeyRange::Lower{*part.upper, true};
            gathered = 0;
        }
    }
    KeyRange rest = range;
    rest.lower = lower;
    add(rest, std::max(1, gathered) * perSampleRow);
    return result;
}

std::optional<QVector<int>> sortedByKey(const QVector<KeyValues> &rows,
                                        const QVector<KeyField> &keys)
{
    QVector<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return compareKeys(rows[a], rows[b], keys) < 0; });
    for (qsizetype i = 1; i < order.size(); ++i) {
        if (compareKeys(rows[order[i - 1]], rows[order[i]], keys) == 0)
            return std::nullopt;
    }
    return order;
}

} // namespace KeyRanges
