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

namespace detail {

Q_ALWAYS_INLINE void putUnit(char *&out, char16_t unit)
{
    *out++ = char(unit & 0xFF);
    *out++ = char(unit >> 8);
}

} // namespace detail

// Encodes the eight units of 00:00:00 with their header into out (at least 17 bytes).
inline void writeMidnight(char *out)
{
    out += writeHeader(out, 9);
    for (char16_t unit : u"00:00:00")
        if (unit != 0)
            detail::putUnit(out, unit);
}

namespace detail {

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

Q_ALWAYS_INLINE bool isCalendarDate(int year, int month, int day)
{
    static constexpr int monthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > monthDays[month - 1])
        return false;
    // Only 29 February asks for the leap year, and its divisions.
    if (Q_LIKELY(month != 2 || day != 29))
        return true;
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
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

// YYYYMMDD; the initial date 00000000 is no date at all, like a blank one, and both are NULL
// whatever blanks become elsewhere: no date column takes an empty text.
Q_ALWAYS_INLINE char *encodeDate(const char16_t *line, int start, int end, char *out, char **cell,
                                 const SharedCells &shared, bool *rejected)
{
    int first, last;
    if (!trimmed(line, start, end, &first, &last)) {
        *cell = shared.null;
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
        *cell = shared.null;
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

#ifdef ORVANTO_CELL_ENCODER_SSE2
// The same conversions for a field of at most shortValueUnits units whose line holds 32 units
// from its start: masks of the units' classes instead of branches on each unit, so that
// values of changing shape (signs, lengths) do not stall the row. Each returns null, having
// written nothing, when the field does not convert and holds a control character; the caller
// then goes unit by unit.

Q_ALWAYS_INLINE quint32 unitMask(__m128i low, __m128i high)
{
    return quint32(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
}

Q_ALWAYS_INLINE quint32 equalMask(__m128i low, __m128i high, short unit)
{
    const __m128i u = _mm_set1_epi16(unit);
    return unitMask(_mm_cmpeq_epi16(low, u), _mm_cmpeq_epi16(high, u));
}

Q_ALWAYS_INLINE quint32 controlMask(__m128i low, __m128i high)
{
    const __m128i belowSpace = _mm_set1_epi16(0x1F);
    const __m128i zero = _mm_setzero_si128();
    return unitMask(_mm_cmpeq_epi16(_mm_subs_epu16(low, belowSpace), zero),
                    _mm_cmpeq_epi16(_mm_subs_epu16(high, belowSpace), zero));
}

Q_ALWAYS_INLINE quint32 digitMask(__m128i low, __m128i high)
{
    const __m128i zeroDigit = _mm_set1_epi16(u'0');
    const __m128i nine = _mm_set1_epi16(9);
    const __m128i zero = _mm_setzero_si128();
    auto digits = [&](__m128i v) {
        return _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, zeroDigit), nine), zero);
    };
    return unitMask(digits(low), digits(high));
}

// Bits first to last of a mask of units.
Q_ALWAYS_INLINE quint32 unitRange(int first, int last)
{
    return ((2u << last) - 1u) & ~((1u << first) - 1u);
}

Q_ALWAYS_INLINE char *rejectValue(char **cell, const SharedCells &shared, bool *rejected, char *out)
{
    *rejected = true;
    *cell = shared.null;
    return out;
}

// A field that is not what its type allows: NULL, unless it holds a control character, which
// the caller trims unit by unit (NUL, TAB, LF and CR are blanks there). Looked at only here:
// a field that converts holds digits, points, signs and spaces alone.
Q_ALWAYS_INLINE char *rejectOrRetry(__m128i low, __m128i high, int width, char **cell,
                                    const SharedCells &shared, bool *rejected, char *out)
{
    if (controlMask(low, high) & ((1u << width) - 1u))
        return nullptr;
    return rejectValue(cell, shared, rejected, out);
}

Q_ALWAYS_INLINE char *encodeShortNumber(const char16_t *line, int start, int width, char *out,
                                        char **cell, const SharedCells &shared, bool *rejected)
{
    const __m128i low = load8(line + start);
    const __m128i high = load8(line + start + 8);
    const quint32 inField = (1u << width) - 1u;
    const quint32 kept = ~equalMask(low, high, 0x20) & inField;
    if (kept == 0) {
        *cell = shared.blank;
        return out;
    }
    int first = __builtin_ctz(kept);
    int last = 31 - __builtin_clz(kept);
    const quint32 minus = equalMask(low, high, u'-');
    const int trailing = int((minus >> last) & 1u);
    const int leading = int((minus >> first) & 1u) & ~trailing;
    last -= trailing;
    first += leading;
    const int negative = trailing | leading;
    if (first > last)
        return rejectOrRetry(low, high, width, cell, shared, rejected, out);
    const quint32 body = unitRange(first, last);
    const quint32 digits = digitMask(low, high) & body;
    const quint32 points = equalMask(low, high, u'.') & body;
    if ((body & ~(digits | points)) != 0 || digits == 0 || (points & (points - 1u)) != 0)
        return rejectOrRetry(low, high, width, cell, shared, rejected, out);
    const int units = last - first + 1;
    *cell = out;
    out[0] = char(0x80 + units + negative + 1);
    out[1] = '-';
    out[2] = 0;
    // Without a sign, the value's units overwrite the one written.
    char *at = out + 1 + 2 * negative;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(at), load8(line + start + first));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(at + 16), load8(line + start + first + 8));
    return at + 2 * units;
}

// The numbers in eight digit units, weighted and summed by pairs in one step.
Q_ALWAYS_INLINE __m128i pairSums(__m128i digits, __m128i weights)
{
    return _mm_madd_epi16(_mm_sub_epi16(digits, _mm_set1_epi16(u'0')), weights);
}

