#pragma once

#include <QAbstractTableModel>

class InterfaceSelectFields;
class SAPReader;
class UpdateClassWidget;

// The field descriptions of an action as a table: index, extract mark, name, description and
// length. Rows are the action's fields themselves, read and ticked in place.
class SelectFieldsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    SelectFieldsModel(UpdateClassWidget *panel, InterfaceSelectFields *dialog, SAPReader *action);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Makes views show marks that were changed behind the model's back.
    void marksChanged();

    UpdateClassWidget *panel;
    InterfaceSelectFields *dialog;
    SAPReader *action;

private:
    bool holdsRow(int row) const;
};
