#pragma once

#include <onerow.h>
#include <rowsink.h>

#include <QStringList>

#include <functional>

class CsvWriter;

// The sink of a run with -o FILE --deletes: the rows go to the output's writer, the keys SAP
// hands over after them to a writer of their own (FILE.keys.csv), headed by the names the same
// fields have in the output.
class RowsAndKeys : public RowSink
{
public:
    // columnName gives the output's name of a key field.
    RowsAndKeys(CsvWriter &rows, CsvWriter &keys,
                std::function<QString(const QString &)> columnName);

    void rowReady(int pin, const OneRow &row) override;
    void rowsEnded(bool complete) override;
    void runEvent(const RunEvent &event) override;
    void keysBegin(const QStringList &fieldNames) override;
    void keyReady(const QStringList &values) override;

    bool keysCame() const { return begun; }
    quint64 keys() const { return keyCount; }
    // The header of the keys, for a run that handed over no key.
    QStringList keyHeader() const { return keyRow.colNames(); }

private:
    CsvWriter &rows;
    CsvWriter &keysOut;
    std::function<QString(const QString &)> columnName;
    OneRow keyRow;
    bool begun = false;
    quint64 keyCount = 0;
};
