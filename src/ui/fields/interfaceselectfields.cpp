/*
 * Shows the fields of an SAP table in a grid and lets the user tick those to extract. Ticks are
 * written to action->fields at once; Ok and Cancel both just close the dialog, and okPressed tells
 * them apart. Space changes ticks row by row through the model's setData, while the Check and
 * UnCheck buttons write the fields directly and then have the model refresh its views. Both ways
 * bring the row size label up to date.
 */
#include "interfaceselectfields.h"

#include "plugin/sapreader.h"
#include "ui/fields/selectfieldsmodel.h"
#include "ui/table/enhancedtabledelegate.h"
#include "ui/table/mytable.h"

#include <mainui.h>
#include <updateclasswidget.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QShortcut>

InterfaceSelectFields::InterfaceSelectFields(UpdateClassWidget *panel, SAPReader *action,
                                             int rowCount)
    : QDialog(panel, Qt::WindowFlags()), action(action)
{
    form.setupUi(this);
    // Has to follow setupUi, which sets a window title of its own.
    setWindowTitle(QCoreApplication::translate("InterfaceSelectFields", "Extract fields from ") +
                   action->expandString(action->tableName));

    model = new SelectFieldsModel(panel, this, action);
    form.tableView->setModel(model);
    form.tableView->setSelectionBehavior(QAbstractItemView::SelectRows);

    constexpr int extractColumn = 1;
    delegate = new EnhancedTableDelegate({extractColumn}, {}, {}, {}, {}, {}, {});
    form.tableView->setItemDelegate(delegate);

    // widths in the host's size unit, but never so narrow that a column's title is cut
    const int widths[] = {2 * MainUI::pixelSize() + 20, 2 * MainUI::pixelSize() + 20,
                          6 * MainUI::pixelSize(), 24 * MainUI::pixelSize(),
                          3 * MainUI::pixelSize() + 20};
    // The size hints come from the model's column titles, so the model has to be set before this.
    QHeaderView *header = form.tableView->horizontalHeader();
    for (int column = 0; column < 5; ++column)
        form.tableView->setColumnWidth(column,
                                       qMax(widths[column], header->sectionSizeHint(column)));

    // Space ticks or unticks the selected rows, as a click on the current row's box would
    auto *space = new QShortcut(QKeySequence(Qt::Key_Space), form.tableView);
    // Fires only while the table itself has the focus, so Space still presses a focused button.
    space->setContext(Qt::WidgetShortcut);
    connect(space, &QShortcut::activated, this, [this] { toggleSelectedRows(); });

    // A negative count leaves the label empty, as setupUi made it.
    if (rowCount >= 0)
        form.lblRowCount->setText(
            QCoreApplication::translate("InterfaceSelectFields", "Row Count=%1").arg(rowCount));
    updateRowSize();
}

InterfaceSelectFields::~InterfaceSelectFields()
{
    // the view goes first: it uses the model and the delegate until it is gone
    delete form.tableView;
    form.tableView = nullptr;
    delete delegate;
    // Created without a QObject parent, so it has to be deleted by hand.
    delete model;
}

void InterfaceSelectFields::updateRowSize()
{
    // Only ticked fields count: lengths 10, 4 and 1 with the second unticked give 11.
    qint64 total = 0;
    for (const SAPField &field : std::as_const(action->fields))
        if (field.selected)
            total += field.length;
    const char *context = "InterfaceSelectFields";
    if (total == 0)
        form.labelRowSize->setText(
            QCoreApplication::translate(context, "Error: nothing to extract?"));
    else if (total == 1)
        form.labelRowSize->setText(QCoreApplication::translate(context, "Row Size: 1 char"));
    else
        form.labelRowSize->setText(
            QCoreApplication::translate(context, "Row Size: %1 chars").arg(total));
}

QVector<int> InterfaceSelectFields::selectedRows() const
{
    QVector<int> rows;
    const QItemSelectionModel *selection = form.tableView->selectionModel();
    if (!selection)
        return rows;
    const int n = model->rowCount();
    for (int r = 0; r < n; ++r)
        if (selection->rowIntersectsSelection(r, QModelIndex()))
            rows.append(r);
    // With nothing selected, the row of the current cell stands in. The list stays empty only if
    // there is no current cell either.
    if (rows.isEmpty() && form.tableView->currentIndex().isValid())
        rows.append(form.tableView->currentIndex().row());
    return rows;
}

void InterfaceSelectFields::markSelectedRows(bool selected)
{
    for (int row : selectedRows())
        if (row >= 0 && row < action->fields.size())
            action->fields[row].selected = selected;
    updateRowSize();
    // The fields were changed without setData, so the views have to be told. This resets the
    // model, which also clears the selection.
    model->marksChanged();
}

void InterfaceSelectFields::toggleSelectedRows()
{
    const QVector<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    const QModelIndex current = form.tableView->currentIndex();
    // The current row decides if it is part of the selection, otherwise the first selected row
    // does. With rows 2, 3 and 5 selected and row 3 current and ticked, all three end up unticked,
    // whatever 2 and 5 held.
    const int lead =
        current.isValid() && rows.contains(current.row()) ? current.row() : rows.first();
    if (lead < 0 || lead >= action->fields.size())
        return;
    const bool mark = !action->fields[lead].selected;
    // setData does not reset the model, so the selection survives and a second Space can act on
    // the same rows.
    for (int row : rows)
        model->setData(model->index(row, 1), mark, Qt::EditRole);
}

void InterfaceSelectFields::on_pbOk_clicked()
{
    // Stays false when the dialog is closed in another way, such as by Cancel or the window frame.
    okPressed = true;
    close();
}

void InterfaceSelectFields::on_pbCancel_clicked()
{
    close();
}

void InterfaceSelectFields::on_pbCheck_clicked()
{
    markSelectedRows(true);
}

void InterfaceSelectFields::on_pbUncheck_clicked()
{
    markSelectedRows(false);
}

void InterfaceSelectFields::on_pbCopy_clicked()
{
    form.tableView->copySelection(true);
}
