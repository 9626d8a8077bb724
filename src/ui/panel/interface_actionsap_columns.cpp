// The column chooser: lists the SAP table's fields over the action's own connection record and
// lets the user tick them; without SAP, the host's generic chooser stands in.
#include "ui/panel/interface_actionsap.h"

#include "engine/runplan.h"
#include "plugin/sapreader.h"
#include "sap/saprfclibrary.h"
#include "ui/fields/interfaceselectfields.h"

#include <hosthelpers.h>
#include <mainui.h>

#include <QPushButton>

// Brings the action up to date with the display first, since the table request is built from the
// action's run plan. Without the RFC library the method ends there, with the error handed to the
// action and no dialog shown.
void Interface_ActionSAP::chooseColumns()
{
    updatePropertiesFromDisplay();
    MainUI::saveAll();
    if (const Result library = ensureRfcLibrary(); library.ended()) {
        action->fail(*library.error());
        return;
    }

    SapConnection &record = action->primaryReader;
    const ReadRequest request = action->runPlan().tableRequest();
    // The call can end without an error attached, so the pointer is tested before use; both cases
    // go on to the fallback.
    if (const Result described = record.describeTable(request, action->fields); described.ended()) {
        if (const SapError *error = described.error())
            action->fail(*error);
        record.closeConnection();
        bool confirmed = false;
        const QStringList chosen = MainUI::selectColumn(
            this, MainUI::editedGraph(), action->columns, -1, nullptr, &confirmed, nullptr);
        if (confirmed) {
            action->columns = chosen;
            form.pbColumns->setText(stringFromStringList(action->columns, 50));
            propertiesChanged();
        }
        return;
    }
    qint32 rowCount = -1;
    // A failed count is not fatal: it is logged and the dialog still opens, with -1 as the row
    // count.
    if (const Result counted = record.countRows(request.table, rowCount); counted.ended()) {
        if (const SapError *error = counted.error())
            MainUI::addLog(1, error->text);
        rowCount = -1;
    }
    // Closed before the dialog opens, so that no connection is held while the user decides.
    record.closeConnection();
    action->errorFlag = false;

    QVector<SAPField> &fields = action->fields;
    // An empty column list stands for all the fields, so they all start ticked.
    const bool all = action->columns.isEmpty();
    for (SAPField &field : fields)
        field.selected = all;
    for (qsizetype c = action->columns.size() - 1; c >= 0; --c) {
        for (qsizetype f = fields.size() - 1; f >= 0; --f) {
            if (fields[f].fieldName == action->columns[c]) {
                fields[f].selected = true;
                break;
            }
        }
    }

    InterfaceSelectFields dialog(this, action, rowCount);
    dialog.exec();
    if (!dialog.okPressed)
        return;
    // Rebuilt in field order: stored columns B, A over fields A, B become A, B.
    action->columns.clear();
    for (const SAPField &field : fields)
        if (field.selected)
            action->columns.append(field.fieldName);
    form.pbColumns->setText(stringFromStringList(action->columns, 50));
    propertiesChanged();
}
