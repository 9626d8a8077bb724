// The rows view: the rows of a run as they come, and their export as orvanto-run writes them.
#include "studiowindow.h"

#include "filetowrite.h"
#include "messagebar.h"
#include "nullcelldelegate.h"
#include "rowsmodel.h"
#include "rowspool.h"
#include "runworker.h"

#include <ui/table/myqheaderhorizontalview.h>
#include <ui/table/mytable.h>

#include <csvwriter.h>
#include <onerow.h>

#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QVBoxLayout>

#include <cstdio>

// Builds the message bar above the table and returns them as one widget for the window's splitter.
// It also sets rowsModel, rowsView and messages, which the run and log code uses without null
// checks, so it must run in the constructor before any of that.
QWidget *StudioWindow::buildRowsArea()
{
    rowsModel = new RowsModel(this);
    rowsView = new MyTable;
    rowsView->setObjectName(QStringLiteral("rowsView"));
    // the family's header, with its clicks running the table's sort cycle; a click sorts and
    // no longer selects the column
    auto *header = new MyQHeaderHorizontalView(rowsView, rowsView);
    rowsView->setHorizontalHeader(header);
    // These follow setHorizontalHeader, because that call is what ties the header to column
    // selection. The slots are named as strings, which also reaches one that is private to the
    // table view.
    QObject::disconnect(header, SIGNAL(sectionPressed(int)), rowsView, SLOT(selectColumn(int)));
    QObject::disconnect(header, SIGNAL(sectionEntered(int)), rowsView, SLOT(_q_selectColumn(int)));
    connect(header, &QHeaderView::sectionClicked, rowsView, &MyTable::columnClicked);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    rowsView->setModel(rowsModel);
    rowsView->setItemDelegate(new NullCellDelegate(rowsView));
    rowsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One fixed height for all rows, the font's height plus 6 pixels, so no row has to be measured
    // by its content.
    rowsView->verticalHeader()->setDefaultSectionSize(rowsView->fontMetrics().height() + 6);

    messages = new MessageBar;
    connect(messages, &MessageBar::logRequested, this, &StudioWindow::showLog);
    auto *rowsArea = new QWidget;
    auto *rowsLayout = new QVBoxLayout(rowsArea);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(4);
    rowsLayout->addWidget(messages);
    rowsLayout->addWidget(rowsView, 1);
    return rowsArea;
}

// Moves the rows that arrived since the last call from the worker to the view. Needs a worker;
// showRunProgress calls it on each tick and runEnded brings it about once more for the last rows.
void StudioWindow::takeRunRows()
{
    QStringList names;
    QStringList types;
    const QList<QStringList> more = worker->takeRows(&names, &types);
    // Must be read before appendRows: afterwards the row count is no longer 0 and the columns
    // would never be fitted.
    const bool first = rowsModel->rowCount() == 0 && !more.isEmpty();
    if (!names.isEmpty()) {
        rowsModel->setColumnNames(names);
        rowsModel->setColumnTypes(types);
    }
    rowsModel->appendRows(more);
    if (first) {
        // fit the columns to their names and the first rows, once: later rows do not jump
        rowsView->resizeColumnsToContents();
        // Caps the fitted width: a column of 900 pixels becomes 400, one of 120 stays at 120.
        for (int c = 0; c < rowsModel->columnCount(); ++c)
            rowsView->setColumnWidth(c, qMin(rowsView->columnWidth(c), 400));
    }
}

bool StudioWindow::exportRows(const QString &file, QString *error)
{
    // A spool that lost rows would give an incomplete file, so the export ends before it creates
    // or replaces anything.
    if (spool && !spool->error().isEmpty()) {
        *error = tr("the rows after the first %1 could not be kept for the export: %2")
                     .arg(QLocale().toString(qlonglong(shownRowLimit)), spool->error());
        return false;
    }
    // Written beside the target under another name, so a failure while writing leaves an earlier
    // export in place; being in the same folder, it can then simply be renamed.
    const QString partial = file + QStringLiteral(".part");
    std::FILE *out = std::fopen(QFile::encodeName(partial).constData(), "wb");
    if (!out) {
        *error = tr("cannot write '%1'").arg(file);
        return false;
    }
    // the writer and the null text of orvanto-run, so that both give the same file
    CsvWriter csv(out, QString());
    OneRow row;
    const QStringList names = rowsModel->columnNames();
    // Shared by the view's rows and the spool's, so both pass through the same writer. The one
    // OneRow is reused, with its values and column names set anew for each row.
    auto write = [&](const QStringList &values) {
        row.setValues(values);
        for (qsizetype c = 0; c < names.size(); ++c)
            row.setColName(int(c), names.at(c));
        csv.rowReady(0, row);
    };
    // the view holds a window of the run: the whole run goes out in the order it came
    const bool whole = spool != nullptr;
    // The view's rows go first because the spool holds what came after them. With 150,000 rows,
    // 100,000 come from the model in arrival order and 50,000 from the spool; without a spool the
    // rows go out as the user sorted them.
    for (int r = 0; r < rowsModel->rowCount(); ++r)
        write(whole ? rowsModel->arrivalValues(r) : rowsModel->rowValues(r));
    const bool spoolRead = !whole || spool->forEach(write);
    csv.finish(names);
    // The result counts, since buffered data may reach the disk only at the close and fail there,
    // for instance when the disk is full.
    const bool closed = std::fclose(out) == 0;
    if (csv.failed() || !closed || !spoolRead) {
        QFile::remove(partial);
        *error = spoolRead ? tr("writing '%1' failed").arg(file)
                           : tr("reading the run's rows from the temporary file failed");
        return false;
    }
    // QFile::rename does not overwrite an existing file, so the old one has to go first.
    QFile::remove(file);
    if (!QFile::rename(partial, file)) {
        QFile::remove(partial);
        *error = tr("cannot replace '%1'").arg(file);
        return false;
    }
    appendLog(4, whole ? tr("exported %1 rows (all of the run, in the order they came) to %2")
                             .arg(QLocale().toString(csv.rows()), file)
                       : tr("exported %1 rows to %2").arg(QLocale().toString(csv.rows()), file));
    return true;
}

void StudioWindow::exportFromDialog()
{
    const QString file =
        FileToWrite::ask(this, tr("Export rows"), QFileInfo(path).absolutePath(),
                         tr("CSV files (*.csv);;All files (*)"), QStringLiteral("csv"));
    if (file.isEmpty())
        return;
    QString error;
    if (!exportRows(file, &error)) {
        appendLog(1, error);
        QMessageBox::warning(this, tr("Export rows"), error);
    }
}
