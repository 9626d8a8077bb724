/*
 * Rows stay in the order they arrived, and `order` maps each shown row to its arrival index, so
 * sorting moves indexes and never the texts. appendRows() and sort() keep `order` a permutation of
 * the row indexes, one entry a row; data() and rowValues() read through it. The flags in
 * `numeric`, one a column, steer both the alignment and the comparison in sort(). They come from
 * the type letters when there are as many as names, else from the values present when appendRows()
 * first finds the columns unjudged.
 */
#include "rowsmodel.h"

#include <QBrush>
#include <QFont>
#include <QLocale>
#include <QPalette>

#include <algorithm>
#include <numeric>

namespace {

// SAP writes a negative packed number with a trailing sign.
double numberValue(QString text, bool *ok)
{
    // "12.50-" becomes "-12.50"; a lone "-" is left as it is and fails to parse.
    text = text.trimmed();
    if (text.endsWith(u'-') && text.size() > 1) {
        text.chop(1);
        text.prepend(u'-');
    }
    // The C locale reads a decimal point whatever the user's own locale is.
    return QLocale::c().toDouble(text, ok);
}

} // namespace

bool RowsModel::looksLikeNumber(const QString &text)
{
    bool ok = false;
    numberValue(text, &ok);
    return ok;
}

bool RowsModel::isNumberType(const QString &type)
{
    // packed, integers, floating point and digit texts
    static const QStringList numberTypes = {"P", "I", "F", "N", "b", "s", "8", "a", "e"};
    // The whole text is compared and case counts: "P" is a number type, "p" is not.
    return numberTypes.contains(type);
}

void RowsModel::clear()
{
    beginResetModel();
    names.clear();
    types.clear();
    rows.clear();
    order.clear();
    numeric.clear();
    // The next run's columns are judged afresh.
    judged = false;
    endResetModel();
}

void RowsModel::setColumnNames(const QStringList &columnNames)
{
    // Setting the same names again costs no reset and keeps the flags already judged.
    if (columnNames == names)
        return;
    beginResetModel();
    names = columnNames;
    numeric = QVector<bool>(names.size(), false);
    // Types may be set before the names: setColumnTypes() stores them even when the counts differ,
    // and they take effect here. Without a match the columns stay unjudged until appendRows()
    // looks at the values.
    judged = types.size() == names.size() && !names.isEmpty();
    for (qsizetype c = 0; judged && c < names.size(); ++c)
        numeric[c] = isNumberType(types.at(c));
    endResetModel();
}

void RowsModel::setColumnTypes(const QStringList &columnTypes)
{
    if (columnTypes == types)
        return;
    types = columnTypes;
    // Types that do not fit the names yet are kept for setColumnNames(). Past this check both
    // lists have the size of `numeric`, so the loop stays in range.
    if (types.isEmpty() || types.size() != names.size())
        return;
    for (qsizetype c = 0; c < names.size(); ++c)
        numeric[c] = isNumberType(types.at(c));
    // Keeps appendRows() from replacing the flags given by the types with a guess from values.
    judged = true;
    if (!names.isEmpty())
        emit dataChanged(index(0, 0), index(qMax(0, rowCount() - 1), int(names.size()) - 1),
                         {Qt::TextAlignmentRole});
}

void RowsModel::judgeColumnsByValues()
{
    // the first rows decide; a column of NULLs and blanks only stays text
    for (qsizetype c = 0; c < names.size(); ++c) {
        // "" and "12-" give a number column; "12" and "n/a" give a text column, and the scan stops
        // at "n/a". `any` keeps a column without a single filled cell from counting as numeric.
        bool any = false;
        bool all = true;
        for (const QStringList &row : std::as_const(rows)) {
            const QString cell = row.value(c);
            if (cell.trimmed().isEmpty())
                continue;
            any = true;
            if (!looksLikeNumber(cell)) {
                all = false;
                break;
            }
        }
        numeric[c] = any && all;
    }
    judged = true;
}

void RowsModel::appendRows(const QList<QStringList> &more)
{
    // An empty batch would give a last row before the first, which beginInsertRows() does not
    // allow.
    if (more.isEmpty())
        return;
    const int first = int(rows.size());
    // The range includes its last row: 50 rows added to 100 are rows 100 to 149. They go to the
    // end of the shown order even when the view is sorted, until sort() runs again.
    beginInsertRows(QModelIndex(), first, int(first + more.size() - 1));
    rows.append(more);
    for (int i = first; i < rows.size(); ++i)
        order.append(i);
    // Done before endInsertRows(), so that views reading the new rows find the alignment settled.
    if (!judged)
        judgeColumnsByValues();
    endInsertRows();
}

