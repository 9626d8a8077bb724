/*
 * Runs the field selection on a table description read from a simulated system instead of one
 * built by hand. The action describes and counts the table through its primary reader, closes the
 * connection, and hands the fields and the count to the dialog. Mouse clicks then change the
 * ticks, which are read back from action.fields, and Ok leaves the dialog.
 */
#include "engine/runplan.h"
#include "plugin/sapreader.h"
#include "ui/fields/interfaceselectfields.h"
#include "ui/table/mytable.h"

#include <globalparameters.h>
#include <mainui.h>
#include <sapsim_fixture.h>
#include <testsystem.h>
#include <updateclasswidget.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace sapsim;
using namespace sapsim::fixture;

// A material master in the simulated system: what the column chooser describes and counts.
static void addMaterials(SystemWriter &w)
{
    addStandard(w);
    w.addTable("MARA",
               {{"MANDT", 'C', 3, 0, "Client", true},
                {"MATNR", 'C', 40, 0, "Material Number", true},
                {"ERSDA", 'D', 8, 0, "Created On"},
                {"ERNAM", 'C', 12, 0, "Name of Person Responsible for Creating the Object"},
                {"MTART", 'C', 4, 0, "Material Type"},
                {"MATKL", 'C', 9, 0, "Material Group"},
                {"MEINS", 'C', 3, 0, "Base Unit of Measure"},
                {"BRGEW", 'P', 13, 3, "Gross Weight"},
                {"GEWEI", 'C', 3, 0, "Weight Unit"}},
               "TRANSP", "General Material Data");
    // The 25 rows are the count the test expects from countRows(). The values follow the order of
    // the columns above.
    for (int i = 1; i <= 25; ++i)
        w.addRow("MARA", {"800", "MAT-" + std::to_string(i), "20240101", "DEMO", "FERT", "001",
                          "PC", 1.5 * i, "KG"});
}

class TestSelectFieldsSapSim : public QObject
{
    Q_OBJECT

private slots:
    void describedTableInTheDialog();
};

void TestSelectFieldsSapSim::describedTableInTheDialog()
{
    RecordingMainUI host;
    MainUI::setBackend(&host);
    const TestSystem system("selectfields", addMaterials);
    GlobalParameters globals;
    // Lower case on purpose of the checks below: the system holds MARA, the description must still
    // be found, and the window title shows the name as it was entered.
    globals.setVariable("TABLE", "mara");
    SAPReader action(XMLNode::emptyNode(), &globals);
    action.password = "demo";
    action.tableName = "${TABLE}";

    const ReadRequest request = action.runPlan().tableRequest();
    QVERIFY2(action.primaryReader.describeTable(request, action.fields).goesOn(),
             qPrintable(host.texts().join('\n')));
    // Starts at -1, so the comparison with 25 cannot pass unless countRows() has set it.
    qint32 rowCount = -1;
    QVERIFY(action.primaryReader.countRows(request.table, rowCount).goesOn());
    // The dialog works from the described fields and the count, so the connection is not needed
    // any more.
    action.primaryReader.closeConnection();
    QCOMPARE(rowCount, 25);
    QCOMPARE(action.fields.size(), 9);

    // Declared before the dialog, so the dialog is destroyed first and the panel does not try to
    // delete a child that lives on the stack.
    UpdateClassWidget panel;
    InterfaceSelectFields dialog(&panel, &action, rowCount);
    QCOMPARE(dialog.windowTitle(), QString("Extract fields from mara"));
    QCOMPARE(dialog.form.lblRowCount->text(), QString("Row Count=25"));
    // every field is ticked once described
    int total = 0;
    // Added up from the described lengths, because the label must agree with what the description
    // delivered.
    for (const SAPField &field : action.fields)
        total += field.length;
    QCOMPARE(dialog.form.labelRowSize->text(), QStringLiteral("Row Size: %1 chars").arg(total));
    QCOMPARE(dialog.form.tableView->model()->index(1, 2).data(), QVariant("MATNR"));

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    MyTable *table = dialog.form.tableView;
    auto centre = [&](int row, int column) {
        return table->visualRect(table->model()->index(row, column)).center();
    };
    // untick ERNAM by its box, then select the weight fields and UnCheck them
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre(3, 1));
    // Column 2 selects without toggling; Shift then extends the selection from BRGEW to GEWEI.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre(7, 2));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(8, 2));
    QTest::mouseClick(dialog.form.pbUncheck, Qt::LeftButton);
    QStringList ticked;
    for (const SAPField &field : action.fields)
        if (field.selected)
            ticked << field.fieldName;
    QCOMPARE(ticked, (QStringList{"MANDT", "MATNR", "ERSDA", "MTART", "MATKL", "MEINS"}));
    // 3 + 40 + 8 + 4 + 9 + 3 = 67 for the six fields still ticked.
    QCOMPARE(dialog.form.labelRowSize->text(), QString("Row Size: 67 chars"));
    // The one report comes from the click on the box of ERNAM; the UnCheck button changes marks
    // without a report.
    QCOMPARE(host.propertiesChangedCount(), 1);

    const QString folder = qEnvironmentVariable("ORVANTO_BIN_DIR", QDir::currentPath()) +
                           QStringLiteral("/../screenshots");
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir::cleanPath(folder + QStringLiteral("/select_fields_sapsim.png"));
    QVERIFY(dialog.grab().save(path));
    qInfo("screenshot: %s", qPrintable(path));

    // Queued before exec(), which blocks, so the click arrives inside its event loop.
    QTimer::singleShot(0, &dialog, [&] { QTest::mouseClick(dialog.form.pbOk, Qt::LeftButton); });
    dialog.exec();
    QVERIFY(dialog.okPressed);
    // host is a local object, so the backend must be withdrawn before it goes out of scope.
    MainUI::setBackend(nullptr);
}

QTEST_MAIN(TestSelectFieldsSapSim)
#include "tst_selectfields_sapsim.moc"
