/*
 * Prepares a read by key ranges: finds the table's key in the dictionary, checks that it fits a
 * line, and spreads the requested columns over groups that each repeat the key. The key from
 * readKey feeds the width check and the layout, and the layout feeds the connection check and the
 * column names. The width check belongs before the layout, which gives each group only what the
 * key leaves of a line. A step that cannot go on tells the host and returns an ended Result, so
 * its caller only has to stop.
 */
#include "keyrangeplan.h"

#include "columngroups.h"
#include "connectionbudget.h"
#include "runhost.h"
#include "sap/abapliteral.h"
#include "sap/tablecall.h"
#include "told.h"

#include <onerow.h>

#include <QHash>

#include <algorithm>

namespace {

// Worded like the hint in keyrangecheck.cpp, so that planning and reading name the same way out;
// change both together.
const QString switchOffHint =
    QStringLiteral("Switch off \"Read by key ranges\" to read the table by row numbers instead.");

// The host is told here, so callers return the result as it is and report nothing more.
Result failKey(RunHost &host, const QString &table, const QString &cause)
{
    host.fail(plainError(
        QStringLiteral("SAP Extraction: cannot read the key of table %1 (%2). ").arg(table, cause) +
        switchOffHint));
    return Result::end();
}

// Text that is no integer counts as 0, so a row without a readable position sorts to the front.
// Padded numbers are read as decimal: "0010" is 10.
int numberIn(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

ReadRequest keyRequest(const RunPlan &settings)
{
    // dictionaryRow reads these fields by their index, FIELDNAME as 0 up to DATATYPE as 5; a
    // change of order here needs the same change there.
    return dictionaryRequest(settings.function, settings.table,
                             {QStringLiteral("FIELDNAME"), QStringLiteral("POSITION"),
                              QStringLiteral("INTTYPE"), QStringLiteral("LENG"),
                              QStringLiteral("DECIMALS"), QStringLiteral("DATATYPE")},
                             QStringLiteral(" AND KEYFLAG = 'X'"));
}

// A failed call of the function itself is worded as the key's failure; any other is told as
// it came.
Result failKeyCall(RunHost &host, const QString &table, Result read)
{
    const SapError *error = read.error();
    if (!error || !error->ofTheCall)
        return told(host, std::move(read));
    // The failure message takes only the error's key and text, so the warnings have to be logged
    // separately before it.
    if (!error->sapWarnings.isEmpty())
        host.log(1, error->sapWarnings);
    return failKey(host, table,
                   QStringLiteral("DD03L cannot be read: ") + error->key + u':' + error->message);
}

// The position and data type serve only to order the rows and to recognise the client field; just
// the KeyField goes on to the key.
struct DictionaryRow
{
    int position;
    QString dataType;
    KeyField field;
};

DictionaryRow dictionaryRow(const TableAnswer &answer, int r)
{
    // The type "C" makes keyText treat each cell as plain text, so no sign is moved, whatever the
    // cell holds; trimming then drops leading blanks too.
    auto text = [&](int f) {
        const int start = answer.offsets[f];
        return KeyRanges::keyText(answer.line(r), start, start + answer.lengths[f],
                                  QStringLiteral("C"))
            .trimmed();
    };
    DictionaryRow row;
    row.field.name = text(0);
    row.position = numberIn(text(1));
    row.field.type = text(2);
    // Decimals take one more character for the point: LENG 13 with DECIMALS 2 gives 14.
    row.field.length = numberIn(text(3)) + (numberIn(text(4)) > 0 ? 1 : 0);
    row.dataType = text(5);
    return row;
}

} // namespace

// Appends to keys only after every check has passed, so a failure leaves it as it was. It does not
// clear keys, which therefore has to come in empty.
Result KeyRangePlan::readKey(RunHost &host, const RunPlan &settings, QVector<KeyField> &keys)
{
    const QString &table = settings.table;
    TableAnswer answer;
    if (Result read = callTable(host.primaryConnection(), keyRequest(settings), answer);
        read.ended())
        return failKeyCall(host, table, std::move(read));
    QVector<DictionaryRow> rows;
    for (int r = 0; r < answer.rows; ++r) {
        DictionaryRow row = dictionaryRow(answer, r);
        // The name is later written into conditions unquoted, so anything but a field name would
        // change what the condition says.
        if (!isDictionaryName(row.field.name))
            return failKey(host, table,
                           QStringLiteral("DD03L names a key field that is not a field name"));
        rows.append(row);
    }
    // A range fixes leading key fields and bounds the next one, so the fields must stand in the
    // order of the key, whatever order the rows came in. Rows of equal position keep the order
    // they arrived in.
    std::stable_sort(rows.begin(), rows.end(), [](const DictionaryRow &a, const DictionaryRow &b) {
        return a.position < b.position;
    });
    // The logon client already selects the client's rows.
    if (!rows.isEmpty() && rows.constFirst().dataType == u"CLNT")
        rows.removeFirst();
    // This also ends the run for a table whose only key field was the client just removed.
    if (rows.isEmpty())
        return failKey(host, table, QStringLiteral("the table has no key field"));
    for (const DictionaryRow &row : std::as_const(rows))
        keys.append(row.field);
    return Result::on();
}

// Every line has to carry the whole key, however the other columns are grouped. A key exactly as
// wide as a line passes: with lines of 512 characters, 512 is accepted and 513 refused.
Result KeyRangePlan::checkKeyWidth(RunHost &host, const RunPlan &settings,
                                   const QVector<KeyField> &keys)
{
    qint64 keyWidth = 0;
    for (const KeyField &key : keys)
        keyWidth += key.length;
    if (keyWidth <= settings.maxCharOneRow)
        return Result::on();
    host.fail(plainError(QStringLiteral("SAP Extraction: the key of table %1 takes %2 characters, "
                                        "more than the %3 characters of one line of the table "
                                        "reader, so it cannot be read by key ranges. ")
                             .arg(settings.table)
                             .arg(keyWidth)
                             .arg(settings.maxCharOneRow) +
                         switchOffHint));
    return Result::end();
}

// Gives each requested column a group and a place in that group's line. For example, take key
// A(10), B(5), requested A, C(20), D(15) and lines of 40: all together need 50, so C and D are
// grouped into the 25 left beside the key. With C in group 0 and D in group 1, the lines are A B C
// and A B D, and the columns become A {0,0}, C {0,2}, D {1,2}.
KeyRangeLayout KeyRangePlan::layoutColumns(const QVector<KeyField> &keys,
                                           const QVector<SAPField> &fields, qint32 maxCharOneRow,
                                           const QVector<SAPField> &carried)
{
    // What every line starts with: the key, then the carried fields.
    QHash<QString, int> keyIndex;
    qint64 keyWidth = 0;
    QStringList keyNames;
    for (qsizetype k = 0; k < keys.size(); ++k) {
        keyIndex.insert(keys[k].name, int(k));
        keyWidth += keys[k].length;
        keyNames.append(keys[k].name);
    }
    // A carried field that is already in the key, or was carried before, is skipped, so no line
    // holds a field twice.
    for (const SAPField &field : carried) {
        if (keyIndex.contains(field.fieldName))
            continue;
        keyIndex.insert(field.fieldName, int(keyNames.size()));
        keyWidth += qMax(0, field.length);
        keyNames.append(field.fieldName);
    }
    // The requested fields that are not key fields, grouped into what a line leaves beside
    // the key.
    const int n = int(fields.size());
    // others and otherColumn run in parallel: the groups hold indices into others, and otherColumn
    // leads from there back to the requested column.
    QVector<SAPField> others;
    QVector<int> otherColumn;
    qint64 othersWidth = 0;
    for (int c = 0; c < n; ++c) {
        if (!keyIndex.contains(fields[c].fieldName)) {
            others.append(fields[c]);
            otherColumn.append(c);
            othersWidth += qMax(0, fields[c].length);
        }
    }
    QList<QList<int>> grouped;
    // When everything fits there is one group, even with no other fields, so a request for key
    // fields alone still gets a line to read.
    if (keyWidth + othersWidth <= maxCharOneRow) {
        QList<int> all;
        for (int i = 0; i < others.size(); ++i)
            all.append(i);
        grouped.append(all);
    } else {
        grouped = groupColumns(others, maxCharOneRow - int(keyWidth));
    }

    KeyRangeLayout layout;
    // The width of one line holding every field once, not of a group's line; the messages about
    // too long rows show it.
    layout.rowWidth = keyWidth + othersWidth;
    layout.carried = int(keyNames.size() - keys.size());
    layout.columns.resize(size_t(n));
    for (qsizetype g = 0; g < grouped.size(); ++g) {
        QStringList names = keyNames;
        for (int i : grouped[g]) {
            // The size before the append is the place the field is about to take, after the key,
            // the carried fields and the group's earlier fields.
            layout.columns[size_t(otherColumn[i])] = {int(g), int(names.size())};
            names.append(others[i].fieldName);
        }
        layout.groupFields.push_back(names);
    }
    // Key and carried fields stand at the same place in every group, so group 0 can supply them.
    for (int c = 0; c < n; ++c) {
        if (keyIndex.contains(fields[c].fieldName))
            layout.columns[size_t(c)] = {0, keyIndex.value(fields[c].fieldName)};
    }
    return layout;
}

Result KeyRangePlan::checkConnections(RunHost &host, const RunPlan &settings,
                                      const KeyRangeLayout &layout)
{
    const int groups = int(layout.groupFields.size());
    // This limit holds whatever number of connections the settings allow.
    if (groups > ConnectionBudget::maxColumnGroups) {
        host.fail(plainError(
            ConnectionBudget::tooManyGroups(groups, int(layout.columns.size()), layout.rowWidth,
                                            settings.maxCharOneRow, settings.function)));
        return Result::end();
    }
    const int ranges =
        ConnectionBudget::rangesAtOnce(settings.maxConnections, 0, groups, settings.parallelReads);
    // Each range needs one connection per group; 0 means that the budget does not cover even a
    // single range.
    if (ranges == 0) {
        host.fail(
            plainError(ConnectionBudget::groupsExceedBudget(groups, settings.maxConnections)));
        return Result::end();
    }
    // Fewer ranges at once than asked for only slow the read, so this is a notice and the run goes
    // on.
    if (ranges < settings.parallelReads)
        host.log(4, ConnectionBudget::fewerRangesNotice(ranges, settings.parallelReads, groups,
                                                        settings.maxConnections));
    return Result::on();
}

void KeyRangePlan::announceColumns(RunHost &host, const RunPlan &settings,
                                   const KeyRangeLayout &layout)
{
    const QVector<SAPField> &fields = host.describedFields();
    OneRow *row = host.outputRow();
    // Output column c is the c-th described field; layout.columns has the same index as long as
    // the layout was made from these fields.
    for (int c = 0; c < int(fields.size()); ++c)
        row->setColName(c, settings.outputName(fields[c]));
    if (layout.groupFields.size() > 1) {
        host.log(4, QStringLiteral("WARNING in SAP Extraction: The current row-length is greater "
                                   "than the maximum admissible length (%1>%2 characters): We "
                                   "will thus use %3 connections per key range, each with the key "
                                   "of the table.")
                        .arg(layout.rowWidth)
                        .arg(settings.maxCharOneRow)
                        .arg(layout.groupFields.size()));
    }
}
