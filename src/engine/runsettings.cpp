/*
 * Converts the texts of a run's number settings to 32-bit values and names doubtful ones to the
 * host without changing how they are read. The readers convert first, then hand text and result to
 * one check, which compares the two and sends at most one notice. Row skips follow a separate
 * path: texts and sums are measured against maxRowSkip, and a run that would pass it is failed. No
 * state is kept here; notices and failures leave through the RunHost.
 */
#include "runsettings.h"

#include "runhost.h"

namespace {

bool isDecimal(const QString &text)
{
    const QString t = text.trimmed();
    // A sign with nothing after it leaves i at the size, so "+" is refused just like an empty
    // text.
    qsizetype i = t.startsWith(u'+') || t.startsWith(u'-') ? 1 : 0;
    if (i >= t.size())
        return false;
    // QChar::isDigit also accepts the digits of other scripts, hence the second test that keeps to
    // ASCII.
    for (; i < t.size(); ++i)
        if (!t.at(i).isDigit() || t.at(i).unicode() > 0x7F)
            return false;
    return true;
}

bool isNegative(const QString &text)
{
    const QString t = text.trimmed();
    if (!t.startsWith(u'-'))
        return false;
    for (QChar c : t)
        if (c >= u'1' && c <= u'9')
            return true;
    return false; // "-0" is no negative number
}

// Whether the decimal text says readAs: not when its number lies beyond 32 bits.
bool says(const QString &text, qint64 readAs)
{
    QString t = text.trimmed();
    const bool negative = t.startsWith(u'-');
    if (negative || t.startsWith(u'+'))
        t = t.mid(1);
    qsizetype zeros = 0;
    // Stops before the last character, so "007" becomes "7" and "000" becomes "0" instead of an
    // empty text.
    while (zeros < t.size() - 1 && t.at(zeros) == u'0')
        ++zeros;
    t = t.mid(zeros);
    if (negative && t != u"0")
        t.prepend(u'-');
    // Comparing texts works for a number of any length: "4294967297" kept in its low 32 bits reads
    // as 1, and the two texts differ.
    return t == QString::number(readAs);
}

QString reading(qint64 value, const QString &means)
{
    return means.isEmpty() ? QString::number(value)
                           : QStringLiteral("%1 (%2)").arg(value).arg(means);
}

void warn(RunHost &host, const char *name, const QString &text, const QString &why,
          const QString &reading)
{
    SapNotice warning{2, QStringLiteral("Warning: %1 '%2' %3: it is read as %4.")
                             .arg(QLatin1String(name), text, why, reading)};
    warning.warning = true;
    host.notice(warning);
}

// Warns about a text that is not a number, is negative or reads as another number; readAs is
// what the run makes of it.
void check(RunHost &host, const char *name, const QString &text, qint64 readAs,
           const QString &notPositiveMeans)
{
    if (text.trimmed().isEmpty())
        return;
    const QString readAsText = reading(readAs, readAs <= 0 ? notPositiveMeans : QString());
    // The order picks the reason: "abc" or "-5" read as 0 would also fail says(), and would then
    // be blamed on the 32 bits.
    if (!isDecimal(text))
        warn(host, name, text, QStringLiteral("is not a number"), readAsText);
    else if (isNegative(text))
        warn(host, name, text, QStringLiteral("is negative"), readAsText);
    else if (!says(text, readAs))
        warn(host, name, text, QStringLiteral("does not fit in 32 bits"), readAsText);
}

} // namespace

qint32 RunSettings::low32(const QString &text)
{
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    // The low half is taken as signed, so "4294967295" gives -1. A number beyond 64 bits fails the
    // conversion and gives 0.
    return ok ? qint32(quint32(quint64(value) & 0xFFFFFFFFu)) : 0;
}

quint32 RunSettings::unsigned32(const QString &text)
{
    bool ok = false;
    // Unlike low32, nothing wraps here: a number above 4294967295 fails the conversion and gives
    // 0.
    const uint value = text.toUInt(&ok, 10);
    return ok ? value : 0;
}

void RunSettings::warnIfNotANumber(RunHost &host, const char *name, const QString &text,
                                   qint64 readAs, const QString &notPositiveMeans)
{
    check(host, name, text, readAs, notPositiveMeans);
}

qint32 RunSettings::readLow32(RunHost &host, const char *name, const QString &text,
                              const QString &notPositiveMeans)
{
    const qint32 value = low32(text);
    check(host, name, text, value, notPositiveMeans);
    return value;
}

quint32 RunSettings::readUnsigned32(RunHost &host, const char *name, const QString &text,
                                    const QString &notPositiveMeans)
{
    const quint32 value = unsigned32(text);
    check(host, name, text, value, notPositiveMeans);
    return value;
}

void RunSettings::warnIfNegative(RunHost &host, const char *name, qint32 value,
                                 const QString &means)
{
    if (value < 0)
        warn(host, name, QString::number(value), QStringLiteral("is negative"),
             reading(value, means));
}

bool RunSettings::beyondRowSkips(const QString &text)
{
    QString t = text.trimmed();
    if (t.startsWith(u'+'))
        t = t.mid(1);
    if (t.isEmpty() || t.startsWith(u'-') || !isDecimal(t))
        return false;
    while (t.size() > 1 && t.startsWith(u'0'))
        t = t.mid(1);
    // With the leading zeros gone, the longer number is the larger, and equal lengths compare
    // digit by digit. "2147483648" is thus found above 2147483647 without a conversion that could
    // overflow.
    const QString limit = QString::number(maxRowSkip);
    return t.size() > limit.size() || (t.size() == limit.size() && t > limit);
}

bool RunSettings::nextRowSkip(quint32 skip, quint32 rows, quint32 *next)
{
    // Added in 64 bits, because a 32-bit sum could wrap to a small skip that passes the test.
    // 2147483000 + 1000 gives 2147484000, which is refused.
    const quint64 sum = quint64(skip) + rows;
    if (sum > maxRowSkip)
        return false;
    *next = quint32(sum);
    return true;
}

bool RunSettings::failRowSkip(RunHost &host, const QString &what)
{
    host.fail(plainError(
        QStringLiteral(
            "Error: %1, more than the table-reading function can skip (ROWSKIPS is at most %2).")
            .arg(what)
            .arg(maxRowSkip)));
    return true;
}
