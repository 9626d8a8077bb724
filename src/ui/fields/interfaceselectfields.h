#pragma once

#include "ui/fields/interfaceselectfieldsform.h"

#include <QDialog>
#include <QVector>

class EnhancedTableDelegate;
class SAPReader;
class SelectFieldsModel;
class UpdateClassWidget;

// Modal dialog in which the user ticks the fields of a described SAP table to extract. The
// ticks go straight into the action's field descriptions; the caller reads okPressed.
class InterfaceSelectFields : public QDialog
{
    Q_OBJECT

public:
    InterfaceSelectFields(UpdateClassWidget *panel, SAPReader *action, int rowCount);
    ~InterfaceSelectFields() override;

    void updateRowSize();
    QVector<int> selectedRows() const;

    bool okPressed = false;
    InterfaceSelectFieldsForm form;
    SAPReader *action;
    SelectFieldsModel *model = nullptr;

private slots:
    void on_pbOk_clicked();
    void on_pbCancel_clicked();
    void on_pbCheck_clicked();
    void on_pbUncheck_clicked();
    void on_pbCopy_clicked();

private:
    void markSelectedRows(bool selected);
    // Space: the selected rows take the opposite of the current row's tick.
    void toggleSelectedRows();

    EnhancedTableDelegate *delegate = nullptr;
};
