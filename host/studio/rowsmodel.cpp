#include "rowsmodel.h"

#include <QBrush>
#include <QFont>
#include <QPalette>

void RowsModel::clear()
{
    beginResetModel();
    names.clear();
    rows.clear();
    endResetModel();
}

void RowsModel::setColumnNames(const QStringList &columnNames)
{
    if (columnNames == names)
        return;
    beginResetModel();
    names = columnNames;
    endResetModel();
}

void RowsModel::appendRows(const QList<QStringList> &more)
{
    if (more.isEmpty())
        return;
    beginInsertRows(QModelIndex(), int(rows.size()), int(rows.size() + more.size() - 1));
    rows.append(more);
    endInsertRows();
}

int RowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows.size());
}

int RowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(names.size());
}

QVariant RowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows.size())
        return {};
    const QStringList &row = rows.at(index.row());
    const QString cell = row.value(index.column());
    const bool isNull = index.column() >= row.size() || cell.isNull();
    switch (role) {
    case Qt::DisplayRole:
        return isNull ? QStringLiteral("NULL") : cell;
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
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return names.value(section);
    return section + 1;
}
