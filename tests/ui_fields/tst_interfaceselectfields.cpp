/*
 * Drives the field selection dialog with simulated mouse and keyboard input and checks its form,
 * its table model and the marks it leaves in the reader action. init() gives each test a fresh
 * action with twelve unticked fields and a fresh panel; the test adjusts the fields or the size
 * unit and then creates the dialog, which must come last because the labels and column widths are
 * checked as construction leaves them. The marks are read back from action->fields, and the
 * recording host counts how often the panel was told of a change.
 */
#include "plugin/sapreader.h"
#include "ui/fields/interfaceselectfields.h"
#include "ui/fields/selectfieldsmodel.h"
#include "ui/table/enhancedtabledelegate.h"
#include "ui/table/mytable.h"

#include <globalparameters.h>
#include <mainui.h>
#include <updateclasswidget.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

// A host whose size unit is fixed, so that column widths can be checked.
class FixedUnitMainUI : public RecordingMainUI
{
public:
    int unit = 10; // 0: the stand-in host's own unit
    int pixelSize() override { return unit ? unit : RecordingMainUI::pixelSize(); }
};

using Marks = QList<bool>;

// One row of the sample table below; init() copies it into a SAPField, and the size checks add up
// its length again.
struct FieldRow
{
    const char *name;
    const char *text;
    int length;
};

// A material master as a demo system describes it.
static const FieldRow materialFields[] = {
    {"MANDT", "Client", 3},
    {"MATNR", "Material Number", 40},
    {"ERSDA", "Created On", 8},
    {"ERNAM", "Name of Person Responsible for Creating the Object", 12},
    {"MTART", "Material Type", 4},
    {"MATKL", "Material Group", 9},
    {"MEINS", "Base Unit of Measure", 3},
    {"BRGEW", "Gross Weight", 14},
    {"NTGEW", "Net Weight", 14},
    {"GEWEI", "Weight Unit", 3},
    {"VOLUM", "Volume", 14},
    {"LAEDA", "Date of Last Change", 8},
};

// Qt Test calls init() before and cleanup() after each test function, and again for each data row,
// so no row sees the marks or the dialog of another. host and globals live as long as the test
// object and are reset or overwritten in init().
class TestInterfaceSelectFields : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void buildsTheForm();
    void narrowUnitKeepsTitlesWhole();
    void rowCountLabel_data();
    void rowCountLabel();
    void rowSize_data();
    void rowSize();
    void modelShowsTheFields();
    void clickTogglesMarkAndTellsPanel();
    void checkAndUncheck_data();
    void checkAndUncheck();
    void copyButtonAndCtrlC();
    void spaceTogglesTheTick_data();
    void spaceTogglesTheTick();
    void leaving_data();
    void leaving();
    void screenshot_data();
    void screenshot();

private:
    // The order matters at destruction: members go in reverse, so the dialog goes before the panel
    // and the action it was given, and the action before the globals it points to.
    FixedUnitMainUI host;
    GlobalParameters globals;
    std::unique_ptr<SAPReader> action;
    std::unique_ptr<UpdateClassWidget> panel;
    std::unique_ptr<InterfaceSelectFields> dialog;

    void setFields(const QList<int> &lengths, const Marks &marks);
    void openDialog(int rowCount = 1234);
    Marks marks() const;
    QPoint cellCentre(int row, int column) const;
    void clickButton(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
};

void TestInterfaceSelectFields::init()
{
    MainUI::setBackend(&host);
    host.clear();
    // Some tests change the unit, and host is shared by all of them, so the default is restored
    // here.
    host.unit = 10;
    // The table name is given through a variable, so the window title checked in buildsTheForm()
    // also shows that the variable is replaced.
    globals.setVariable("T", "MARA");
    action = std::make_unique<SAPReader>(XMLNode::emptyNode(), &globals);
    action->tableName = "${T}";
    action->fields.clear();
    for (const FieldRow &row : materialFields) {
        SAPField field;
        field.fieldName = row.name;
        field.fieldText = row.text;
        field.length = row.length;
        // Starting without ticks makes the initial row size 0, which the dialog reports as nothing
        // to extract.
        field.selected = false;
        action->fields.append(field);
    }
    panel = std::make_unique<UpdateClassWidget>();
}

