/*
 * Presents the action's field list to a table view without copying it, so reads and ticks work on
 * action->fields itself. A tick arrives through setData, which stores it, tells the panel, has the
 * dialog recompute the row size and then signals the changed cell. Code that writes the fields
 * directly has to call marksChanged afterwards.
 */
#include "selectfieldsmodel.h"

#include "plugin/sapreader.h"
#include "ui/fields/interfaceselectfields.h"

#include <updateclasswidget.h>

namespace {
// The order is the display order, and the dialog relies on it too: it uses column 1 for the tick
// and lists five widths in this sequence.
enum Column
{
    IdxColumn,
    ExtractColumn,
    NameColumn,
    DescriptionColumn,
    LengthColumn,
    Columns
};
}

SelectFieldsModel::SelectFieldsModel(UpdateClassWidget *panel, InterfaceSelectFields *dialog,
                                     SAPReader *action)
    : panel(panel), dialog(dialog), action(action)
{}

// The list belongs to the action, so a row is checked against its present size before each access.
bool SelectFieldsModel::holdsRow(int row) const
{
    return action && row >= 0 && row < action->fields.size();
}

int SelectFieldsModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent gives 0.
    if (parent.isValid() || !action)
        return 0;
    return static_cast<int>(action->fields.size());
}

int SelectFieldsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QVariant SelectFieldsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !holdsRow(index.row()))
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return QVariant();
    const SAPField &field = action->fields.at(index.row());
    if (role == Qt::ToolTipRole) {
        switch (index.column()) {
        case NameColumn:
            return field.fieldName;
        case DescriptionColumn:
            return field.fieldText;
        default:
            return QVariant();
        }
    }
    switch (index.column()) {
    case IdxColumn:
        // Counted from 1 for the user: row 0 shows 1.
        return index.row() + 1;
    case ExtractColumn:
        return field.selected;
    case NameColumn:
        return field.fieldName;
    case DescriptionColumn:
        return field.fieldText;
    case LengthColumn:
        return field.length;
    default:
        return QVariant();
    }
}

bool SelectFieldsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !holdsRow(index.row()))
        return false;
    // The column plays no part here: an index in another column would set the same row's mark.
    // Views are held to the Extract column by flags().
    action->fields[index.row()].selected = value.toBool();
    if (panel)
        panel->propertiesChanged();
    if (dialog)
        dialog->updateRowSize();
    emit dataChanged(index, index);
    return true;
}

QVariant SelectFieldsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QVariant();
    switch (section) {
    case IdxColumn:
        return tr("Idx");
    case ExtractColumn:
        return tr("Extract?");
    case NameColumn:
        return tr("Name");
    case DescriptionColumn:
        return tr("Description");
    case LengthColumn:
        return tr("Length");
    default:
        return QVariant();
    }
}

Qt::ItemFlags SelectFieldsModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == ExtractColumn)
        result |= Qt::ItemIsEditable;
    return result;
}

void SelectFieldsModel::marksChanged()
{
    // A full reset is used because the caller does not say which rows changed. Views lose their
    // selection and current cell with it.
    beginResetModel();
    endResetModel();
    emit layoutChanged();
}
