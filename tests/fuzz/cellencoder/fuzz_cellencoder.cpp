// Any line and any field bounds: the encoded cell must decode, with the host's own decoder, to
// the field trimmed of blanks, and stay within the room and the slack the encoder promises.
#include "engine/cellencoder.h"

#include <onerow.h>

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const size_t units = (size - 4) / 2;
    // Exactly as long as the input says, so that a read past lineUnits is caught.
    std::vector<char16_t> line(units);
    for (size_t i = 0; i < units; ++i)
        line[i] = char16_t(data[4 + 2 * i] | (data[5 + 2 * i] << 8));
    int start = int((data[0] | (data[1] << 8)) % (units + 1));
    int end = int((data[2] | (data[3] << 8)) % (units + 1));
    if (end < start)
        std::swap(start, end);

    const size_t room = 2 * size_t(end - start) + CellEncoder::maxHeaderBytes;
    std::vector<char> area(room + CellEncoder::copySlackBytes + 1, char(0x55));
    char marker = char(0x81);
    char *cell = nullptr;
    char *next =
        CellEncoder::encodeField(line.data(), int(units), start, end, area.data(), &cell, &marker);
    const size_t used = size_t(next - area.data());
    if (used > room)
        std::abort();
    for (size_t i = used + CellEncoder::copySlackBytes; i < area.size(); ++i) {
        if (area[i] != char(0x55))
            std::abort();
    }

    QString expected;
    for (int i = start; i < end; ++i)
        expected.append(QChar(line[size_t(i)]));
    auto blank = [](QChar c) {
        const char16_t u = c.unicode();
        return u == 0x20 || u == 0x00 || u == 0x09 || u == 0x0A || u == 0x0D;
    };
    while (!expected.isEmpty() && blank(expected.back()))
        expected.chop(1);
    while (!expected.isEmpty() && blank(expected.front()))
        expected.remove(0, 1);
    if (expected.isEmpty()) {
        if (cell != &marker || next != area.data())
            std::abort();
        return 0;
    }
    bool isNull = true;
    if (OneRow::decodeCell(cell, &isNull) != expected || isNull)
        std::abort();
    return 0;
}
