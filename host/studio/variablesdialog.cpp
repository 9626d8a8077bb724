/*
 * Edits a set of names and values in a two-column table. The constructor fills the grid from the
 * passed hash, the buttons add and remove rows, and variables() reads the cells back into a new
 * hash, so the grid is the only state between the two. Masking happens while painting and typing:
 * the delegate on the value column asks the static functions about the name in column 0 of the
 * same row. The items themselves hold the plain values, which is what variables() returns.
 */
#include "variablesdialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Masks the value column of secret rows, in the cell and in its editor.
class ValueDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The base call has just filled in the plain text from the model, so the mask must replace
        // it afterwards, not before.
        option->text = VariablesDialog::shownValue(index);
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        // The echo mode changes only what the editor displays. Its text stays what was typed, so
        // the real value reaches the model when the edit ends.
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *line = qobject_cast<QLineEdit *>(editor); line && secret(index))
            line->setEchoMode(QLineEdit::Password);
        return editor;
    }

private:
    static bool secret(const QModelIndex &index)
    {
        return VariablesDialog::isSecretName(index.siblingAtColumn(0).data().toString());
    }
};

} // namespace

bool VariablesDialog::isSecretName(const QString &name)
{
    // A word counts anywhere in the name and in any case: db_password_old is a secret, DB_USER is
    // not.
    for (const char *word : {"PASSWORD", "PASSWD", "SECRET"})
        if (name.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    return false;
}

QString VariablesDialog::shownValue(const QModelIndex &valueIndex)
{
    const QString value = valueIndex.data().toString();
    return isSecretName(valueIndex.siblingAtColumn(0).data().toString()) ? maskFor(value) : value;
}

QString VariablesDialog::maskFor(const QString &value)
{
    // the same mask whatever the value's length
    return value.isEmpty() ? QString() : QString(8, QChar(0x2022));
}

VariablesDialog::VariablesDialog(const QHash<QString, QString> &variables, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("VariablesDialog"));
    setWindowTitle(tr("Variables"));
    auto *hint = new QLabel(
        tr("Settings use a variable as ${NAME}. Values are kept for this session only, never in "
           "the graph file; values of names with PASSWORD, PASSWD or SECRET are masked."),
        this);
    hint->setWordWrap(true);

    grid = new QTableWidget(0, 2, this);
    grid->setObjectName(QStringLiteral("variablesTable"));
    grid->setHorizontalHeaderLabels({tr("Name"), tr("Value")});
    grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setColumnWidth(0, 200);
    grid->verticalHeader()->hide();
    // The view does not take ownership of a delegate, so the grid is made its parent to delete it.
    grid->setItemDelegateForColumn(1, new ValueDelegate(grid));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    QStringList names = variables.keys();
    // A QHash has no defined order. Sorting gives the same rows at each opening; rows added later
    // go to the end.
    std::sort(names.begin(), names.end());
    for (const QString &name : names)
        addRow(name, variables.value(name));
    // a secret's row repaints when its name changes
    connect(grid, &QTableWidget::itemChanged, grid->viewport(), qOverload<>(&QWidget::update));

    auto *add = new QPushButton(tr("&Add"), this);
    add->setObjectName(QStringLiteral("pbAdd"));
    auto *remove = new QPushButton(tr("&Remove"), this);
    remove->setObjectName(QStringLiteral("pbRemove"));
    connect(add, &QPushButton::clicked, this, [this] {
        addRow(QString(), QString());
        grid->setCurrentCell(grid->rowCount() - 1, 0);
        grid->editItem(grid->item(grid->rowCount() - 1, 0));
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        QList<int> rows;
        for (const QModelIndex &index : grid->selectionModel()->selectedRows())
            rows.append(index.row());
        // With no whole row selected, the row of the current cell is removed instead.
        if (rows.isEmpty() && grid->currentRow() >= 0)
            rows.append(grid->currentRow());
        // Removing a row shifts those below it up, so the highest goes first. For rows 1 and 3,
        // removing 1 first would turn the old row 4 into row 3 and delete the wrong one.
        std::sort(rows.begin(), rows.end(), std::greater<>());
        for (int row : rows)
            grid->removeRow(row);
    });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *row = new QHBoxLayout;
    row->addWidget(add);
    row->addWidget(remove);
    row->addStretch(1);
    row->addWidget(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(grid, 1);
    layout->addLayout(row);
    resize(560, 340);
}

void VariablesDialog::addRow(const QString &name, const QString &value)
{
    const int row = grid->rowCount();
    // The row must exist before its items are set, because setItem() ignores a position outside
    // the table. The table then owns the items.
    grid->insertRow(row);
    grid->setItem(row, 0, new QTableWidgetItem(name));
    grid->setItem(row, 1, new QTableWidgetItem(value));
}

QHash<QString, QString> VariablesDialog::variables() const
{
    QHash<QString, QString> out;
    for (int row = 0; row < grid->rowCount(); ++row) {
        const QString name = grid->item(row, 0) ? grid->item(row, 0)->text().trimmed() : QString();
        if (name.isEmpty())
            continue;
        // Names are trimmed but values are kept exactly as typed. When two rows have the same
        // name, the lower one replaces the other.
        out.insert(name, grid->item(row, 1) ? grid->item(row, 1)->text() : QString());
    }
    return out;
}
