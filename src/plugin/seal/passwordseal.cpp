/*
 * Turns a password into a binary record and back. Sealing compresses the UTF-8 text, pads it,
 * writes a 12-byte header holding the length and two clock-derived key words, and enciphers the
 * blocks after it. Unsealing checks the length, rebuilds the key from the header and the current
 * key setting, deciphers into a work buffer and inflates that under a size limit. The atomic
 * millisecond value is shared between sealings: each one uses it as a key word and then replaces
 * it.
 */
#include "plugin/seal/passwordseal.h"

#include "plugin/seal/noekeon.h"
#include "plugin/seal/sealkey.h"

#include <zlib.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int headerSize = 12;
constexpr int blockSize = 16;
constexpr int smallestSealed = headerSize + blockSize;
// No password comes near this; a stream that claims or inflates to more is not a sealed one.
constexpr qsizetype largestPassword = 1 << 20;

// Shifts rather than a memory copy keep the byte order independent of the machine: 44 is stored as
// 2C 00 00 00.
void putLittleEndian(unsigned char *at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uchar(value >> (8 * i));
}

quint32 getLittleEndian(const unsigned char *at)
{
    return quint32(at[0]) | quint32(at[1]) << 8 | quint32(at[2]) << 16 | quint32(at[3]) << 24;
}

// Only k0 and k2 travel with the record. The other two words are read from the setting at each
// call, so a record opens only while the setting gives the words it was sealed under.
Noekeon::Words sealingKey(quint32 k0, quint32 k2)
{
    const SealKey fixed = SealKey::fromEnvironment();
    return Noekeon::Words{k0, fixed.k1, k2, fixed.k3};
}

// qUncompress with a bound: the 4-byte size that qCompress puts in front is only a claim, so
// neither it nor what the stream inflates to may decide how much is allocated. Trailing bytes
// after the end of the stream are ignored. Empty on any failure.
QByteArray uncompressBounded(const unsigned char *data, qsizetype size)
{
    if (size <= 4)
        return {};
    const qsizetype claimed = qsizetype(quint32(data[0]) << 24 | quint32(data[1]) << 16 |
                                        quint32(data[2]) << 8 | quint32(data[3]));
    if (claimed > largestPassword)
        return {};
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return {};
    // zlib's input pointer is not const in its default declaration, hence the cast; inflate only
    // reads the input. The first 4 bytes are the size prefix, not part of the zlib stream.
    stream.next_in = const_cast<Bytef *>(data + 4);
    stream.avail_in = uInt(size - 4);
    QByteArray out;
    char chunk[4096];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        const qsizetype produced = qsizetype(sizeof chunk - stream.avail_out);
        // Checked before appending, so the output never grows past the limit, whatever the prefix
        // claimed. Leaving by break still reaches inflateEnd, which frees zlib's state.
        if (out.size() + produced > largestPassword) {
            status = Z_MEM_ERROR;
            break;
        }
        out.append(chunk, produced);
        if (status == Z_OK && stream.avail_in == 0 && produced == 0)
            status = Z_DATA_ERROR; // the stream ends before its end mark
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END ? out : QByteArray();
}

} // namespace

quint32 wallClockMilliseconds()
{
    using namespace std::chrono;
    const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch());
    return quint32(now.count() % 1000);
}

// Relaxed ordering is enough for its loads and stores, because no other data is published through
// this number.
std::atomic<quint32> lastSealMilliseconds{wallClockMilliseconds()};

QByteArray sealPassword(const QString &password)
{
    if (password.isEmpty())
        return {};
    const quint32 k0 = wallClockMilliseconds();
    const quint32 k2 = lastSealMilliseconds.load(std::memory_order_relaxed);
    const Noekeon::Words key = sealingKey(k0, k2);

    QByteArray plain = qCompress(password.toUtf8(), 9);
    // A compressed size of 21 leaves a rest of 5, so 11 zeros bring it to 32 and the whole record
    // to 44 bytes. Unsealing needs no record of the padding, since inflating stops at the stream's
    // end mark.
    if (const qsizetype rest = plain.size() % blockSize)
        plain.append(blockSize - rest, '\0');

    QByteArray sealed(headerSize + plain.size(), '\0');
    auto *out = reinterpret_cast<unsigned char *>(sealed.data());
    putLittleEndian(out, quint32(sealed.size()));
    putLittleEndian(out + 4, k0);
    putLittleEndian(out + 8, k2);
    lastSealMilliseconds.store(wallClockMilliseconds(), std::memory_order_relaxed);

    const auto *in = reinterpret_cast<const unsigned char *>(plain.constData());
    for (qsizetype at = 0; at < plain.size(); at += blockSize) {
        Noekeon::Words block = Noekeon::wordsFromBytes(in + at);
        Noekeon::encryptBlock(key, block);
        Noekeon::wordsToBytes(block, out + headerSize + at);
    }
    return sealed;
}

UnsealResult unsealPassword(const unsigned char *bytes, int count, QString &password)
{
    if (!bytes || count < 4) {
        password = QStringLiteral("");
        return UnsealResult::Ok;
    }
    // Read as signed, so a length with the top bit set turns negative and fails the minimum test
    // below.
    const qint32 length = qint32(getLittleEndian(bytes));
    if (length < smallestSealed || count < length)
        return UnsealResult::BadLength;
    const Noekeon::Words key = sealingKey(getLittleEndian(bytes + 4), getLittleEndian(bytes + 8));

    const qsizetype workSize = length - headerSize;
    std::unique_ptr<unsigned char[]> work(new (std::nothrow) unsigned char[size_t(workSize)]);
    if (!work)
        return UnsealResult::NoMemory;
    // Only whole blocks are deciphered; a ragged tail (never sealed so) is left as zeros.
    const qsizetype wholeBlocks = workSize / blockSize * blockSize;
    std::memset(work.get() + wholeBlocks, 0, size_t(workSize - wholeBlocks));
    for (qsizetype at = 0; at < wholeBlocks; at += blockSize) {
        Noekeon::Words block = Noekeon::wordsFromBytes(bytes + headerSize + at);
        Noekeon::decryptBlock(key, block);
        Noekeon::wordsToBytes(block, work.get() + at);
    }
    const QByteArray plain = uncompressBounded(work.get(), workSize);
    work.reset();
    if (plain.isEmpty())
        return UnsealResult::NoData;
    // The text ends at the first zero byte, or at the end of the data if there is none.
    password = QString::fromUtf8(plain.constData(),
                                 qsizetype(qstrnlen(plain.constData(), uint(plain.size()))));
    return UnsealResult::Ok;
}