void TestInterfaceSelectFields::cleanup()
{
    // The dialog is a child of the panel, and a QWidget deletes its children. Were the panel reset
    // first, it would delete the dialog and the unique_ptr would delete it a second time.
    dialog.reset();
    panel.reset();
    action.reset();
    // The backend is withdrawn last, after the widgets and the action are gone.
    MainUI::setBackend(nullptr);
}

// Replaces the lengths and marks of the first fields and drops the rest; names and texts stay.
// marks needs an entry for each length. Call it before the dialog is created, since nothing here
// tells an open dialog of the change.
void TestInterfaceSelectFields::setFields(const QList<int> &lengths, const Marks &marks)
{
    action->fields.resize(lengths.size());
    for (int i = 0; i < lengths.size(); ++i) {
        action->fields[i].length = lengths[i];
        action->fields[i].selected = marks[i];
    }
}

// For tests that send mouse or key events to the table: these need a shown and laid out window.
// Tests that just read the form create the dialog without showing it.
void TestInterfaceSelectFields::openDialog(int rowCount)
{
    dialog = std::make_unique<InterfaceSelectFields>(panel.get(), action.get(), rowCount);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
}

// Reads the action and not the model, so a comparison shows what an extraction would find.
Marks TestInterfaceSelectFields::marks() const
{
    Marks result;
    for (const SAPField &field : action->fields)
        result << field.selected;
    return result;
}

// The point is in viewport coordinates, so clicks must be sent to table->viewport() and not to the
// table itself.
QPoint TestInterfaceSelectFields::cellCentre(int row, int column) const
{
    MyTable *table = dialog->form.tableView;
    return table->visualRect(table->model()->index(row, column)).center();
}

void TestInterfaceSelectFields::buildsTheForm()
{
    host.unit = 30;
    dialog = std::make_unique<InterfaceSelectFields>(panel.get(), action.get(), 1234);
    InterfaceSelectFields &d = *dialog;
    QCOMPARE(d.objectName(), QString("InterfaceSelectFields"));
    QCOMPARE(d.size(), QSize(636, 365));
    QCOMPARE(d.parentWidget(), panel.get());
    QCOMPARE(d.windowTitle(), QString("Extract fields from MARA"));
    QVERIFY(!d.okPressed);

    QCOMPARE(d.findChild<QLabel *>("label")->text(), QString("Select Fields to Extract:"));
    QCOMPARE(d.findChild<QLabel *>("lblRowCount"), d.form.lblRowCount);
    QCOMPARE(d.findChild<QLabel *>("labelRowSize"), d.form.labelRowSize);
    QCOMPARE(d.findChild<MyTable *>("tableView"), d.form.tableView);
    const QList<QPair<const char *, const char *>> buttons{{"pbCheck", "Check"},
                                                           {"pbUncheck", "UnCheck"},
                                                           {"pbCopy", "Copy"},
                                                           {"pbOk", "Ok"},
                                                           {"pbCancel", "Cancel"}};
    for (const auto &[name, text] : buttons) {
        auto *button = d.findChild<QPushButton *>(name);
        // findChild() returns null for an unknown name, so this check must come before the text is
        // read.
        QVERIFY2(button, name);
        QCOMPARE(button->text(), QString(text));
    }
    QCOMPARE(d.form.labelRowSize->text(), QString("Error: nothing to extract?"));

    QCOMPARE(d.layout(), d.form.verticalLayout);
    QCOMPARE(d.form.verticalLayout->spacing(), 6);
    QCOMPARE(d.form.verticalLayout->contentsMargins(), QMargins(11, 11, 11, 11));
    QCOMPARE(d.form.horizontalLayout->spacing(), 6);
    QCOMPARE(d.form.horizontalLayout_2->spacing(), 6);
    QCOMPARE(d.form.horizontalLayout->count(), 5);
    QCOMPARE(d.form.horizontalLayout_2->count(), 7);
    QCOMPARE(d.form.horizontalSpacer->sizeHint(), QSize(40, 20));
    QCOMPARE(d.form.horizontalSpacer_4->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);

    MyTable *table = d.form.tableView;
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    auto *delegate = qobject_cast<EnhancedTableDelegate *>(table->itemDelegate());
    QVERIFY(delegate);
    // Column 1 is the tick column; it is also the one column that the model lets the user edit.
    QCOMPARE(delegate->checkBoxColumns, QList<int>{1});
    QVERIFY(delegate->comboColumns.isEmpty() && delegate->barColumns.isEmpty());
    // Together with the widths for unit 1 in narrowUnitKeepsTitlesWhole(), these fit 20 + 2u, 20 +
    // 2u, 6u, 24u and 20 + 3u for a unit u: 20 + 2 * 30 = 80, 24 * 30 = 720, 20 + 3 * 30 = 110.
    const QList<int> widths{80, 80, 180, 720, 110}; // size unit 30
    for (int c = 0; c < 5; ++c)
        QCOMPARE(table->columnWidth(c), widths[c]);

    const QMetaObject &meta = InterfaceSelectFields::staticMetaObject;
    QCOMPARE(meta.className(), "InterfaceSelectFields");
    QStringList slotNames;
    // methodOffset() skips what QDialog and its bases declare. The rest is compared in order of
    // declaration, so a new, renamed or moved slot fails here. Names of this form are what
    // QMetaObject::connectSlotsByName() matches against object names, which is why the button
    // names are pinned above as well.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        slotNames << QString::fromLatin1(meta.method(i).methodSignature());
    QCOMPARE(slotNames,
             (QStringList{"on_pbOk_clicked()", "on_pbCancel_clicked()", "on_pbCheck_clicked()",
                          "on_pbUncheck_clicked()", "on_pbCopy_clicked()"}));
}

