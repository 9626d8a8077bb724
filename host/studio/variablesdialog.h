#pragma once

#include <QDialog>
#include <QHash>
#include <QModelIndex>
#include <QString>

class QTableWidget;

// The host variables as a table of names and values. A value whose name marks it as secret is
// shown masked, and typed masked. The dialog edits a copy; OK hands it back.
class VariablesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit VariablesDialog(const QHash<QString, QString> &variables, QWidget *parent = nullptr);

    // The table's variables; rows without a name are left out.
    QHash<QString, QString> variables() const;
    QTableWidget *table() const { return grid; }

    static bool isSecretName(const QString &name);
    // What a value cell shows: the mask when its row's name is a secret's.
    static QString shownValue(const QModelIndex &valueIndex);
    static QString maskFor(const QString &value);

private:
    void addRow(const QString &name, const QString &value);

    QTableWidget *grid = nullptr;
};
