#pragma once

#include <rowsink.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdio>

// Writes the rows of pin 0 as CSV: UTF-8, a header line, RFC 4180 quoting, "\n" line ends.
class CsvWriter : public RowSink
{
public:
    CsvWriter(std::FILE *out, const QString &nullText);

    void rowReady(int pin, const OneRow &row) override;
    // Writes the header if no row came (an empty selection still names its columns).
    void finish(const QStringList &columnNames);
    bool flush();
    bool failed() const { return writeFailed; }
    void markFailed() { writeFailed = true; }
    quint64 rows() const { return rowCount.load(std::memory_order_relaxed); }

    static void appendField(QByteArray &line, const QString &text);

private:
    void writeHeader(const QStringList &names);
    static void appendQuoted(QByteArray &line, const QByteArray &utf8);

    std::FILE *out;
    QString nullText;
    QByteArray nullField;
    QByteArray buffer;
    bool headerWritten = false;
    bool writeFailed = false;
    std::atomic<quint64> rowCount{0};
};
