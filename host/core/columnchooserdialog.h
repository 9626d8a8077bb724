#pragma once

#include "orvantocore_global.h"

#include <QDialog>
#include <QStringList>

class QListWidget;

// The host's generic column chooser: a list of the graph's columns to tick.
class ORVANTOCORE_EXPORT ColumnChooserDialog : public QDialog
{
    Q_OBJECT
public:
    // `reason`, when given, tells the user why this list stands in for a better one.
    ColumnChooserDialog(const QStringList &available, const QStringList &checked,
                        QWidget *parent = nullptr, const QString &reason = QString());
    QStringList checkedColumns() const;

private:
    QListWidget *list;
};