void TestInterfaceSelectFields::narrowUnitKeepsTitlesWhole()
{
    // With so small a unit the computed widths are less than the titles need, and the columns must
    // take the header's size hint instead.
    host.unit = 1;
    dialog = std::make_unique<InterfaceSelectFields>(panel.get(), action.get(), 5);
    MyTable *table = dialog->form.tableView;
    QHeaderView *header = table->horizontalHeader();
    const QList<int> widths{22, 22, 6, 24, 23}; // size unit 1
    for (int c = 0; c < 5; ++c) {
        // Checks the premise first: if the font made a title narrower than its computed width, the
        // comparison below would no longer test the fallback.
        QVERIFY(header->sectionSizeHint(c) > widths[c]);
        QCOMPARE(table->columnWidth(c), header->sectionSizeHint(c));
    }
}

void TestInterfaceSelectFields::rowCountLabel_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::newRow("counted") << 1234 << "Row Count=1234";
    QTest::newRow("empty table") << 0 << "Row Count=0";
    // -1 stands for an unknown count and leaves the label empty, unlike 0, which is a real result
    // and is shown.
    QTest::newRow("counting failed") << -1 << "";
}

void TestInterfaceSelectFields::rowCountLabel()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    dialog = std::make_unique<InterfaceSelectFields>(panel.get(), action.get(), count);
    QCOMPARE(dialog->form.lblRowCount->text(), text);
}

void TestInterfaceSelectFields::rowSize_data()
{
    QTest::addColumn<QList<int>>("lengths");
    QTest::addColumn<Marks>("selected");
    QTest::addColumn<QString>("text");
    // 3 + 10 + 35 = 48. Unticked fields do not count, so the next row gives 10.
    QTest::newRow("three ticked") << QList<int>{3, 10, 35} << Marks{true, true, true}
                                  << "Row Size: 48 chars";
    QTest::newRow("ten, as the form's placeholder")
        << QList<int>{3, 10, 35} << Marks{false, true, false} << "Row Size: 10 chars";
    QTest::newRow("one char") << QList<int>{3, 1, 35} << Marks{false, true, false}
                              << "Row Size: 1 char";
    QTest::newRow("none ticked") << QList<int>{3, 10} << Marks{false, false}
                                 << "Error: nothing to extract?";
    // Ticks alone are not enough: the message depends on the sum, and two ticked fields of length
    // 0 still add up to 0.
    QTest::newRow("only empty fields")
        << QList<int>{0, 0, 7} << Marks{true, true, false} << "Error: nothing to extract?";
    QTest::newRow("no fields") << QList<int>{} << Marks{} << "Error: nothing to extract?";
}

