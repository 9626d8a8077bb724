/*
 * Turns one SQLite column value into the characters of a fixed-width field. renderValue picks a
 * renderer by the field's ABAP type. Numbers are first brought to text, then rounded by
 * formatDecimal in a stack buffer and placed by rightAligned. Digit and hex fields start as zeros
 * and are written over, and other types are converted from UTF-8.
 */
#include "render.h"

#include "utf.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace sapsim {

namespace {

// Right-aligns an ASCII text into dest; one that does not fit becomes '*' and its last
// length - 1 characters, as ABAP shows an overflowing number.
void rightAligned(const char *text, std::size_t n, char16_t *dest, unsigned length)
{
    if (length == 0)
        return;
    // "12345" in 4 places becomes "*345"; in a single place only the '*' is left.
    if (n > length) {
        dest[0] = u'*';
        const char *tail = text + n - (length - 1);
        for (unsigned i = 1; i < length; ++i)
            dest[i] = char16_t(tail[i - 1]);
        return;
    }
    // The places left of start are not written, so they keep what dest held before.
    const unsigned start = unsigned(length - n);
    for (std::size_t i = 0; i < n; ++i)
        dest[start + i] = char16_t(text[i]);
}

// Formats a decimal number held as text (digits, an optional point, a leading or trailing
// sign) with `decimals` digits after the point, rounded half away from zero, a negative
// number with a trailing '-'. Works on the stack: rows are rendered without allocating.
std::size_t formatDecimal(const char *text, unsigned decimals, char *out, std::size_t capacity)
{
    const char *p = text;
    while (*p == ' ')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    const char *integral = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    const std::size_t integralLength = std::size_t(p - integral);
    const char *fraction = p;
    std::size_t fractionLength = 0;
    if (*p == '.') {
        fraction = ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        fractionLength = std::size_t(p - fraction);
    }
    if (*p == '-') {
        negative = true;
        ++p;
    }
    while (*p == ' ')
        ++p;
    // "1.5E+3" stops the scan at the E and ends up as "1500.00" with two decimals. Text that
    // strtod cannot read, and infinities, count as 0.
    if (*p != '\0' || integralLength + fractionLength == 0) {
        // Not a plain decimal (an exponent, text): go through a double once.
        double value = std::strtod(text, nullptr);
        if (!std::isfinite(value))
            value = 0;
        char plain[400];
        std::snprintf(plain, sizeof plain, "%.*f", int(decimals), value);
        // %f writes no exponent, so the second pass finds a plain decimal.
        return formatDecimal(plain, decimals, out, capacity);
    }
    // The digits of the number scaled by 10^decimals; room for one carry at the front.
    char digits[160];
    std::size_t n = 1;
    // 9.995 with two decimals is held as 0999. The dropped 5 carries through the three nines and
    // gives 1000, shown as 10.00; without the leading zero that carry would have no place to go.
    digits[0] = '0';
    const std::size_t keep = std::min<std::size_t>(integralLength, 100);
    for (std::size_t i = integralLength - keep; i < integralLength; ++i)
        digits[n++] = integral[i];
    for (unsigned i = 0; i < decimals; ++i)
        digits[n++] = i < fractionLength ? fraction[i] : '0';
    if (fractionLength > decimals && fraction[decimals] >= '5') {
        for (std::size_t i = n; i-- > 0;) {
            if (digits[i] == '9') {
                digits[i] = '0';
            } else {
                ++digits[i];
                break;
            }
        }
    }
    // Drops leading zeros but leaves one digit before the point: 007 shows as 7, and .5 as 0.5.
    std::size_t first = 0;
    while (first + decimals + 1 < n && digits[first] == '0')
        ++first;
    bool nonZero = false;
    std::size_t length = 0;
    for (std::size_t i = first; i < n && length < capacity; ++i) {
        // The digits carry no point of their own; the last `decimals` of them are the fraction, so
        // the point goes in before index n - decimals.
        if (i == n - decimals && decimals > 0)
            out[length++] = '.';
        // The sign follows the digits shown, not the stored value: -0.004 with two decimals
        // becomes 0.00 without a minus.
        nonZero = nonZero || digits[i] != '0';
        if (length < capacity)
            out[length++] = digits[i];
    }
    if (negative && nonZero && length < capacity)
        out[length++] = '-';
    return length;
}

void renderNumber(sqlite3_stmt *stmt, int column, unsigned decimals, char16_t *dest,
                  unsigned length)
{
    char buffer[128];
    std::size_t n = 0;
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        // NULL shows as zero with the field's decimals, such as 0.00, not as blanks.
        n = formatDecimal("0", decimals, buffer, sizeof buffer);
        break;
    case SQLITE_INTEGER: {
        const long long value = sqlite3_column_int64(stmt, column);
        char digits[32];
        // The magnitude is taken in unsigned arithmetic because the smallest 64-bit value has no
        // positive signed counterpart; negating it as signed would overflow.
        const unsigned long long magnitude =
            value < 0 ? 0ULL - (unsigned long long)value : (unsigned long long)value;
        std::snprintf(digits, sizeof digits, "%s%llu", value < 0 ? "-" : "", magnitude);
        n = formatDecimal(digits, decimals, buffer, sizeof buffer);
        break;
    }
    case SQLITE_FLOAT: {
        char digits[64];
        // Fifteen significant digits hide binary noise: the double sum of 0.1 and 0.2 prints as
        // 0.3. Large values such as 1e+20 come out with an exponent, which formatDecimal handles
        // through its double path.
        std::snprintf(digits, sizeof digits, "%.15g", sqlite3_column_double(stmt, column));
        n = formatDecimal(digits, decimals, buffer, sizeof buffer);
        break;
    }
    default: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
        n = formatDecimal(text ? text : "0", decimals, buffer, sizeof buffer);
    }
    }
    rightAligned(buffer, n, dest, length);
}

