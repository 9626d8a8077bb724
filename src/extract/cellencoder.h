#pragma once

#include <QtGlobal>

#include <cstring>

// The host's cell format: a length header of one to four bytes (h = code units + 1; only the
// last byte has its top bit set) followed by the UTF-16 code units, low byte first. Works on
// plain buffers so that it can be driven without an action.
namespace CellEncoder {

// Largest header a cell of a 9000-unit line can need is two bytes; four is the format's limit.
constexpr int maxHeaderBytes = 4;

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

// Encodes line[start, end) trimmed of blanks at *end of the cell area and points *cell at it;
// a field that is empty or all blank points *cell at emptyMarker instead. Returns the new end of
// the cell area: at most 2 x (end - start) + maxHeaderBytes bytes are written.
inline char *encodeField(const char16_t *line, int start, int end, char *out, char **cell,
                         char *emptyMarker)
{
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
