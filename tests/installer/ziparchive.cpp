/*
 * Builds the whole archive in memory in one pass. Each entry's local header, name and bytes go
 * straight to the output, while its central directory record collects in a second buffer that is
 * appended after the last entry and closed by the end record. The put helpers write little-endian
 * on every host, so the order of their calls is the file layout.
 */
#include "ziparchive.h"

#include <QtEndian>

namespace {

quint32 crc32(const QByteArray &data)
{
    // Built on the first call and kept: t[i] is byte i after eight shifts through the polynomial,
    // so the data loop needs one lookup per byte.
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (char byte : data)
        c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

} // namespace

QByteArray zipArchive(const QList<QPair<QString, QByteArray>> &entries)
{
    QByteArray out;
    QByteArray directory;
    for (const auto &[name, data] : entries) {
        const QByteArray fileName = name.toUtf8();
        const quint32 crc = crc32(data);
        // Taken before the local header is written, because the directory record must point at
        // that header's first byte; the first entry gets 0.
        const quint32 offset = quint32(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0);
        put16(out, 0);      // stored
        put16(out, 0);      // time
        put16(out, 0x0021); // 1980-01-01
        put32(out, crc);
        // Compressed and uncompressed size are equal, since the data is stored.
        put32(out, quint32(data.size()));
        put32(out, quint32(data.size()));
        put16(out, quint16(fileName.size()));
        put16(out, 0);
        out.append(fileName);
        out.append(data);

        put32(directory, 0x02014b50);
        put16(directory, 0x031E); // made on Unix
        put16(directory, 20);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0x0021);
        put32(directory, crc);
        put32(directory, quint32(data.size()));
        put32(directory, quint32(data.size()));
        put16(directory, quint16(fileName.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        // The upper 16 bits carry the Unix mode: a regular file, rw-r--r--.
        put32(directory, 0100644u << 16);
        put32(directory, offset);
        directory.append(fileName);
    }
    const quint32 directoryOffset = quint32(out.size());
    out.append(directory);
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(entries.size()));
    put16(out, quint16(entries.size()));
    put32(out, quint32(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}
