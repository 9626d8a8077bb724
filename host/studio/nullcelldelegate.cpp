/*
 * Changes only the painted text of cells that the model marks as null.
 */
#include "nullcelldelegate.h"

#include "rowsmodel.h"

void NullCellDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.data(RowsModel::IsNullRole).toBool()) {
        option->text = QStringLiteral("NULL");
        // The base class may leave this flag out for an empty cell, and the text would not be
        // drawn.
        option->features |= QStyleOptionViewItem::HasDisplay;
    }
}
