/*
 * Prepares a run that reads a table in slices of its key. The key fields come from DD03L over the
 * primary connection, which is then closed. The requested fields are spread over column groups
 * that each begin with the whole key, and every output column is told its group and its place
 * there. From this planKeyRanges builds a KeyRangeRun, starts it under the readers' mutex and
 * makes nextRowKeyRanges the row producer.
 */
#include "keyrangeplan.h"

#include "columngroups.h"
#include "extractionrun.h"
#include "keyrangerun.h"
#include "plugin/sapreader.h"
#include "sap/abapliteral.h"
#include "sap/filteroptionrows.h"
#include "sap/tablecall.h"
#include "told.h"

#include <mainui.h>
#include <onerow.h>

#include <QHash>
#include <QMutexLocker>

#include <algorithm>

namespace {

const QString switchOffHint =
    QStringLiteral("Switch off \"Read by key ranges\" to read the table by row numbers instead.");

void failKey(SAPReader *reader, const QString &table, const QString &cause)
{
    // Both placeholders are filled by one arg call, so a percent sign with a digit inside the
    // cause is not taken for a placeholder.
    MainUI::addLog(
        1,
        QStringLiteral("SAP Extraction: cannot read the key of table %1 (%2). ").arg(table, cause) +
            switchOffHint);
    reader->failRun();
}

// Blank or non-numeric text counts as 0: such a POSITION sorts before the positive ones, and such
// DECIMALS add nothing to a field's length.
int numberIn(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// The key fields of the table from the dictionary, in key order, the client left out. False
// when the run ended (the failure is logged).
bool readKey(SAPReader *reader, const QString &table, QVector<KeyField> &keys)
{
    ReadRequest call;
    call.function = reader->expandString(reader->abapFunction);
    call.table = QStringLiteral("DD03L");
    call.options = filterOptionRows(QStringLiteral("TABNAME = ") + abapLiteral(table) +
                                    QStringLiteral(" AND AS4LOCAL = 'A' AND KEYFLAG = 'X'"));
    // The order matters: text(0) to text(5) below address the answer's fields by their place in
    // this list.
    call.fieldNames = {QStringLiteral("FIELDNAME"), QStringLiteral("POSITION"),
                       QStringLiteral("INTTYPE"),   QStringLiteral("LENG"),
                       QStringLiteral("DECIMALS"),  QStringLiteral("DATATYPE")};
    call.rowCount = 0;
    TableAnswer answer;
    Result read = callTable(reader->primaryReader, call, answer);
    if (read.ended()) {
        const SapError *error = read.error();
        // Only an error of the call itself is worded here as an unreadable key. An end without an
        // error, or with one of another sort, is handed to told.
        if (!error || !error->ofTheCall) {
            (void)told(*reader, std::move(read));
            return false;
        }
        if (!error->sapWarnings.isEmpty())
            MainUI::addLog(1, error->sapWarnings);
        failKey(reader, table,
                QStringLiteral("DD03L cannot be read: ") + error->key + u':' + error->message);
        return false;
    }
    struct Row
    {
        int position;
        QString dataType;
        KeyField field;
    };
    QVector<Row> rows;
    for (int r = 0; r < answer.rows; ++r) {
        auto text = [&](int f) {
            const int start = answer.offsets[f];
            return KeyRanges::keyText(answer.line(r), start, start + answer.lengths[f],
                                      QStringLiteral("C"))
                .trimmed();
        };
        Row row;
        row.field.name = text(0);
        row.position = numberIn(text(1));
        row.field.type = text(2);
        // A field with decimals gets one character more for the decimal point: LENG 13 with
        // DECIMALS 2 gives 14, LENG 10 with DECIMALS 0 stays 10.
        row.field.length = numberIn(text(3)) + (numberIn(text(4)) > 0 ? 1 : 0);
        row.dataType = text(5);
        // The name goes into the field list of every column group, so anything that is not a
        // dictionary name ends the plan before it is used.
        if (!isDictionaryName(row.field.name)) {
            failKey(reader, table,
                    QStringLiteral("DD03L names a key field that is not a field name"));
            return false;
        }
        rows.append(row);
    }
    // The rows are put into key order by POSITION, whatever order the answer had; the client check
    // below relies on the first key field standing first.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row &a, const Row &b) { return a.position < b.position; });
    // The logon client already selects the client's rows.
    if (!rows.isEmpty() && rows.constFirst().dataType == u"CLNT")
        rows.removeFirst();
    // Reached when DD03L gave no key row for the table, and also when the client was its only key
    // field.
    if (rows.isEmpty()) {
        failKey(reader, table, QStringLiteral("the table has no key field"));
        return false;
    }
    for (const Row &row : std::as_const(rows))
        keys.append(row.field);
    return true;
}

// Chooses the label of the output column only; the calls to SAP use fieldName in either case.
QString outputName(const SAPReader *reader, const SAPField &field)
{
    return reader->outputColumnName != 0 ? field.fieldText : field.fieldName;
}

} // namespace

// Each return before the last one gives true and so ends the run, whether the plan failed or a
// stop came in.
bool planKeyRanges(SAPReader *reader)
{
    // Dictionary names are stored in upper case, and the TABNAME condition compares the exact
    // text.
    const QString table = reader->expandString(reader->tableName).toUpper();
    QVector<KeyField> keys;
    if (!readKey(reader, table, keys))
        return true;
    // The key was the last thing read over this connection; the ranges are read over connections
    // of their own.
    reader->primaryReader.closeConnection();
    // The table's count, when the run took it, only guides how ranges are cut.
    const qint64 counted = reader->expectedRows.load();
    const double blockRows = double(reader->run->blockSize) + 1.0;
    // The skipped rows are added back because takeExpectedRowCount took them off: 1000 table rows
    // with a rowSkip of 100 arrive as 900 and are estimated as 1000. Under a row limit the count
    // holds the limit, not the table's size, so 64 blocks are assumed, as they are when no count
    // is known.
    const double expectedRows = counted > 0 && !reader->run->rowLimited
                                    ? double(counted) + double(reader->run->rowSkip)
                                    : 64.0 * blockRows;

    QHash<QString, int> keyIndex;
    qint64 keyWidth = 0;
    for (qsizetype k = 0; k < keys.size(); ++k) {
        keyIndex.insert(keys[k].name, int(k));
        keyWidth += keys[k].length;
    }
    // The key is repeated in every group, so one that is wider than a line cannot be spread over
    // several connections.
    if (keyWidth > reader->maxCharOneRow) {
        MainUI::addLog(1, QStringLiteral("SAP Extraction: the key of table %1 takes %2 characters, "
                                         "more than the %3 characters of one line of the table "
                                         "reader, so it cannot be read by key ranges. ")
                                  .arg(table)
                                  .arg(keyWidth)
                                  .arg(reader->maxCharOneRow) +
                              switchOffHint);
        reader->failRun();
        return true;
    }

    // The requested fields that are not key fields, grouped into what a line leaves beside
    // the key; every group's line starts with the key.
    const int n = int(reader->fields.size());
    QVector<SAPField> others;
    // Groups refer to places in others; otherColumn leads from such a place back to the output
    // column.
    QVector<int> otherColumn;
    qint64 othersWidth = 0;
    for (int c = 0; c < n; ++c) {
        if (!keyIndex.contains(reader->fields[c].fieldName)) {
            others.append(reader->fields[c]);
            otherColumn.append(c);
            othersWidth += qMax(0, reader->fields[c].length);
        }
    }
    QList<QList<int>> grouped;
    // With room for 512 characters and a key of 20, other fields of 400 stay in one group, while
    // 600 are grouped with 492 characters of room each. If only key fields were requested, this
    // branch still makes one group, whose line is the key alone.
    if (keyWidth + othersWidth <= reader->maxCharOneRow) {
        QList<int> all;
        for (int i = 0; i < others.size(); ++i)
            all.append(i);
        grouped.append(all);
    } else {
        grouped = groupColumns(others, reader->maxCharOneRow - int(keyWidth));
    }

    QStringList keyNames;
    for (const KeyField &k : std::as_const(keys))
        keyNames.append(k.name);
    std::vector<QStringList> groupFields;
    std::vector<OutputColumn> columns(static_cast<size_t>(n));
    for (qsizetype g = 0; g < grouped.size(); ++g) {
        QStringList names = keyNames;
        for (int i : grouped[g]) {
            // The field number is taken before the name is appended and so equals its index in the
            // group: after three key fields the first other field is number 3.
            columns[size_t(otherColumn[i])] = {int(g), int(names.size())};
            names.append(others[i].fieldName);
        }
        groupFields.push_back(names);
    }
    OneRow *row = reader->getOutputRowForOutputPin(0);
    for (int c = 0; c < n; ++c) {
        const SAPField &field = reader->fields[c];
        // Every group carries the key at its front, so a requested key field is simply read from
        // group 0, at its place in key order.
        if (keyIndex.contains(field.fieldName))
            columns[size_t(c)] = {0, keyIndex.value(field.fieldName)};
        row->setColName(c, outputName(reader, field));
        reader->run->typedColumns.assign(c, field);
    }
    if (groupFields.size() > 1) {
        MainUI::addLog(4, QStringLiteral("WARNING in SAP Extraction: The current row-length is "
                                         "greater than the maximum admissible length (%1>%2 "
                                         "characters): We will thus use %3 connections per key "
                                         "range, each with the key of the table.")
                              .arg(keyWidth + othersWidth)
                              .arg(reader->maxCharOneRow)
                              .arg(groupFields.size()));
    }

    ExtractionRun &extraction = *reader->run;
    auto run = std::make_unique<KeyRangeRun>(reader, keys, std::move(groupFields),
                                             std::move(columns), expectedRows);
    run->skipLeft = extraction.rowSkip;
    {
        // Check, store and start share one hold of the mutex, so code that takes the same mutex
        // sees either no key-range run or one already started.
        QMutexLocker lock(&extraction.readersMutex);
        // A stop that came while planning still counts.
        if (reader->stopRequested)
            return true;
        extraction.keyRangeRun = std::move(run);
        extraction.keyRangeRun->start();
    }
    // Planning happens once: the producer is replaced for the following rows, and this call makes
    // the first row ready itself.
    reader->rowProducer = &nextRowKeyRanges;
    return nextRowKeyRanges(reader);
}
