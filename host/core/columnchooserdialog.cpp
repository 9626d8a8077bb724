/*
 * Builds a checkable list in the constructor and reads it back in checkedColumns(). The list
 * widget is the only state, so names, order and ticks all live there. A caller runs the dialog,
 * then asks for the ticked names; they come in list order, not in the order of ticking. Cancel
 * leaves the ticks as they are, so the caller must look at the result of exec() first.
 */
#include "columnchooserdialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

ColumnChooserDialog::ColumnChooserDialog(const QStringList &available, const QStringList &checked,
                                         QWidget *parent, const QString &reason)
    : QDialog(parent), list(new QListWidget(this))
{
    setObjectName(QStringLiteral("ColumnChooserDialog"));
    setWindowTitle(tr("Select columns"));
    list->setObjectName(QStringLiteral("lwColumns"));
    QStringList names = available;
    // A checked name that is not on offer still gets a row at the end; otherwise accepting the
    // dialog would silently drop it from the selection.
    for (const QString &c : checked)
        if (!names.contains(c))
            names.append(c);
    for (const QString &name : names) {
        auto *item = new QListWidgetItem(name, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(checked.contains(name) ? Qt::Checked : Qt::Unchecked);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    if (!reason.isEmpty()) {
        auto *why = new QLabel(reason, this);
        why->setObjectName(QStringLiteral("lblReason"));
        why->setWordWrap(true);
        // Plain text keeps characters such as '<' in the reason from being taken as markup.
        why->setTextFormat(Qt::PlainText);
        // a line length that reads well; the label's height follows from it
        why->setMinimumWidth(why->fontMetrics().averageCharWidth() * 64);
        layout->addWidget(why);
    }
    // every name in sight up to a screenful, the longest one unclipped
    const int shown = qBound(4, list->count(), 16);
    // An empty list has no row to measure and gives a negative hint, so the font height steps in.
    // With 40 names and 20-pixel rows the list asks for 16 * 20 = 320 pixels plus its frame; with
    // 2 names, for 4 rows.
    const int row = qMax(list->sizeHintForRow(0), list->fontMetrics().height() + 4);
    list->setMinimumHeight(row * shown + 2 * list->frameWidth());
    list->setMinimumWidth(qMin(list->sizeHintForColumn(0), 600) + 2 * list->frameWidth() + 24);
    layout->addWidget(list, 1);
    layout->addWidget(buttons);
    adjustSize();
}

QStringList ColumnChooserDialog::checkedColumns() const
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            out.append(list->item(i)->text());
    return out;
}