void TestInterfaceSelectFields::rowSize()
{
    QFETCH(QList<int>, lengths);
    QFETCH(Marks, selected);
    QFETCH(QString, text);
    // Must come before the dialog is created, because the label is read straight after
    // construction.
    setFields(lengths, selected);
    dialog = std::make_unique<InterfaceSelectFields>(panel.get(), action.get(), 5);
    QCOMPARE(dialog->form.labelRowSize->text(), text);
}

void TestInterfaceSelectFields::modelShowsTheFields()
{
    // One ticked row among unticked ones gives the tick column both a true and a false value to
    // check.
    action->fields[1].selected = true;
    dialog = std::make_unique<InterfaceSelectFields>(panel.get(), action.get(), 5);
    QAbstractItemModel *model = dialog->form.tableView->model();
    QCOMPARE(model, dialog->model);
    QCOMPARE(model->rowCount(), 12);
    QCOMPARE(model->columnCount(), 5);
    // The first column counts from 1 while model rows count from 0, so row 11 shows 12.
    QCOMPARE(model->index(0, 0).data(), QVariant(1));
    QCOMPARE(model->index(11, 0).data(), QVariant(12));
    QCOMPARE(model->index(1, 1).data(), QVariant(true));
    QCOMPARE(model->index(0, 1).data(), QVariant(false));
    QCOMPARE(model->index(1, 2).data(), QVariant("MATNR"));
    QCOMPARE(model->index(1, 3).data(), QVariant("Material Number"));
    QCOMPARE(model->index(1, 4).data(), QVariant(40));

    QCOMPARE(model->index(1, 2).data(Qt::ToolTipRole), QVariant("MATNR"));
    QCOMPARE(model->index(1, 3).data(Qt::ToolTipRole), QVariant("Material Number"));
    // Just the name and the description, the two text columns, offer their content as a tool tip.
    for (int c : {0, 1, 4})
        QVERIFY(!model->index(1, c).data(Qt::ToolTipRole).isValid());
    QVERIFY(!model->index(1, 2).data(Qt::EditRole).isValid());

    QStringList titles;
    for (int c = 0; c < 5; ++c)
        titles << model->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles, (QStringList{"Idx", "Extract?", "Name", "Description", "Length"}));
    QCOMPARE(model->headerData(3, Qt::Horizontal, Qt::ToolTipRole), QVariant("Description"));
    QVERIFY(!model->headerData(0, Qt::Vertical).isValid());
    QVERIFY(!model->headerData(0, Qt::Horizontal, Qt::UserRole).isValid());

    for (int c = 0; c < 5; ++c) {
        const Qt::ItemFlags flags = model->flags(model->index(0, c));
        QVERIFY(flags & Qt::ItemIsSelectable);
        QVERIFY(flags & Qt::ItemIsEnabled);
        // The tick column must be the single editable one; the other columns can be selected but
        // not changed.
        QCOMPARE(bool(flags & Qt::ItemIsEditable), c == 1);
    }
    // Both calls must be refused without side effects: a wrong role on a valid cell, and an
    // invalid index with the right role. The checks that follow make sure that neither the host
    // nor the action noticed.
    QVERIFY(!model->setData(model->index(0, 1), true, Qt::DisplayRole));
    QVERIFY(!model->setData(QModelIndex(), true, Qt::EditRole));
    QCOMPARE(host.propertiesChangedCount(), 0);
    QVERIFY(!action->fields[0].selected);
}

