/*
 * Table view that sorts on header clicks, copies a block of cells as text and opens the target of
 * a read-only cell on a double click. The constructor connects the header and view signals to the
 * two slots; keys arrive through keyPressEvent, which handles copy and paste itself before the
 * base class sees them. The openablecell functions decide what a cell opens.
 */
#include "mytable.h"

#include "ui/table/openablecell.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QHeaderView>
#include <QKeyEvent>

MyTable::MyTable(QWidget *parent) : QTableView(parent)
{
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &MyTable::columnClicked);
    connect(this, &QAbstractItemView::doubleClicked, this, &MyTable::isDoubleClicked);
}

// The state belongs to the table, not to a column: after an ascending click on column 2, a click
// on column 5 sorts that one descending.
void MyTable::columnClicked(int col)
{
    switch (sortState) {
    case 0:
        setSortingEnabled(true);
        sortByColumn(col, Qt::AscendingOrder);
        sortState = 1;
        break;
    case 1:
        setSortingEnabled(true);
        sortByColumn(col, Qt::DescendingOrder);
        sortState = 2;
        break;
    default:
        // column -1 is the model's natural order
        if (model())
            model()->sort(-1, Qt::AscendingOrder);
        // Switching sorting off does not reorder the rows, which is why the natural order is asked
        // for first.
        setSortingEnabled(false);
        sortState = 0;
        break;
    }
}

static QString withoutTabs(QString text)
{
    return text.replace(QLatin1Char('\t'), QLatin1Char(' '));
}

// Copies one rectangle. Its rows are the first unbroken run of rows touched by the selection, its
// columns the first unbroken run selected in the top row. With rows 2, 3 and 6 selected, only 2
// and 3 are copied.
void MyTable::copySelection(bool withHeader)
{
    QAbstractItemModel *m = model();
    QItemSelectionModel *selection = selectionModel();
    if (!m || !selection || !selection->hasSelection())
        return;

    const QModelIndex root;
    const int rows = m->rowCount(root);
    const int columns = m->columnCount(root);

    int r0 = 0;
    while (r0 < rows && !selection->rowIntersectsSelection(r0, root))
        ++r0;
    if (r0 == rows)
        return;
    // r1 and c1 point one past the block, so the loops below use them as exclusive ends.
    int r1 = r0 + 1;
    while (r1 < rows && selection->rowIntersectsSelection(r1, root))
        ++r1;

    int c0 = 0;
    while (c0 < columns && !selection->isSelected(m->index(r0, c0, root)))
        ++c0;
    if (c0 == columns)
        return;
    int c1 = c0 + 1;
    while (c1 < columns && selection->isSelected(m->index(r0, c1, root)))
        ++c1;

    QString text;
    if (withHeader) {
        for (int c = c0; c < c1; ++c) {
            QString title = m->headerData(c, Qt::Horizontal, Qt::UserRole).toString();
            // Only a missing title falls back to the display text; one that is empty but not null
            // is kept.
            if (title.isNull())
                title = m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            text += withoutTabs(title);
            text += c == c1 - 1 ? QLatin1Char('\n') : QLatin1Char('\t');
        }
    }
    for (int r = r0; r < r1; ++r) {
        for (int c = c0; c < c1; ++c) {
            text += withoutTabs(m->index(r, c, root).data(Qt::DisplayRole).toString());
            if (c < c1 - 1)
                text += QLatin1Char('\t');
        }
        if (r < r1 - 1)
            text += QLatin1Char('\n');
    }
    QApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void MyTable::keyPressEvent(QKeyEvent *event)
{
    // The modifiers must be exactly Ctrl, so Ctrl+Shift+C goes on to the base class.
    if (event->modifiers() == Qt::ControlModifier) {
        if (event->key() == Qt::Key_C) {
            copySelection(false);
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_V) {
            emit ctrlVPressed();
            event->accept();
            return;
        }
    }
    // The base class moves the current cell first; scrolling before that would aim at the old one.
    QTableView::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (currentIndex().isValid())
            scrollTo(currentIndex(), QAbstractItemView::EnsureVisible);
        break;
    default:
        break;
    }
}

void MyTable::isDoubleClicked(const QModelIndex &index)
{
    QAbstractItemModel *m = model();
    if (!m || !index.isValid() || (m->flags(index) & Qt::ItemIsEditable))
        return;
    const QString title = m->headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString();
    if (!isOpenableColumnTitle(title))
        return;
    const QString target = openableCellTarget(index.data(Qt::DisplayRole).toString());
    if (target.isEmpty())
        return;
    // The desktop's handler gets the target as one URL; nothing is passed through a shell.
    QDesktopServices::openUrl(openableCellUrl(title, target));
}
