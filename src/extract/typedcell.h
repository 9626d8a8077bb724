#pragma once

#include "cellencoder.h"

#include <QString>

// Cells converted by the field's type letter into values a database takes: numbers with their
// sign in front, dates as YYYY-MM-DD, times as HH:MM:SS. A value that its type does not allow
// becomes NULL and is reported to the caller, which counts it.
namespace CellEncoder {

enum class ValueKind : quint8
{
    Text,   // C, N, X and every other type: the plain trimmed cell
    Number, // P, I
    Date,   // D
    Time,   // T
};

ValueKind valueKindOf(const QString &typeLetter);

// The cells a converted field may point at instead of one written for it.
struct SharedCells
{
    char *blank;    // the run's empty-cell marker (NULL or the empty text)
    char *null;     // always NULL
    char *midnight; // the encoded text 00:00:00
};

// Encodes the eight units of 00:00:00 with their header into out (at least 17 bytes).
void writeMidnight(char *out);

namespace detail {

Q_ALWAYS_INLINE void putUnit(char *&out, char16_t unit)
{
    *out++ = char(unit & 0xFF);
    *out++ = char(unit >> 8);
}

Q_ALWAYS_INLINE bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

Q_ALWAYS_INLINE int digitsAt(const char16_t *p, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i)
        value = value * 10 + (p[i] - u'0');
    return value;
}

Q_ALWAYS_INLINE bool allDigits(const char16_t *p, int count)
{
    for (int i = 0; i < count; ++i)
        if (!isDigit(p[i]))
            return false;
    return true;
}

inline bool isCalendarDate(int year, int month, int day)
{
    static constexpr int monthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > monthDays[month - 1])
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month != 2 || day <= 28 || leap;
}

// Trims line[start, end) of blanks into [*first, *last]; false when nothing is left.
Q_ALWAYS_INLINE bool trimmed(const char16_t *line, int start, int end, int *first, int *last)
{
    int l = end - 1;
    while (l >= start && isBlank(line[l]))
        --l;
    if (l < start)
        return false;
    int f = start;
    while (isBlank(line[f]))
        ++f;
    *first = f;
    *last = l;
    return true;
}

// Packed numbers and integers carry their sign behind; one that overflowed its output length
// starts with '*'. Anything but digits with at most one point and one sign is not a number.
Q_ALWAYS_INLINE char *encodeNumber(const char16_t *line, int start, int end, char *out, char **cell,
                                   const SharedCells &shared, bool *rejected)
{
    int first, last;
    if (!trimmed(line, start, end, &first, &last)) {
        *cell = shared.blank;
        return out;
    }
    bool negative = false;
    if (line[last] == u'-') {
        negative = true;
        --last;
    } else if (line[first] == u'-') {
        negative = true;
        ++first;
    }
    int digits = 0, points = 0, others = 0;
    for (int i = first; i <= last; ++i) {
        if (isDigit(line[i]))
            ++digits;
        else if (line[i] == u'.')
            ++points;
        else
            ++others;
    }
    if (digits == 0 || points > 1 || others != 0) {
        *rejected = true;
        *cell = shared.null;
        return out;
    }
    const int units = last - first + 1 + (negative ? 1 : 0);
    *cell = out;
    out += writeHeader(out, quint32(units) + 1);
    if (negative)
        putUnit(out, u'-');
    for (int i = first; i <= last; ++i)
        putUnit(out, line[i]);
    return out;
}

// YYYYMMDD; the initial date 00000000 is no date at all, like a blank one.
Q_ALWAYS_INLINE char *encodeDate(const char16_t *line, int start, int end, char *out, char **cell,
                                 const SharedCells &shared, bool *rejected)
{
    int first, last;
    if (!trimmed(line, start, end, &first, &last)) {
        *cell = shared.blank;
        return out;
    }
    const char16_t *p = line + first;
    if (last - first + 1 != 8 || !allDigits(p, 8)) {
        *rejected = true;
        *cell = shared.null;
        return out;
    }
    const int year = digitsAt(p, 4), month = digitsAt(p + 4, 2), day = digitsAt(p + 6, 2);
    if (year == 0 && month == 0 && day == 0) {
        *cell = shared.blank;
        return out;
    }
    if (!isCalendarDate(year, month, day)) {
        *rejected = true;
        *cell = shared.null;
        return out;
    }
    *cell = out;
    out += writeHeader(out, 11);
    for (int i = 0; i < 8; ++i) {
        if (i == 4 || i == 6)
            putUnit(out, u'-');
        putUnit(out, p[i]);
    }
    return out;
}

// HHMMSS; a blank time is midnight, SAP's initial time.
Q_ALWAYS_INLINE char *encodeTime(const char16_t *line, int start, int end, char *out, char **cell,
                                 const SharedCells &shared, bool *rejected)
{
    int first, last;
    if (!trimmed(line, start, end, &first, &last)) {
        *cell = shared.midnight;
        return out;
    }
    const char16_t *p = line + first;
    if (last - first + 1 != 6 || !allDigits(p, 6) || digitsAt(p, 2) > 23 ||
        digitsAt(p + 2, 2) > 59 || digitsAt(p + 4, 2) > 59) {
        *rejected = true;
        *cell = shared.null;
        return out;
    }
    *cell = out;
    out += writeHeader(out, 9);
    for (int i = 0; i < 6; ++i) {
        if (i == 2 || i == 4)
            putUnit(out, u':');
        putUnit(out, p[i]);
    }
    return out;
}

} // namespace detail

// Bytes a converted cell may take beyond what encodeField allows for its field: a moved sign,
// or the separators of a date or a time.
constexpr int typedExtraBytes = 4;

// encodeField with the conversion of `kind`; the same bounds and area rules apply, and a
// converted cell never takes more than the plain one would plus typedExtraBytes. Sets *rejected
// (and leaves it alone otherwise) when the value is not one its type allows; the cell is
// then NULL.
Q_ALWAYS_INLINE char *encodeTypedField(const char16_t *line, int lineUnits, int start, int end,
                                       ValueKind kind, char *out, char **cell,
                                       const SharedCells &shared, bool *rejected)
{
    switch (kind) {
    case ValueKind::Number:
        return detail::encodeNumber(line, start, end, out, cell, shared, rejected);
    case ValueKind::Date:
        return detail::encodeDate(line, start, end, out, cell, shared, rejected);
    case ValueKind::Time:
        return detail::encodeTime(line, start, end, out, cell, shared, rejected);
    case ValueKind::Text:
        break;
    }
    return encodeField(line, lineUnits, start, end, out, cell, shared.blank);
}

} // namespace CellEncoder
