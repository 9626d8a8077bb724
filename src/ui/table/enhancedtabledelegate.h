#pragma once

#include <QItemDelegate>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QVector>

class QComboBox;

// Item delegate of the enhanced table family: paints and edits cells by column kind (check box,
// decimal, whole number, choice, colour, date, value bar); other columns the standard way.
class EnhancedTableDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    EnhancedTableDelegate(QList<int> checkBoxColumns, QList<int> doubleColumns,
                          QList<int> intColumns, QPair<QList<int>, QList<QStringList>> combo,
                          QList<int> colorColumns, QList<int> dateColumns, QList<int> barColumns);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    QList<int> checkBoxColumns;
    QList<int> doubleColumns;
    QList<int> intColumns;
    QList<int> colorColumns;
    QList<int> dateColumns;
    QList<int> barColumns;
    QVector<int> comboWidths;
    QList<int> comboColumns;
    QList<QStringList> comboItems;
    // Guarded: the view may destroy the choice editor without writing it back (Escape).
    mutable QPointer<QComboBox> activeCombo;

signals:
    void rightClickPressed(int row);
    void cbClicked();

private:
    QStringList comboTexts(int column) const;
    void paintBar(QPainter *painter, const QStyleOptionViewItem &option,
                  const QModelIndex &index) const;
};
