#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

// The rows of a run as they come; a null text is a NULL cell.
class RowsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    void clear();
    void setColumnNames(const QStringList &names);
    void appendRows(const QList<QStringList> &rows);
    QStringList columnNames() const { return names; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QStringList names;
    QList<QStringList> rows;
};