// Copies the value over a field of `fill`, which is also what NULL leaves. With keepRightmost,
// "42" in 5 places gives "00042" and "12345" in 3 gives "345". Without it the text starts at the
// left and loses its end when too long, so "2024-01-31" in 8 places gives "20240131".
void renderDigits(sqlite3_stmt *stmt, int column, char16_t fill, char16_t *dest, unsigned length,
                  bool keepRightmost)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    std::fill(dest, dest + length, fill);
    if (!text)
        return;
    // Dates and times may be stored with separators (2024-01-31, 12:30:00).
    char digits[64];
    std::size_t n = 0;
    for (const char *p = text; *p && n < sizeof digits; ++p) {
        if (*p != '-' && *p != ':' && *p != ' ')
            digits[n++] = *p;
    }
    if (keepRightmost) {
        const std::size_t shown = std::min<std::size_t>(n, length);
        for (std::size_t i = 0; i < shown; ++i)
            dest[length - shown + i] = char16_t(digits[n - shown + i]);
    } else {
        for (std::size_t i = 0; i < std::min<std::size_t>(n, length); ++i)
            dest[i] = char16_t(digits[i]);
    }
}

// Blobs and text fill the field from the left, integers from the right, and untouched places stay
// '0'. The bytes AB C1 give "ABC100" in 6 places and "ABC" in 3, while the integer 255 gives
// "00FF" in 4. Text is taken as hex digits already and only put in upper case.
void renderHex(sqlite3_stmt *stmt, int column, char16_t *dest, unsigned length)
{
    static const char hex[] = "0123456789ABCDEF";
    std::fill(dest, dest + length, u'0');
    // The type is asked before any column_text call, since SQLite leaves it undefined once a
    // conversion has taken place.
    const int type = sqlite3_column_type(stmt, column);
    if (type == SQLITE_NULL)
        return;
    if (type == SQLITE_BLOB) {
        const auto *bytes = static_cast<const unsigned char *>(sqlite3_column_blob(stmt, column));
        const int n = sqlite3_column_bytes(stmt, column);
        unsigned at = 0;
        for (int i = 0; i < n && at + 1 < length + 1; ++i) {
            if (at < length)
                dest[at++] = char16_t(hex[bytes[i] >> 4]);
            if (at < length)
                dest[at++] = char16_t(hex[bytes[i] & 15]);
        }
        return;
    }
    if (type == SQLITE_INTEGER) {
        // A negative integer shows its two's complement: -1 in 4 places is "FFFF". The loop ends
        // when the value runs out or the field is full, keeping the low digits.
        unsigned long long value = (unsigned long long)sqlite3_column_int64(stmt, column);
        for (unsigned i = length; i > 0 && value; --i, value >>= 4)
            dest[i - 1] = char16_t(hex[value & 15]);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    for (unsigned i = 0; text && text[i] && i < length; ++i)
        dest[i] = char16_t(std::toupper(static_cast<unsigned char>(text[i])));
}

} // namespace

void renderValue(sqlite3_stmt *stmt, int column, const DictionaryField &field, char16_t *dest,
                 unsigned length)
{
    switch (field.type) {
    case 'N':
        renderDigits(stmt, column, u'0', dest, length, true);
        return;
    case 'D':
    case 'T':
        renderDigits(stmt, column, u'0', dest, length, false);
        return;
    case 'P':
        renderNumber(stmt, column, field.decimals, dest, length);
        return;
    case 'I':
        // Integers ignore field.decimals, so no point is ever placed in them.
        renderNumber(stmt, column, 0, dest, length);
        return;
    case 'X':
        renderHex(stmt, column, dest, length);
        return;
    default: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
        // column_bytes comes after column_text so that it counts the bytes of the UTF-8 form. NULL
        // writes nothing and leaves the field as the caller prepared it.
        if (text)
            utf8ToUtf16(text, std::size_t(sqlite3_column_bytes(stmt, column)), dest, length);
    }
    }
}

} // namespace sapsim