template <int I> Q_ALWAYS_INLINE int lane(__m128i sums)
{
    return _mm_cvtsi128_si32(_mm_srli_si128(sums, 4 * I));
}

Q_ALWAYS_INLINE void dateParts(__m128i yyyymmdd, int *year, int *month, int *day)
{
    const __m128i sums = pairSums(yyyymmdd, _mm_setr_epi16(1000, 100, 10, 1, 10, 1, 10, 1));
    *year = lane<0>(sums) + lane<1>(sums);
    *month = lane<2>(sums);
    *day = lane<3>(sums);
}

Q_ALWAYS_INLINE void timeParts(__m128i hhmmss, int *hours, int *minutes, int *seconds)
{
    const __m128i sums = pairSums(hhmmss, _mm_setr_epi16(10, 1, 10, 1, 10, 1, 0, 0));
    *hours = lane<0>(sums);
    *minutes = lane<1>(sums);
    *seconds = lane<2>(sums);
}

// The first and last unit of a field that holds exactly `units` digits between blanks; false
// when it holds anything else. *blank tells a field of blanks only.
Q_ALWAYS_INLINE bool shortDigits(__m128i low, __m128i high, int width, int units, int *first,
                                 bool *blank)
{
    const quint32 inField = (1u << width) - 1u;
    const quint32 kept = ~equalMask(low, high, 0x20) & inField;
    *blank = kept == 0;
    if (kept == 0)
        return false;
    *first = __builtin_ctz(kept);
    const int last = 31 - __builtin_clz(kept);
    const quint32 range = unitRange(*first, last);
    return last - *first + 1 == units && (digitMask(low, high) & range) == range;
}

Q_ALWAYS_INLINE char *encodeShortDate(const char16_t *line, int start, int width, char *out,
                                      char **cell, const SharedCells &shared, bool *rejected)
{
    const __m128i low = load8(line + start);
    const __m128i high = load8(line + start + 8);
    int first = 0;
    bool blank = false;
    if (!shortDigits(low, high, width, 8, &first, &blank)) {
        if (blank) {
            *cell = shared.null;
            return out;
        }
        return rejectOrRetry(low, high, width, cell, shared, rejected, out);
    }
    const char16_t *p = line + start + first;
    const __m128i v = load8(p);
    int year, month, day;
    dateParts(v, &year, &month, &day);
    if (Q_UNLIKELY(!isCalendarDate(year, month, day))) {
        if (year == 0 && month == 0 && day == 0) {
            *cell = shared.null;
            return out;
        }
        return rejectValue(cell, shared, rejected, out);
    }
    // YYYY-MM-DD: the year in place, month and day one and two units further, two dashes.
    const __m128i year4 = _mm_setr_epi16(-1, -1, -1, -1, 0, 0, 0, 0);
    const __m128i month2 = _mm_setr_epi16(0, 0, 0, 0, 0, -1, -1, 0);
    const __m128i dashes = _mm_setr_epi16(0, 0, 0, 0, u'-', 0, 0, u'-');
    const __m128i first8 = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(v, year4), _mm_and_si128(_mm_slli_si128(v, 2), month2)), dashes);
    *cell = out;
    writeShortCell(out, first8, _mm_srli_si128(v, 12), 10);
    return out + 1 + 2 * 10;
}

Q_ALWAYS_INLINE char *encodeShortTime(const char16_t *line, int start, int width, char *out,
                                      char **cell, const SharedCells &shared, bool *rejected)
{
    const __m128i low = load8(line + start);
    const __m128i high = load8(line + start + 8);
    int first = 0;
    bool blank = false;
    if (!shortDigits(low, high, width, 6, &first, &blank)) {
        if (blank) {
            *cell = shared.midnight;
            return out;
        }
        return rejectOrRetry(low, high, width, cell, shared, rejected, out);
    }
    const __m128i v = load8(line + start + first);
    int hours, minutes, seconds;
    timeParts(v, &hours, &minutes, &seconds);
    if (Q_UNLIKELY(hours > 23 || minutes > 59 || seconds > 59))
        return rejectValue(cell, shared, rejected, out);
    // HH:MM:SS: hours in place, minutes one unit further, seconds two, two colons.
    const __m128i hh = _mm_setr_epi16(-1, -1, 0, 0, 0, 0, 0, 0);
    const __m128i mm = _mm_setr_epi16(0, 0, 0, -1, -1, 0, 0, 0);
    const __m128i ss = _mm_setr_epi16(0, 0, 0, 0, 0, 0, -1, -1);
    const __m128i colons = _mm_setr_epi16(0, 0, u':', 0, 0, u':', 0, 0);
    const __m128i units8 =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(v, hh), _mm_and_si128(_mm_slli_si128(v, 2), mm)),
                     _mm_or_si128(_mm_and_si128(_mm_slli_si128(v, 4), ss), colons));
    *cell = out;
    writeShortCell(out, units8, _mm_setzero_si128(), 8);
    return out + 1 + 2 * 8;
}
#endif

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
#ifdef ORVANTO_CELL_ENCODER_SSE2
    if (kind != ValueKind::Text && end - start <= shortValueUnits && start + 32 <= lineUnits) {
        const int width = end - start;
        char *next = kind == ValueKind::Number ? detail::encodeShortNumber(line, start, width, out,
                                                                           cell, shared, rejected)
                     : kind == ValueKind::Date
                         ? detail::encodeShortDate(line, start, width, out, cell, shared, rejected)
                         : detail::encodeShortTime(line, start, width, out, cell, shared, rejected);
        if (next)
            return next;
    }
#endif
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
