/*
 * Passes rows, their end and run events unchanged to one CsvWriter and writes each key as a row to
 * the other, through a single reused keyRow that keysBegin must set up first.
 */
#include "keyscsv.h"

#include "csvwriter.h"

RowsAndKeys::RowsAndKeys(CsvWriter &rows, CsvWriter &keys,
                         std::function<QString(const QString &)> columnName)
    : rows(rows), keysOut(keys), columnName(std::move(columnName))
{}

void RowsAndKeys::rowReady(int pin, const OneRow &row)
{
    rows.rowReady(pin, row);
}

void RowsAndKeys::rowsEnded(bool complete)
{
    rows.rowsEnded(complete);
}

void RowsAndKeys::runEvent(const RunEvent &event)
{
    rows.runEvent(event);
}

void RowsAndKeys::keysBegin(const QStringList &fieldNames)
{
    // A repeated call is ignored, so the columns named first hold for all keys.
    if (begun)
        return;
    begun = true;
    keyRow.setNumberOfColumns(int(fieldNames.size()));
    for (int i = 0; i < fieldNames.size(); ++i)
        keyRow.setColName(i, columnName(fieldNames[i]));
}

void RowsAndKeys::keyReady(const QStringList &values)
{
    if (!begun)
        return;
    keyRow.setValues(values);
    keysOut.rowReady(0, keyRow);
    ++keyCount;
}
