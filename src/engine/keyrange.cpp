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

namespace {

// The distinct values of one key field in a sample, in order, with how often each came back.
struct ValueCounts
{
    QStringList values;
    QList<int> counts;
};

ValueCounts distinctValues(const QVector<KeyValues> &sample, qsizetype field, const QString &type)
{
    QStringList values;
    for (const KeyValues &k : sample)
        values.append(k.value(field));
    std::sort(values.begin(), values.end(), [&type](const QString &a, const QString &b) {
        return compareValues(a, b, type) < 0;
    });
    ValueCounts distinct;
    for (const QString &v : std::as_const(values)) {
        if (!distinct.values.isEmpty() &&
            compareValues(distinct.values.constLast(), v, type) == 0) {
            ++distinct.counts.last();
        } else {
            distinct.values.append(v);
            distinct.counts.append(1);
        }
    }
    return distinct;
}

// The rows of the range that one row of the sample stands for. A sample that came back in key
// order is most likely where the database began reading, not a spread over the range: each of
// its keys then stands for itself, and the rest of the range lies beyond its last key.
double rowsPerSampleRow(const QVector<KeyValues> &sample, const QVector<KeyField> &keys,
                        double expectedRows)
{
    bool inKeyOrder = sample.size() > 2;
    for (qsizetype i = 1; inKeyOrder && i < sample.size(); ++i)
        inKeyOrder = compareKeys(sample[i - 1], sample[i], keys) < 0;
    return inKeyOrder ? 1.0 : std::max(1.0, expectedRows) / double(sample.size());
}

// The cuts of one range into parts, in key order, from below: each cut closes the part from
// `lower` up to a value, and the part after the last cut takes the rest of the range.
class RangeCuts
{
public:
    RangeCuts(const KeyRange &range, const QString &type, double perSampleRow, double target)
        : range_(range), type_(type), lower_(range.lower), perSampleRow_(perSampleRow),
          target_(target)
    {}

    // Below the only value, the value itself one key field deeper, above the value.
    Split aroundOneValue(const QString &only, int sampleRows)
    {
        const bool lowerIsValue = range_.lower && range_.lower->inclusive &&
                                  compareValues(range_.lower->value, only, type_) == 0;
        if (!lowerIsValue) {
            KeyRange below = range_;
            below.upper = only;
            add(below, perSampleRow_);
        }
        KeyRange deeper;
        deeper.prefix = range_.prefix;
        deeper.prefix.append(only);
        add(deeper, perSampleRow_ * double(sampleRows));
        KeyRange above = range_;
        above.lower = KeyRange::Lower{only, false};
        add(above, perSampleRow_);
        return split_;
    }

    // At the values that came back, every perPart sample rows.
    void atSampleValues(const ValueCounts &distinct, int perPart)
    {
        for (qsizetype i = 0; i < distinct.values.size(); ++i) {
            if (i > 0 && gathered_ >= perPart)
                cut(distinct.values[i], gathered_ * perSampleRow_);
            gathered_ += distinct.counts[i];
        }
    }

    // One value holds most of the sample: cut before it, so that both parts are smaller.
    void beforeCommonValue(const ValueCounts &distinct, int sampleRows)
    {
        if (!split_.parts.isEmpty())
            return;
        const qsizetype last = distinct.values.size() - 1;
        cut(distinct.values[last], (sampleRows - distinct.counts[last]) * perSampleRow_);
        gathered_ = distinct.counts[last];
    }

    // Beyond the last value that came back, where the range is open or far: on a database that
    // returned the smallest keys, that is where the rest of the rows lie. Cuts at the density
    // the sample shows save a call that would only return a block to cut it again.
    void beyondSample(const ValueCounts &distinct, int sampleRows)
    {
        const std::optional<Digits> first = digitsOf(distinct.values.constFirst(), type_);
        const std::optional<Digits> last = digitsOf(distinct.values.constLast(), type_);
        std::optional<Digits> end;
        if (range_.upper)
            end = digitsOf(*range_.upper, type_);
        const bool sameForm = first && last && first->width == last->width &&
                              (!range_.upper || (end && end->width == last->width));
        if (!sameForm || last->value <= first->value)
            return;
        const double span = double(last->value) - double(first->value);
        const double rowsPerUnit = double(sampleRows) * perSampleRow_ / span;
        const qint64 step = qint64(std::max(1.0, std::floor(target_ / rowsPerUnit)));
        const double limit = last->width == 0 ? 9.2e18 : std::pow(10.0, last->width) - 1;
        qint64 at = last->value;
        for (int i = 0; i < extrapolatedParts; ++i) {
            if (double(at) + double(step) > limit)
                break;
            at += step;
            if (end && at >= end->value)
                break;
            cut(digitsText(at, last->width),
                i == 0 ? std::max(1, gathered_) * perSampleRow_ + target_ : target_);
        }
    }

    // The part after the last cut.
    Split rest()
    {
        KeyRange part = range_;
        part.lower = lower_;
        add(part, std::max(1, gathered_) * perSampleRow_);
        return split_;
    }

private:
    void cut(const QString &upper, double rows)
    {
        KeyRange part = range_;
        part.lower = lower_;
        part.upper = upper;
        add(part, rows);
        lower_ = KeyRange::Lower{upper, true};
        gathered_ = 0;
    }
    void add(KeyRange part, double rows)
    {
        split_.parts.append(std::move(part));
        split_.expectedRows.append(rows);
    }

    const KeyRange &range_;
    const QString &type_;
    std::optional<KeyRange::Lower> lower_;
    const double perSampleRow_;
    const double target_;
    int gathered_ = 0;
    Split split_;
};

} // namespace

Split split(const KeyRange &range, const QVector<KeyValues> &sample, const QVector<KeyField> &keys,
            double expectedRows, int blockSize)
{
    const qsizetype p = range.prefix.size();
    if (sample.isEmpty() || p >= keys.size()) {
        Split none;
        none.duplicateKey = p >= keys.size();
        return none;
    }
    const QString &type = keys[p].type;
    const ValueCounts distinct = distinctValues(sample, p, type);
    const double perSampleRow = rowsPerSampleRow(sample, keys, expectedRows);
    // Sample rows per part for about half a block in each part.
    const double target = std::max(1.0, double(blockSize) / 2.0);
    RangeCuts cuts(range, type, perSampleRow, target);
    const int rows = int(sample.size());
    if (distinct.values.size() == 1) {
        // One full key that came back more than once is no key.
        if (p + 1 >= keys.size()) {
            Split duplicate;
            duplicate.duplicateKey = true;
            return duplicate;
        }
        return cuts.aroundOneValue(distinct.values.constFirst(), rows);
    }
    const int perPart =
        int(std::clamp(std::ceil(target / perSampleRow), 1.0, std::ceil(double(rows) / 2.0)));
    cuts.atSampleValues(distinct, perPart);
    cuts.beforeCommonValue(distinct, rows);
    cuts.beyondSample(distinct, rows);
    return cuts.rest();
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
