#pragma once

#include <QtGlobal>

#include <cstring>

// One CSV field (RFC 4180) straight from UTF-16 code units into UTF-8, in one pass: the field is
// quoted only when it holds a comma, a quote, CR or LF, and an unpaired surrogate is written as
// '?', as QString::toUtf8 writes it.
namespace csvfield {

// The most bytes a field of `units` code units can take: three per unit and the two quotes.
constexpr qsizetype maxBytes(qsizetype units)
{
    return 3 * units + 2;
}

// Code units as a cell holds them: two bytes each, low byte first, not aligned.
struct LittleEndianUnits
{
    const unsigned char *bytes;
    char16_t operator[](qsizetype i) const
    {
        return char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
};

struct NativeUnits
{
    const char16_t *units;
    char16_t operator[](qsizetype i) const { return units[i]; }
};

// 1 for the characters that make a field quoted.
inline constexpr unsigned char quoteTrigger[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, // \n \r
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //
    0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, // " ,
};

// Writes the field at `out`, which has room for maxBytes(n); returns the end of what it wrote.
template <class Units> char *write(char *out, Units units, qsizetype n)
{
    char *const start = out;
    bool quoted = false;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = units[i];
        if (u < 0x80) {
            if (quoteTrigger[u]) [[unlikely]] {
                if (!quoted) {
                    // Rare: only now is it known that the field needs its opening quote.
                    std::memmove(start + 1, start, size_t(out - start));
                    *start = '"';
                    ++out;
                    quoted = true;
                }
                if (u == u'"')
                    *out++ = '"';
            }
            *out++ = char(u);
        } else if (u < 0x800) {
            *out++ = char(0xC0 | (u >> 6));
            *out++ = char(0x80 | (u & 0x3F));
        } else if (u < 0xD800 || u > 0xDFFF) {
            *out++ = char(0xE0 | (u >> 12));
            *out++ = char(0x80 | ((u >> 6) & 0x3F));
            *out++ = char(0x80 | (u & 0x3F));
        } else if (u < 0xDC00 && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
            *out++ = char(0xF0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3F));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        } else {
            *out++ = '?';
        }
    }
    if (quoted)
        *out++ = '"';
    return out;
}

} // namespace csvfield
