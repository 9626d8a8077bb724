#pragma once

#include <rowsink.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>

// Writes the rows of pin 0 as CSV: UTF-8, a header line, RFC 4180 quoting, "\n" line ends.
// Rows go from the cells straight into one buffer, written out in large pieces through the
// file's descriptor. The first failed write ends the writing: nothing more is written.
class CsvWriter : public RowSink
{
public:
    CsvWriter(std::FILE *out, const QString &nullText);
    CsvWriter(int fd, const QString &nullText);
    ~CsvWriter() override;

    void rowReady(int pin, const OneRow &row) override;
    // Writes the header if no row came (an empty selection still names its columns).
    void finish(const QStringList &columnNames);
    bool flush();
    bool failed() const { return writeFailed.load(); }
    void markFailed() { writeFailed = true; }
    // errno of the first failed write; 0 when none failed.
    int writeError() const { return firstError.load(); }
    quint64 rows() const { return rowCount.load(std::memory_order_relaxed); }
    // Called once, on the writing thread, right after the first write failed.
    void setFailureHandler(std::function<void()> handler) { onFailure = std::move(handler); }
    // Bytes written up to the end of the last whole row that reached the file.
    quint64 bytesOfWholeRows() const { return wholeRowBytes.load(); }
    // Held while a piece of output is being written; whoever takes it knows the file is still.
    std::timed_mutex &writeMutex() { return writing; }

    static void appendField(QByteArray &line, const QString &text);

private:
    void writeHeader(const QStringList &names);
    // Room for `bytes` more in the buffer: flushes, or grows it for one oversized row.
    bool reserve(qsizetype bytes);
    bool writeOut(bool atRowEnd);

    int fd;
    QByteArray nullField;
    std::unique_ptr<char[]> buffer;
    qsizetype capacity = 0;
    qsizetype used = 0;
    bool headerWritten = false;
    std::atomic<bool> writeFailed{false};
    std::atomic<int> firstError{0};
    std::atomic<quint64> rowCount{0};
    std::atomic<quint64> wholeRowBytes{0};
    quint64 bytesWritten = 0;
    std::function<void()> onFailure;
    std::timed_mutex writing;
};