void TestInterfaceSelectFields::clickTogglesMarkAndTellsPanel()
{
    openDialog();
    QWidget *viewport = dialog->form.tableView->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, cellCentre(1, 1));
    QVERIFY(action->fields[1].selected);
    QCOMPARE(host.propertiesChangedCount(), 1);
    // MATNR is 40 characters long and is the only ticked field at this point.
    QCOMPARE(dialog->form.labelRowSize->text(), QString("Row Size: 40 chars"));
    QCOMPARE(dialog->model->index(1, 1).data(), QVariant(true));

    QTest::mouseClick(viewport, Qt::LeftButton, {}, cellCentre(1, 1));
    QVERIFY(!action->fields[1].selected);
    QCOMPARE(host.propertiesChangedCount(), 2);
    QCOMPARE(dialog->form.labelRowSize->text(), QString("Error: nothing to extract?"));

    // a double click as the window system delivers it: the press toggles, the double click
    // itself opens no editor
    const QPoint at = cellCentre(0, 1);
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    // This event takes the place of the second press, so the box changes once and row 0 ends
    // ticked. If the double click toggled too, the mark would be back where it began.
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &doubleClick);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    // An open editor would be a child widget of the viewport.
    QVERIFY(viewport->findChildren<QWidget *>().isEmpty());
    Marks expected(12, false);
    expected[0] = true;
    QCOMPARE(marks(), expected);
}

void TestInterfaceSelectFields::checkAndUncheck_data()
{
    QTest::addColumn<bool>("check");
    QTest::addColumn<QString>(
        "how"); // rows 2 and 5 selected, only a current cell in row 4, nothing
    QTest::addColumn<QList<int>>("changed");
    QTest::newRow("check selection") << true << "selection" << QList<int>{2, 5};
    QTest::newRow("check current") << true << "current" << QList<int>{4};
    QTest::newRow("check nothing") << true << "nothing" << QList<int>{};
    QTest::newRow("uncheck selection") << false << "selection" << QList<int>{2, 5};
    QTest::newRow("uncheck current") << false << "current" << QList<int>{4};
}

void TestInterfaceSelectFields::checkAndUncheck()
{
    QFETCH(bool, check);
    QFETCH(QString, how);
    QFETCH(QList<int>, changed);
    // All marks start as the opposite of what the button sets, so each row it touches stands out,
    // and so does a row it should have left alone.
    for (SAPField &field : action->fields)
        field.selected = !check;
    openDialog();
    MyTable *table = dialog->form.tableView;
    QWidget *viewport = table->viewport();
    if (how == "selection") {
        // The clicks go to columns 2 and 3, since a click in column 1 would toggle the tick as
        // well as select the row.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, cellCentre(2, 2));
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, cellCentre(5, 3));
    } else if (how == "current") {
        // a click selects row 4, a second Ctrl-click unselects it and leaves it current
        QTest::mouseClick(viewport, Qt::LeftButton, {}, cellCentre(4, 2));
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, cellCentre(4, 2));
        QVERIFY(!table->selectionModel()->hasSelection());
        QCOMPARE(table->currentIndex().row(), 4);
    } else {
        // Clears the current index as well as the selection, so the button finds no row to act on.
        table->selectionModel()->clear();
    }
    QCOMPARE(host.propertiesChangedCount(), 0);
    // A text the dialog never produces shows that the button rewrites the label, even when no mark
    // changed.
    dialog->form.labelRowSize->setText("stale");

    clickButton(check ? dialog->form.pbCheck : dialog->form.pbUncheck);

    Marks expected(12, !check);
    for (int row : changed)
        expected[row] = check;
    QCOMPARE(marks(), expected);
    for (int r = 0; r < 12; ++r)
        QCOMPARE(table->model()->index(r, 1).data().toBool(), expected[r]);
    QVERIFY(dialog->form.labelRowSize->text() != "stale");
    // The expected size comes from the sample lengths: checking rows 2 and 5 gives 8 + 9 = 17,
    // unchecking them leaves 132 - 17 = 115, and checking nothing gives 0 and so the error text.
    qint64 total = 0;
    for (int r = 0; r < 12; ++r)
        total += expected[r] ? materialFields[r].length : 0;
    QCOMPARE(dialog->form.labelRowSize->text(),
             total ? QStringLiteral("Row Size: %1 chars").arg(total)
                   : QStringLiteral("Error: nothing to extract?"));
    // The two buttons change marks without telling the panel, unlike a click on a box or the Space
    // key, which report each change.
    QCOMPARE(host.propertiesChangedCount(), 0);
}