QStringList RowsModel::rowValues(int row) const
{
    if (row < 0 || row >= order.size())
        return {};
    return arrivalValues(order.at(row));
}

QStringList RowsModel::arrivalValues(int arrival) const
{
    if (arrival < 0 || arrival >= rows.size())
        return {};
    // A row shorter than the header is filled up with null texts, so the missing cells count as
    // NULL here just as they do in data().
    QStringList values = rows.at(arrival);
    while (values.size() < names.size())
        values.append(QString());
    return values;
}

int RowsModel::rowCount(const QModelIndex &parent) const
{
    // A table has no tree below its cells, so a valid parent has no children.
    return parent.isValid() ? 0 : int(rows.size());
}

int RowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(names.size());
}

QVariant RowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= order.size())
        return {};
    const QStringList &row = rows.at(order.at(index.row()));
    const QString cell = row.value(index.column());
    // A cell that the row is too short to have is a NULL too.
    const bool isNull = index.column() >= row.size() || cell.isNull();
    switch (role) {
    case Qt::DisplayRole:
        // a NULL is no text: copied, it is an empty cell
        return isNull ? QStringLiteral("") : cell;
    case IsNullRole:
        return isNull;
    case Qt::TextAlignmentRole:
        return int(Qt::AlignVCenter |
                   (numeric.value(index.column()) ? Qt::AlignRight : Qt::AlignLeft));
    case Qt::ForegroundRole:
        return isNull ? QVariant(QBrush(QPalette().color(QPalette::PlaceholderText))) : QVariant();
    case Qt::FontRole:
        if (isNull) {
            QFont font;
            font.setItalic(true);
            return font;
        }
        return {};
    default:
        return {};
    }
}

QVariant RowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole)
        return int(Qt::AlignVCenter | (numeric.value(section) ? Qt::AlignRight : Qt::AlignLeft));
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return names.value(section);
    // The number is the shown position from 1, so it does not move with a row when sorting.
    return section + 1;
}

void RowsModel::sort(int column, Qt::SortOrder sortOrder)
{
    // Must come before the persistent indexes are read, since views may store their selection as
    // such indexes on this signal.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // Shown rows are about to change; the arrival index is what still identifies a row afterwards.
    QVector<int> arrivalOfPersistent;
    for (const QModelIndex &i : before)
        arrivalOfPersistent.append(order.at(i.row()));

    // Starting from the order of arrival makes the stable sort leave equal rows in that order, and
    // column -1 simply stops here.
    std::iota(order.begin(), order.end(), 0);
    if (column >= 0 && column < names.size()) {
        const bool byNumber = numeric.value(column);
        // NULLs first, as the smallest value
        auto less = [&](int a, int b) {
            const QString &x = rows.at(a).value(column);
            const QString &y = rows.at(b).value(column);
            // Two NULLs are equal, so neither is less than the other, as the sort requires.
            if (x.isNull() || y.isNull())
                return x.isNull() && !y.isNull();
            if (byNumber) {
                bool okX = false, okY = false;
                const double dx = numberValue(x, &okX), dy = numberValue(y, &okY);
                // By value "9" comes before "10", and "5-" before "3".
                if (okX && okY)
                    return dx < dy;
                if (okX != okY)
                    return okX; // text that is not a number after every number
            }
            return QString::localeAwareCompare(x, y) < 0;
        };
        // Descending swaps the arguments instead of reversing the result, so equal rows still keep
        // their order of arrival. NULLs then come last.
        if (sortOrder == Qt::AscendingOrder)
            std::stable_sort(order.begin(), order.end(), less);
        else
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return less(b, a); });
    }

    // The inverse of `order`: with order 2, 0, 1 the row that arrived as index 0 is now shown at
    // row 1, and an index held on it moves there.
    QVector<int> shownOf(order.size());
    for (int shown = 0; shown < order.size(); ++shown)
        shownOf[order.at(shown)] = shown;
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(shownOf.at(arrivalOfPersistent.at(i)), before.at(i).column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
