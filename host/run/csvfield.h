#pragma once

#include <QtGlobal>

#include <cstring>

#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
#include <emmintrin.h>
#define CSVFIELD_SSE2 1
#endif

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
    // The units as they lie in memory, for a little-endian host to read as its own.
    const void *raw() const { return bytes; }
};

struct NativeUnits
{
    const char16_t *units;
    char16_t operator[](qsizetype i) const { return units[i]; }
    const void *raw() const { return units; }
};

// 1 for the characters that make a field quoted.
inline constexpr unsigned char quoteTrigger[128] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, // \n \r
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //
    0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, // " ,
};

#ifdef CSVFIELD_SSE2
// The lanes of v (units) that are ASCII and need no quoting, as a byte mask.
inline int plainMask(__m128i v)
{
    // Every unit from '-' to DEL is plain: one unsigned range test decides most text.
    const __m128i offset =
        _mm_xor_si128(_mm_sub_epi16(v, _mm_set1_epi16('-')), _mm_set1_epi16(short(0x8000)));
    const int common =
        _mm_movemask_epi8(_mm_cmplt_epi16(offset, _mm_set1_epi16(short(0x8000 + 0x80 - '-'))));
    if (common == 0xFFFF)
        return common;
    const __m128i ascii =
        _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128());
    const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(',')),
                                                      _mm_cmpeq_epi16(v, _mm_set1_epi16('"'))),
                                         _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('\n')),
                                                      _mm_cmpeq_epi16(v, _mm_set1_epi16('\r'))));
    return _mm_movemask_epi8(_mm_andnot_si128(special, ascii));
}

// Eight units at `at` that are all plain are written as eight bytes at `out`; false writes
// nothing.
inline bool copyPlainEight(const char *at, char *out)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    if (plainMask(v) != 0xFFFF)
        return false;
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(v, v));
    return true;
}

// The same for four units.
inline bool copyPlainFour(const char *at, char *out)
{
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(at));
    if ((plainMask(v) & 0xFF) != 0xFF)
        return false;
    const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
    std::memcpy(out, &bytes, 4);
    return true;
}

// Plain text, by far the most of what a table holds, goes in blocks of units; the last block
// of a field overlaps the one before rather than reading past the field. Returns how many units
// were written, one byte each, at `out`.
inline qsizetype copyPlainPrefix(const char *units, qsizetype n, char *out)
{
    if (n >= 8) {
        qsizetype i = 0;
        while (i + 8 <= n && copyPlainEight(units + 2 * i, out + i))
            i += 8;
        if (i == n || i + 8 <= n)
            return i;
        return copyPlainEight(units + 2 * (n - 8), out + n - 8) ? n : i;
    }
    if (n >= 4 && copyPlainFour(units, out))
        return n == 4 || copyPlainFour(units + 2 * (n - 4), out + n - 4) ? n : 4;
    return 0;
}
#endif

// Writes the field at `out`, which has room for maxBytes(n); returns the end of what it wrote.
template <class Units> char *write(char *out, Units units, qsizetype n)
{
    char *const start = out;
    bool quoted = false;
    qsizetype i = 0;
#ifdef CSVFIELD_SSE2
    i = copyPlainPrefix(static_cast<const char *>(units.raw()), n, out);
    out += i;
#endif
    for (; i < n; ++i) {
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