void TestInterfaceSelectFields::spaceTogglesTheTick_data()
{
    QTest::addColumn<QList<int>>("clicked"); // the last one is current
    QTest::addColumn<QList<int>>("ticked");  // before Space
    QTest::addColumn<bool>("mark");          // what Space gives the clicked rows
    QTest::newRow("one unticked row") << QList<int>{3} << QList<int>{} << true;
    QTest::newRow("one ticked row") << QList<int>{3} << QList<int>{3, 7} << false;
    // Row 5 is current and unticked, so Space ticks both rows; row 2 keeps its tick instead of
    // being flipped.
    QTest::newRow("two rows follow the current one") << QList<int>{2, 5} << QList<int>{2} << true;
}

void TestInterfaceSelectFields::spaceTogglesTheTick()
{
    QFETCH(QList<int>, clicked);
    QFETCH(QList<int>, ticked);
    QFETCH(bool, mark);
    for (int row : ticked)
        action->fields[row].selected = true;
    openDialog();
    MyTable *table = dialog->form.tableView;
    // The first click starts a new selection and the later ones add to it with Ctrl, which leaves
    // the last clicked row current.
    for (qsizetype i = 0; i < clicked.size(); ++i)
        QTest::mouseClick(table->viewport(), Qt::LeftButton,
                          i ? Qt::ControlModifier : Qt::NoModifier, cellCentre(clicked[i], 2));
    QCOMPARE(table->currentIndex().row(), clicked.last());
    const Marks before = marks();

    QTest::keyClick(table, Qt::Key_Space);
    Marks expected = before;
    for (int row : clicked)
        expected[row] = mark;
    QCOMPARE(marks(), expected);
    // One report for each selected row, even for one whose mark was already right: rows 2 and 5
    // give two reports although row 2 was ticked before.
    QCOMPARE(host.propertiesChangedCount(), int(clicked.size()));
    for (int row : clicked)
        QCOMPARE(table->model()->index(row, 1).data().toBool(), mark);
    // Ticking row 3 gives 12; unticking it with row 7 still ticked leaves 14; rows 2 and 5 give 8
    // + 9 = 17.
    qint64 total = 0;
    for (int r = 0; r < 12; ++r)
        total += expected[r] ? materialFields[r].length : 0;
    QCOMPARE(dialog->form.labelRowSize->text(),
             total ? QStringLiteral("Row Size: %1 chars").arg(total)
                   : QStringLiteral("Error: nothing to extract?"));

    // again: the other way
    QTest::keyClick(table, Qt::Key_Space);
    // After the first Space the clicked rows share one mark, so the second one turns them all the
    // other way.
    for (int row : clicked)
        expected[row] = !mark;
    QCOMPARE(marks(), expected);
}

void TestInterfaceSelectFields::copyButtonAndCtrlC()
{
    action->fields[1].selected = true;
    openDialog();
    QWidget *viewport = dialog->form.tableView->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, cellCentre(1, 3));
    // Shift extends the selection from row 1 to row 2. Whole rows are selected, so the columns
    // clicked do not limit what is copied.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, cellCentre(2, 0));
    // A known text first, so that a button that copies nothing cannot pass on what the clipboard
    // held before.
    QApplication::clipboard()->setText("untouched");
    clickButton(dialog->form.pbCopy);
    QCOMPARE(QApplication::clipboard()->text(), QString("Idx\tExtract?\tName\tDescription\tLength\n"
                                                        "2\ttrue\tMATNR\tMaterial Number\t40\n"
                                                        "3\tfalse\tERSDA\tCreated On\t8"));

    // The key copies the same rows without the title line. The clipboard still holds the button's
    // text with titles, so a key press without effect would fail here.
    QTest::keyClick(dialog->form.tableView, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("2\ttrue\tMATNR\tMaterial Number\t40\n"
                                                        "3\tfalse\tERSDA\tCreated On\t8"));
}

