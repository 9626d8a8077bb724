#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QVector>

// The rows of a run as they come; a null text is a NULL cell. Sortable by any column (numbers
// by value); column -1 restores the order of arrival. Number columns are right-aligned: by
// their field types when the action gives them, else by their values.
class RowsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // True for a NULL cell, whose display text is empty (the view's delegate shows "NULL").
    static constexpr int IsNullRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    void clear();
    void setColumnNames(const QStringList &names);
    // One type letter a column (the reader's internal types); an empty list: judge by values.
    void setColumnTypes(const QStringList &types);
    void appendRows(const QList<QStringList> &rows);
    QStringList columnNames() const { return names; }
    bool isNumberColumn(int column) const { return numeric.value(column); }
    // The shown rows, in the shown order (null texts are NULL cells).
    QStringList rowValues(int row) const;
    // The row that came as the `arrival`-th, whatever the shown order.
    QStringList arrivalValues(int arrival) const;

    static bool looksLikeNumber(const QString &text);
    static bool isNumberType(const QString &type);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    void judgeColumnsByValues();

    QStringList names;
    QStringList types;
    QList<QStringList> rows;
    // shown row -> arrival index
    QVector<int> order;
    QVector<bool> numeric;
    bool judged = false;
};
