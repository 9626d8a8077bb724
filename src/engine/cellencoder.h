#pragma once

#include <QtGlobal>

#include <cstring>

#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
#include <emmintrin.h>
#define ORVANTO_CELL_ENCODER_SSE2 1
#endif

// The host's cell format: a length header of one to four bytes (h = code units + 1; only the
// last byte has its top bit set) followed by the UTF-16 code units, low byte first. Works on
// plain buffers so that it can be driven without an action.
namespace CellEncoder {

// Largest header a cell of a 9000-unit line can need is two bytes; four is the format's limit.
constexpr int maxHeaderBytes = 4;

// Most SAP values are short: a field of at most this many units is trimmed with one mask of
// its spaces, and such a value goes out with its header in two 16-byte stores, far cheaper
// than loops over its units and a call of memcpy for its exact length.
constexpr int shortValueUnits = 15;

// Those stores may write this many bytes past the end the encoder returns: scratch that the
// next cell overwrites, or that the cell area must leave free after its last cell.
constexpr int copySlackBytes = 32;

// Space, NUL, tab, line feed and carriage return, as one bit test.
constexpr quint64 blankBits =
    (1ull << 0x20) | (1ull << 0x00) | (1ull << 0x09) | (1ull << 0x0A) | (1ull << 0x0D);

inline bool isBlank(char16_t c)
{
    return c <= 0x20 && ((blankBits >> c) & 1u);
}

// Writes the header for h into out and returns its length. h must stay below 127 x 128^3.
inline int writeHeader(char *out, quint32 h)
{
    if (h < 127) {
        out[0] = char(0x80 + h);
        return 1;
    }
    int k = 0;
    out[k++] = char(h % 128);
    quint32 q = h / 128;
    while (q >= 127 && k < 3) {
        out[k++] = char(q % 128);
        q /= 128;
    }
    out[k++] = char(0x80 + q);
    return k;
}

#ifdef ORVANTO_CELL_ENCODER_SSE2
namespace detail {

// Writes the one-byte header of a value of `count` <= shortValueUnits units, whose first 16
// units are low and high, and the value into the 32 bytes at out.
Q_ALWAYS_INLINE void writeShortCell(char *out, __m128i low, __m128i high, int count)
{
    const __m128i header = _mm_cvtsi32_si128(0x80 + count + 1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                     _mm_or_si128(_mm_slli_si128(low, 1), header));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16),
                     _mm_or_si128(_mm_slli_si128(high, 1), _mm_srli_si128(low, 15)));
}

Q_ALWAYS_INLINE __m128i load8(const char16_t *units)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(units));
}

// A field of `width` <= shortValueUnits units whose line holds 32 units from start: one mask
// of its spaces instead of a loop over its units. Returns null, having written nothing, when
// the field holds a control character; the caller then trims unit by unit.
Q_ALWAYS_INLINE char *encodeShortField(const char16_t *line, int start, int width, char *out,
                                       char **cell, char *emptyMarker)
{
    const __m128i low = load8(line + start);
    const __m128i high = load8(line + start + 8);
    const __m128i space = _mm_set1_epi16(0x20);
    const __m128i belowSpace = _mm_set1_epi16(0x1F);
    const __m128i zero = _mm_setzero_si128();
    const __m128i spaces =
        _mm_packs_epi16(_mm_cmpeq_epi16(low, space), _mm_cmpeq_epi16(high, space));
    const __m128i controls =
        _mm_packs_epi16(_mm_cmpeq_epi16(_mm_subs_epu16(low, belowSpace), zero),
                        _mm_cmpeq_epi16(_mm_subs_epu16(high, belowSpace), zero));
    const quint32 inField = (1u << width) - 1u;
    if (Q_UNLIKELY(quint32(_mm_movemask_epi8(controls)) & inField))
        return nullptr;
    const quint32 kept = ~quint32(_mm_movemask_epi8(spaces)) & inField;
    if (kept == 0) {
        *cell = emptyMarker;
        return out;
    }
    const int skipped = __builtin_ctz(kept);
    const int units = 32 - __builtin_clz(kept) - skipped;
    *cell = out;
    // Right-aligned numbers start with blanks; other values reuse the units already loaded.
    if (skipped == 0)
        writeShortCell(out, low, high, units);
    else
        writeShortCell(out, load8(line + start + skipped), load8(line + start + skipped + 8),
                       units);
    return out + 1 + 2 * units;
}

} // namespace detail
#endif

// Encodes line[start, end) trimmed of blanks at out and points *cell at it; a field that is
// empty or all blank points *cell at emptyMarker instead. line holds lineUnits code units, and
// 0 <= start <= end <= lineUnits. Returns the new end of the cell area: the cell takes at most
// 2 x (end - start) + maxHeaderBytes bytes, and up to copySlackBytes more may be overwritten.
// Always inline: it runs once per field of every row.
Q_ALWAYS_INLINE char *encodeField(const char16_t *line, int lineUnits, int start, int end,
                                  char *out, char **cell, char *emptyMarker)
{
#ifdef ORVANTO_CELL_ENCODER_SSE2
    if (end - start <= shortValueUnits && start + 32 <= lineUnits) {
        if (char *next = detail::encodeShortField(line, start, end - start, out, cell, emptyMarker))
            return next;
    }
#endif
    int last = end - 1;
    while (last >= start && isBlank(line[last]))
        --last;
    if (last < start) {
        *cell = emptyMarker;
        return out;
    }
    int first = start;
    while (isBlank(line[first]))
        ++first;
    const int units = last - first + 1;
    *cell = out;
#ifdef ORVANTO_CELL_ENCODER_SSE2
    if (units <= shortValueUnits && first + 16 <= lineUnits) {
        detail::writeShortCell(out, detail::load8(line + first), detail::load8(line + first + 8),
                               units);
        return out + 1 + units * 2;
    }
#endif
    out += writeHeader(out, quint32(units) + 1);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    std::memcpy(out, line + first, size_t(units) * 2);
    out += units * 2;
#else
    for (int i = first; i <= last; ++i) {
        *out++ = char(line[i] & 0xFF);
        *out++ = char(line[i] >> 8);
    }
#endif
    return out;
}

} // namespace CellEncoder
