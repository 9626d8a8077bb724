// Any line, field bounds and type: a converted cell stays within the room and the slack the
// encoder promises and decodes with the host's decoder; and the conversion by masks, taken when
// the line goes on behind the field, gives exactly what the unit-by-unit one gives for the same
// field on a line that ends with it.
#include "engine/typedcell.h"

#include <onerow.h>

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

struct Encoded
{
    QString text;
    bool isNull = false;
    bool rejected = false;
    int shared = -1; // which shared cell, or -1 for one written
};

Encoded encode(const std::vector<char16_t> &line, int start, int end, CellEncoder::ValueKind kind)
{
    const size_t room =
        2 * size_t(end - start) + CellEncoder::maxHeaderBytes + CellEncoder::typedExtraBytes;
    std::vector<char> area(room + CellEncoder::copySlackBytes + 1, char(0x55));
    char blank = char(0x81), null = char(0x80);
    char midnight[17];
    CellEncoder::writeMidnight(midnight);
    const CellEncoder::SharedCells shared{&blank, &null, midnight};
    char *cell = nullptr;
    Encoded e;
    char *next = CellEncoder::encodeTypedField(line.data(), int(line.size()), start, end, kind,
                                               area.data(), &cell, shared, &e.rejected);
    const size_t used = size_t(next - area.data());
    if (used > room)
        std::abort();
    for (size_t i = used + CellEncoder::copySlackBytes; i < area.size(); ++i) {
        if (area[i] != char(0x55))
            std::abort();
    }
    e.shared = cell == &blank ? 0 : cell == &null ? 1 : cell == midnight ? 2 : -1;
    if (e.shared >= 0 && used != 0)
        std::abort();
    if (e.shared < 0 && cell != area.data())
        std::abort();
    // What is refused is NULL; so is a date without a value, which is not counted.
    if (e.rejected != (e.shared == 1) && (e.rejected || kind != CellEncoder::ValueKind::Date))
        std::abort();
    e.text = OneRow::decodeCell(cell, &e.isNull);
    return e;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    const auto kind = CellEncoder::ValueKind(data[4] % 4);
    const size_t units = (size - 5) / 2;
    std::vector<char16_t> line(units);
    for (size_t i = 0; i < units; ++i)
        line[i] = char16_t(data[5 + 2 * i] | (data[6 + 2 * i] << 8));
    int start = int((data[0] | (data[1] << 8)) % (units + 1));
    int end = int((data[2] | (data[3] << 8)) % (units + 1));
    if (end < start)
        std::swap(start, end);

    const Encoded inLine = encode(line, start, end, kind);
    // The same field alone on its line: always unit by unit.
    const std::vector<char16_t> alone(line.begin() + start, line.begin() + end);
    const Encoded byUnits = encode(alone, 0, end - start, kind);
    if (inLine.text != byUnits.text || inLine.isNull != byUnits.isNull ||
        inLine.rejected != byUnits.rejected || inLine.shared != byUnits.shared)
        std::abort();
    return 0;
}
