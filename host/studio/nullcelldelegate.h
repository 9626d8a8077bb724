#pragma once

#include <QStyledItemDelegate>

// Shows a NULL cell of the rows view as "NULL" in the placeholder colour while the model's text
// of it stays empty, so that copying a NULL gives an empty cell.
class NullCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
