/*
 * Encodes rows as CSV into one buffer and writes it to a file descriptor in large pieces. rowReady
 * puts the header first, then each cell by way of csvfield::write, asking reserve when room runs
 * short; a row that ends past writeThreshold triggers writeOut, the one place that calls write.
 * The caller must end with finish or flush, because the destructor does not write what is still
 * buffered. After a failed write, writeFailed turns later rows away at the top of rowReady.
 */
#include "csvwriter.h"

#include "csvfield.h"

#include <onerow.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr qsizetype bufferBytes = qsizetype(1) << 20;
// Written out once a row ends beyond this, so that every write is large and most are whole rows.
constexpr qsizetype writeThreshold = bufferBytes / 2;

} // namespace

CsvWriter::CsvWriter(std::FILE *out, const QString &nullText) : CsvWriter(fileno(out), nullText)
{
    // Whatever the stream holds must come first.
    std::fflush(out);
}

CsvWriter::CsvWriter(int fd, const QString &nullText)
    : fd(fd), buffer(new char[size_t(bufferBytes)]), capacity(bufferBytes)
{
    // Encoded once, by the same rules as a field: a null text with a comma in it is kept quoted.
    appendField(nullField, nullText);
}

CsvWriter::~CsvWriter() = default;

void CsvWriter::appendField(QByteArray &line, const QString &text)
{
    const qsizetype at = line.size();
    // Sized for the worst case, then cut to what was written: the text a,b first gets 11 bytes and
    // ends as 5, quotes included.
    line.resize(at + csvfield::maxBytes(text.size()));
    char *end = csvfield::write(
        line.data() + at, csvfield::NativeUnits{reinterpret_cast<const char16_t *>(text.utf16())},
        text.size());
    line.resize(end - line.constData());
}

bool CsvWriter::reserve(qsizetype bytes)
{
    if (capacity - used >= bytes)
        return true;
    if (used > 0 && !writeOut(false))
        return false;
    if (capacity >= bytes)
        return true;
    // The buffer is empty at this point, flushed or never filled, so nothing has to be copied
    // over.
    std::unique_ptr<char[]> larger(new char[size_t(bytes)]);
    buffer = std::move(larger);
    capacity = bytes;
    return true;
}

void CsvWriter::writeHeader(const QStringList &names)
{
    QByteArray line;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i)
            line += ',';
        appendField(line, names.at(i));
    }
    line += '\n';
    headerWritten = true;
    if (!reserve(line.size()))
        return;
    std::memcpy(buffer.get() + used, line.constData(), size_t(line.size()));
    used += line.size();
}

void CsvWriter::rowReady(int pin, const OneRow &row)
{
    if (pin != 0 || writeFailed.load(std::memory_order_relaxed))
        return;
    if (!headerWritten)
        writeHeader(row.colNames());
    const int n = row.numberOfColumns();
    char *const *cells = const_cast<OneRow &>(row).getAllColForWrite();
    char *out = buffer.get() + used;
    char *end = buffer.get() + capacity;
    for (int i = 0; i < n; ++i) {
        const auto *cell = reinterpret_cast<const unsigned char *>(cells[i]);
        // -1 stands for NULL and 0 for an empty text. A first byte of 0x85 means 4 units, since
        // 0x81 means none.
        qsizetype units = -1;
        if (cell) {
            // Most cells are shorter than 127 units: a header of one byte.
            if (*cell & 0x80)
                units = qsizetype(*cell++) - 0x81;
            else
                units = OneRow::cellUnits(cell);
        }
        // The separator or line end after the field is counted in.
        const qsizetype room = units < 0 ? nullField.size() + 1 : csvfield::maxBytes(units) + 1;
        if (end - out < room) {
            // reserve may flush or replace the buffer, so the position goes back into used first
            // and both pointers are taken anew.
            used = out - buffer.get();
            if (!reserve(room))
                return;
            out = buffer.get() + used;
            end = buffer.get() + capacity;
        }
        if (units < 0) {
            std::memcpy(out, nullField.constData(), size_t(nullField.size()));
            out += nullField.size();
        } else {
            char *const field = out;
            out = csvfield::write(out, csvfield::LittleEndianUnits{cell}, units);
            // Loaders take only the bare NULL text for NULL: a text that reads like it is quoted,
            // the empty text too when NULL is written as nothing.
            const qsizetype written = out - field;
            if (Q_UNLIKELY(written == nullField.size() && (written == 0 || *field != '"') &&
                           std::memcmp(field, nullField.constData(), size_t(written)) == 0)) {
                // If the null text is NULL, a cell holding the text NULL becomes "NULL" with its
                // quotes. The quotes and the separator still fit: even an empty text was given 3
                // bytes of room.
                std::memmove(field + 1, field, size_t(written));
                *field = '"';
                out = field + 1 + written;
                *out++ = '"';
            }
        }
        *out++ = i + 1 < n ? ',' : '\n';
    }
    used = out - buffer.get();
    if (n == 0) {
        if (!reserve(1))
            return;
        buffer[used++] = '\n';
    }
    // Counts rows encoded, some of which may still be in the buffer; wholeRowBytes tells what
    // reached the file.
    rowCount.fetch_add(1, std::memory_order_relaxed);
    if (used >= writeThreshold)
        writeOut(true);
}

void CsvWriter::finish(const QStringList &columnNames)
{
    // A run that ended before naming its columns (an empty selection) has no header to give.
    const bool named = std::any_of(columnNames.begin(), columnNames.end(),
                                   [](const QString &name) { return !name.isEmpty(); });
    if (!headerWritten && named && !writeFailed)
        writeHeader(columnNames);
    flush();
}

bool CsvWriter::flush()
{
    if (used > 0 && !writeFailed)
        writeOut(true);
    return !writeFailed;
}

bool CsvWriter::writeOut(bool atRowEnd)
{
    std::lock_guard lock(writing);
    const char *p = buffer.get();
    qsizetype left = used;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            used = 0;
            // The handler runs with the write mutex held, so it must not take writeMutex() itself.
            if (!writeFailed.exchange(true)) {
                firstError = error;
                if (onFailure)
                    onFailure();
            }
            return false;
        }
        p += n;
        left -= n;
        bytesWritten += quint64(n);
    }
    used = 0;
    // A piece cut in mid-row leaves the mark alone: 600000 bytes at a row end and 400000 more in
    // mid-row still give 600000.
    if (atRowEnd)
        wholeRowBytes = bytesWritten;
    return true;
}