void TestInterfaceSelectFields::leaving_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("okPressed");
    QTest::newRow("Ok") << "ok" << true;
    QTest::newRow("Cancel") << "cancel" << false;
    QTest::newRow("Escape in the table") << "escape" << false;
    QTest::newRow("window closed") << "close" << false;
}

void TestInterfaceSelectFields::leaving()
{
    QFETCH(QString, how);
    QFETCH(bool, okPressed);
    dialog = std::make_unique<InterfaceSelectFields>(panel.get(), action.get(), 5);
    // exec() blocks until the dialog is left, so the action is queued first and runs inside the
    // event loop of exec(). The references stay valid because this function does not return before
    // then.
    QTimer::singleShot(0, this, [&] {
        if (how == "ok")
            clickButton(dialog->form.pbOk);
        else if (how == "cancel")
            clickButton(dialog->form.pbCancel);
        else if (how == "escape")
            QTest::keyClick(dialog->form.tableView, Qt::Key_Escape);
        else
            dialog->close();
    });
    // 42 is neither Accepted nor Rejected, so the comparison below fails if this timer had to end
    // the dialog. With the dialog as context, the timer is dropped when cleanup() deletes it.
    QTimer::singleShot(2000, dialog.get(), [&] { dialog->done(42); }); // not left: fail, not hang
    const int result = dialog->exec();
    // The result is Rejected even after Ok, so a caller must look at okPressed and not at the
    // value of exec().
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(dialog->okPressed, okPressed);
    QVERIFY(!dialog->isVisible());
}

void TestInterfaceSelectFields::screenshot_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("file");
    QTest::newRow("host unit") << 0 << "select_fields.png";
    QTest::newRow("font pixel size")
        << QFontInfo(QApplication::font()).pixelSize() << "select_fields_font_unit.png";
}

void TestInterfaceSelectFields::screenshot()
{
    QFETCH(int, unit);
    QFETCH(QString, file);
    host.unit = unit;
    action->fields[0].selected = true;
    action->fields[1].selected = true;
    action->fields[3].selected = true;
    openDialog(48213);
    // Selects row 3 for the picture; a click in the name column leaves its tick alone.
    QTest::mouseClick(dialog->form.tableView->viewport(), Qt::LeftButton, {}, cellCentre(3, 2));

    // nothing clipped: every text fits its widget, every title its column
    const QList<QWidget *> widgets = dialog->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *widget : widgets) {
        if (auto *label = qobject_cast<QLabel *>(widget))
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->objectName()));
        if (auto *button = qobject_cast<QPushButton *>(widget))
            QVERIFY2(button->width() >= button->sizeHint().width(),
                     qPrintable(button->objectName()));
    }
    // A section narrower than its hint would cut the title.
    QHeaderView *header = dialog->form.tableView->horizontalHeader();
    for (int c = 0; c < 5; ++c)
        QVERIFY(header->sectionSize(c) >= header->sectionSizeHint(c));
    // nothing overlaps
    for (QWidget *a : widgets)
        for (QWidget *b : widgets)
            if (a != b && a->isVisible() && b->isVisible())
                QVERIFY2(!a->geometry().intersects(b->geometry()),
                         qPrintable(a->objectName() + " overlaps " + b->objectName()));

    // The pictures go to a folder next to the binaries, or next to the current directory when the
    // variable is not set. mkpath() also succeeds when the folder exists.
    const QString folder = qEnvironmentVariable("ORVANTO_BIN_DIR", QDir::currentPath()) +
                           QStringLiteral("/../screenshots");
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + file);
    QVERIFY(dialog->grab().save(path));
    qInfo("screenshot with size unit %d: %s", MainUI::pixelSize(), qPrintable(path));
}

// QTEST_MAIN creates the QApplication that the widgets need. The moc file is included because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestInterfaceSelectFields)
#include "tst_interfaceselectfields.moc"
