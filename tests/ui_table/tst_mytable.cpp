/*
 * Drives a table view and its header through real mouse and key events as well as direct calls,
 * and checks what comes out: sort order, clipboard text, signals and opened URLs. Most tests build
 * a small model, attach it to a fresh view, act on it and compare the result, so nothing but the
 * clipboard and the URL catcher carries over from one test to the next. Tests that send mouse or
 * key events first show the window and wait for its exposure, because cell and section positions
 * depend on a finished layout. The clipboard tests write a known text before acting, so that a
 * missing copy or an unwanted one can be told apart.
 */
#include "ui/table/myqheaderhorizontalview.h"
#include "ui/table/mytable.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTest>

using Cells = QList<QPoint>; // x = column, y = row

// Receives what the view hands to the desktop instead of starting a real program.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Grows with each opened URL and is never reset here, so a test has to clear it before acting.
    QList<QUrl> opened;
public slots:
    // QDesktopServices finds this slot by the name given to setUrlHandler, so renaming it compiles
    // but stops the URLs from arriving.
    void open(const QUrl &url) { opened.append(url); }
};

// Qt Test runs the private slots in declaration order, with initTestCase before and
// cleanupTestCase after all of them. A slot whose name ends in _data is not a test: it fills the
// table of rows for the slot of the same name without the suffix, which then runs once per row.
class TestMyTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void metaObjectOrder();
    void sortCycleIsSharedByAllColumns();
    void copySelection_data();
    void copySelection();
    void copyWithEmptySelectionLeavesClipboard();
    void ctrlCCopiesWithoutTitles();
    void otherCtrlCombinationsDoNotCopy_data();
    void otherCtrlCombinationsDoNotCopy();
    void ctrlVOnlySignals();
    void navigationKeysKeepCurrentVisible_data();
    void navigationKeysKeepCurrentVisible();
    void doubleClickOpens_data();
    void doubleClickOpens();
    void headerSlotsBuildChartType();

private:
    // Registered as the URL handler for the whole run, so it has to live as long as the
    // registration; as a member it outlasts cleanupTestCase.
    UrlCatcher catcher;
};

void TestMyTable::initTestCase()
{
    // These three schemes cover every URL expected in doubleClickOpens_data. A URL with another
    // scheme would bypass the catcher and reach the real desktop.
    for (const char *scheme : {"file", "http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
}

void TestMyTable::cleanupTestCase()
{
    for (const char *scheme : {"file", "http", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void TestMyTable::metaObjectOrder()
{
    const QMetaObject &table = MyTable::staticMetaObject;
    QCOMPARE(table.className(), "MyTable");
    // methodOffset skips the methods inherited from the Qt base classes, so index t + 0 is the
    // first method that MyTable itself declares.
    const int t = table.methodOffset();
    // The exact count makes an added or removed signal, slot or invokable fail here, even when the
    // four known ones keep their places.
    QCOMPARE(table.methodCount() - t, 4);
    QCOMPARE(table.method(t + 0).methodSignature(), QByteArray("ctrlVPressed()"));
    QCOMPARE(table.method(t + 1).methodSignature(),
             QByteArray("chartOnColumnTriggered(int,int,int)"));
    // Signatures hold only types, and all three parameters are int, so swapped arguments would
    // show up only in the names.
    QCOMPARE(table.method(t + 1).parameterNames(),
             (QList<QByteArray>{"chartType", "idxCol", "idxTarget"}));
    QCOMPARE(table.method(t + 2).methodSignature(), QByteArray("columnClicked(int)"));
    QCOMPARE(table.method(t + 3).methodSignature(), QByteArray("isDoubleClicked(QModelIndex)"));
    // Moc lists signals before slots, which is why the one slot comes last.
    QCOMPARE(table.method(t + 3).methodType(), QMetaMethod::Slot);

    const QMetaObject &header = MyQHeaderHorizontalView::staticMetaObject;
    QCOMPARE(header.className(), "MyQHeaderHorizontalView");
    QStringList slotNames;
    for (int i = header.methodOffset(); i < header.methodCount(); ++i)
        slotNames << QString::fromLatin1(header.method(i).methodSignature());
    // Compares the whole list, so the order counts as well as the names, and any additional signal
    // or slot in the header class fails too.
    QCOMPARE(slotNames,
             (QStringList{"chart1Requested()", "chart2Requested()", "targetBRequested()",
                          "targetCRequested()", "unsetTargetRequested()", "layoutChanged()",
                          "genWord()", "genExce()", "genWordExcel()"}));
}

static QList<QString> columnTexts(const QAbstractItemModel *model, int column)
{
    QList<QString> texts;
    for (int r = 0; r < model->rowCount(); ++r)
        texts << model->index(r, column).data().toString();
    return texts;
}

static void clickSection(MyTable &view, int section)
{
    QHeaderView *header = view.horizontalHeader();
    // sectionViewportPosition already accounts for scrolling. Aiming at the middle of the section
    // keeps the click away from the edges, where a press would start a resize.
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

void TestMyTable::sortCycleIsSharedByAllColumns()
{
    QStandardItemModel source(0, 3);
    // Each column sorts the rows differently, so the order of column 0 alone tells which column
    // was sorted and in which direction.
    const QList<QStringList> rows{{"b", "2", "x"}, {"a", "3", "z"}, {"c", "1", "y"}};
    for (const QStringList &row : rows) {
        QList<QStandardItem *> items;
        for (const QString &text : row)
            items << new QStandardItem(text);
        source.appendRow(items);
    }
    // The proxy sorts only its own mapping and leaves the source rows in place, so the natural
    // order can come back. Sorting a QStandardItemModel directly would move its items for good.
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&source);
    MyTable view;
    view.setModel(&proxy);
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.sortState, 0);
    QVERIFY(!view.isSortingEnabled());

    clickSection(view, 1);
    QCOMPARE(columnTexts(&proxy, 0), (QList<QString>{"c", "b", "a"})); // by column 1, ascending
    QCOMPARE(view.sortState, 1);
    QVERIFY(view.isSortingEnabled());

    // The click goes to a column that has not been sorted yet, and still gives descending order:
    // the step comes from the shared sortState, not from the column. Column 2 descending is z, y,
    // x, which belongs to rows a, c, b.
    clickSection(view, 2);
    QCOMPARE(columnTexts(&proxy, 0), (QList<QString>{"a", "c", "b"})); // by column 2, descending
    QCOMPARE(view.sortState, 2);
    QVERIFY(view.isSortingEnabled());

    // The third click closes the cycle 0, 1, 2, 0: it turns sorting off and restores the source
    // order, again whatever column is hit.
    clickSection(view, 1);
    QCOMPARE(columnTexts(&proxy, 0), (QList<QString>{"b", "a", "c"})); // natural order
    QCOMPARE(view.sortState, 0);
    QVERIFY(!view.isSortingEnabled());

    // A fourth click starts over with ascending order, showing that the cycle repeats.
    clickSection(view, 0);
    QCOMPARE(columnTexts(&proxy, 0), (QList<QString>{"a", "b", "c"}));
    QCOMPARE(view.sortState, 1);
}

// Six rows of "r<row>c<column>", row 4 holding a tab, a line feed and a boolean, and titles
// with and without user-role values.
static void fillCopyModel(QStandardItemModel &model)
{
    model.setRowCount(6);
    model.setColumnCount(4);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 4; ++c)
            model.setItem(r, c, new QStandardItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
    model.item(4, 0)->setText("a\tb");
    model.item(4, 1)->setText("x\ny");
    // Stores a real bool rather than text, so the copy has to convert it; the expected result is
    // "true".
    model.item(4, 2)->setData(true, Qt::DisplayRole);
    model.setHeaderData(0, Qt::Horizontal, "Idx");
    model.setHeaderData(1, Qt::Horizontal, "Na\tme");
    model.setHeaderData(2, Qt::Horizontal, "Display2");
    // Column 2 has a different title in each role, so the copied text shows which one was taken.
    model.setHeaderData(2, Qt::Horizontal, "User2", Qt::UserRole);
    model.setHeaderData(3, Qt::Horizontal, "Display3");
    model.setHeaderData(3, Qt::Horizontal, QString(""), Qt::UserRole);
}

static void selectCells(MyTable &view, const Cells &cells)
{
    // Clears first because the Select flag only adds to what is selected. Cells are added one at a
    // time, which allows selections with gaps that a mouse drag could not make.
    view.selectionModel()->clearSelection();
    for (const QPoint &cell : cells)
        view.selectionModel()->select(view.model()->index(cell.y(), cell.x()),
                                      QItemSelectionModel::Select);
}

// Lists a full rectangle row by row; block(0, 2, 0, 3) gives the six cells of rows 0 and 1 in
// columns 0 to 2.
static Cells block(int row0, int rows, int column0, int columns)
{
    Cells cells;
    for (int r = row0; r < row0 + rows; ++r)
        for (int c = column0; c < column0 + columns; ++c)
            cells << QPoint(c, r);
    return cells;
}

void TestMyTable::copySelection_data()
{
    QTest::addColumn<Cells>("selected");
    QTest::addColumn<bool>("withHeader");
    QTest::addColumn<QString>("expected");

    // Points are column first: {2, 1} is column 2 of row 1, hence "r1c2".
    QTest::newRow("one cell") << Cells{{2, 1}} << false << "r1c2";
    // The tab inside the title "Na\tme" becomes a space, since a tab would read as a column break.
    // Column 2 gives its user-role title, while columns 0 and 1 have none and fall back to the
    // display title.
    QTest::newRow("titles and two rows")
        << block(0, 2, 0, 3) << true << "Idx\tNa me\tUser2\nr0c0\tr0c1\tr0c2\nr1c0\tr1c1\tr1c2";
    // Copying stops at the first gap between rows, so row 5 is left out.
    QTest::newRow("rows 2, 3 and 5") << Cells{{0, 2}, {0, 3}, {0, 5}} << false << "r2c0\nr3c0";
    // The same holds across: column 2 is not selected, so the run ends after column 1 and column 3
    // is dropped.
    QTest::newRow("columns 1 and 3") << Cells{{1, 0}, {3, 0}} << false << "r0c1";
    Cells holed = block(0, 3, 0, 3);
    holed.removeAll(QPoint(1, 1));
    // A hole inside the block does not end it; the unselected cell r1c1 is copied along with its
    // neighbours.
    QTest::newRow("unselected middle")
        << holed << false << "r0c0\tr0c1\tr0c2\nr1c0\tr1c1\tr1c2\nr2c0\tr2c1\tr2c2";
    // Row 0 has only column 0 selected, which sets the width for all copied rows, so the selected
    // cell in column 2 of row 1 is not copied.
    QTest::newRow("selected outside the first row's run")
        << Cells{{0, 0}, {0, 1}, {2, 1}} << false << "r0c0\nr1c0";
    // In cells a tab turns into a space, but a line feed is kept as it is.
    QTest::newRow("tab, line feed, boolean") << block(4, 1, 0, 3) << false << "a b\tx\ny\ttrue";
    QTest::newRow("empty user-role title") << block(0, 1, 3, 1) << true << "\nr0c3";
    QTest::newRow("user-role title") << block(0, 1, 2, 1) << true << "User2\nr0c2";
}

void TestMyTable::copySelection()
{
    QFETCH(Cells, selected);
    QFETCH(bool, withHeader);
    QFETCH(QString, expected);
    QStandardItemModel model;
    fillCopyModel(model);
    MyTable view;
    view.setModel(&model);
    selectCells(view, selected);
    QApplication::clipboard()->setText("untouched");
    view.copySelection(withHeader);
    QCOMPARE(QApplication::clipboard()->text(), expected);
}

void TestMyTable::copyWithEmptySelectionLeavesClipboard()
{
    QStandardItemModel model;
    fillCopyModel(model);
    MyTable view;
    view.setModel(&model);
    view.setCurrentIndex(model.index(1, 1));
    // Removes the selection but keeps the current index, so the test shows that copying goes by
    // selected cells and that not even titles are written without them.
    view.selectionModel()->clearSelection();
    QApplication::clipboard()->setText("untouched");
    view.copySelection(true);
    QCOMPARE(QApplication::clipboard()->text(), QString("untouched"));
}

void TestMyTable::ctrlCCopiesWithoutTitles()
{
    QStandardItemModel model;
    fillCopyModel(model);
    MyTable view;
    view.setModel(&model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      view.visualRect(model.index(1, 0)).center());
    // Shift extends the selection from the first click, giving rows 1 and 2 of columns 0 and 1.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      view.visualRect(model.index(2, 1)).center());
    QApplication::clipboard()->setText("untouched");
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("r1c0\tr1c1\nr2c0\tr2c1"));
}

void TestMyTable::otherCtrlCombinationsDoNotCopy_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Ctrl+Shift+C") << int(Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("Ctrl+Alt+C") << int(Qt::ControlModifier | Qt::AltModifier);
}

void TestMyTable::otherCtrlCombinationsDoNotCopy()
{
    QFETCH(int, modifiers);
    QStandardItemModel model;
    fillCopyModel(model);
    MyTable view;
    view.setModel(&model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // With a cell selected, a wrongly triggered copy would replace the clipboard text with "r0c0".
    selectCells(view, {{0, 0}});
    QApplication::clipboard()->setText("untouched");
    QTest::keyClick(&view, Qt::Key_C, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(QApplication::clipboard()->text(), QString("untouched"));
}

void TestMyTable::ctrlVOnlySignals()
{
    QStandardItemModel model;
    fillCopyModel(model);
    MyTable view;
    view.setModel(&model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setCurrentIndex(model.index(0, 0));
    QSignalSpy pasted(&view, &MyTable::ctrlVPressed);
    // Watches the model as well as the cell text, so a write to any other cell would be noticed
    // too.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QApplication::clipboard()->setText("pasted");
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(pasted.count(), 1);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(model.item(0, 0)->text(), QString("r0c0"));
    QVERIFY(view.findChildren<QLineEdit *>().isEmpty()); // no editor was opened
}

void TestMyTable::navigationKeysKeepCurrentVisible_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("End") << int(Qt::Key_End) << int(Qt::ControlModifier);
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << int(Qt::NoModifier);
    QTest::newRow("Right") << int(Qt::Key_Right) << int(Qt::NoModifier);
}

void TestMyTable::navigationKeysKeepCurrentVisible()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QStandardItemModel model(300, 40);
    for (int r = 0; r < 300; ++r)
        for (int c = 0; c < 40; ++c)
            model.setItem(r, c, new QStandardItem(QString::number(r * 40 + c)));
    MyTable view;
    view.setModel(&model);
    // without auto-scroll the standard handling moves the current cell but not the view
    view.setAutoScroll(false);
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setCurrentIndex(model.index(0, 1));
    // Scrolls fully right and to the top, so the current cell in column 1 starts out of sight on
    // the left. Page Down and Right then need a horizontal scroll back, while Ctrl+End needs a
    // vertical one down to row 299.
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    view.verticalScrollBar()->setValue(0);
    if (key == Qt::Key_Right)
        view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    // Three presses of Right move from column 1 to column 4, still far from the visible columns
    // unless the view follows.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(view.currentIndex().isValid());
    // Guards the next check: had the keys been ignored, visibility would say nothing about
    // following the cursor.
    QVERIFY(view.currentIndex() != model.index(0, 1));
    // Partial visibility is enough, since intersects does not ask for the whole cell to fit.
    QVERIFY2(view.viewport()->rect().intersects(view.visualRect(view.currentIndex())),
             qPrintable(QStringLiteral("row %1 column %2 not visible")
                            .arg(view.currentIndex().row())
                            .arg(view.currentIndex().column())));
}

void TestMyTable::doubleClickOpens_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<QUrl>("expected"); // empty: nothing is opened

    const QUrl none;
    QTest::newRow("url") << "Url"
                         << "https://example.com/a b" << false << QUrl("https://example.com/a%20b");
    // With two arguments the second is the address and the first just a label, so only the address
    // is opened.
    QTest::newRow("url form with label")
        << "URL"
        << "url(\"Home\",\"https://example.com/b\")" << false << QUrl("https://example.com/b");
    QTest::newRow("url form without label, upper case")
        << "graph"
        << "URL(\"/tmp/graph one.xml\")" << false << QUrl::fromLocalFile("/tmp/graph one.xml");
    QTest::newRow("plain path") << "My filepath"
                                << "/tmp/orvanto data.csv" << false
                                << QUrl::fromLocalFile("/tmp/orvanto data.csv");
    // Resolved against the working directory of the test process. The target does not exist, and
    // the URL is handed over all the same.
    QTest::newRow("relative path")
        << "My filepath"
        << "no-such-dir/x.csv" << false
        << QUrl::fromLocalFile(QDir::current().absoluteFilePath("no-such-dir/x.csv"));
    QTest::newRow("web address without scheme")
        << "Url"
        << "www.example.com" << false << QUrl("http://www.example.com");
    QTest::newRow("reduces to nothing") << "Url"
                                        << "url(\"\")" << false << none;
    QTest::newRow("empty") << "Url"
                           << "" << false << none;
    // The column title decides whether a cell is opened at all; a perfectly good address under
    // "Name" is ignored.
    QTest::newRow("other column") << "Name"
                                  << "https://example.com" << false << none;
    // Differs from the opening cases only in the editable flag: an editable cell keeps the double
    // click from opening its address.
    QTest::newRow("editable cell") << "Url"
                                   << "https://example.com" << true << none;
    QTest::newRow("command line stays one argument")
        << "My filepath"
        << "/tmp/a; rm -rf x" << false << QUrl::fromLocalFile("/tmp/a; rm -rf x");
}

void TestMyTable::doubleClickOpens()
{
    QFETCH(QString, title);
    QFETCH(QString, cell);
    QFETCH(bool, editable);
    QFETCH(QUrl, expected);
    QStandardItemModel model(1, 2);
    model.setHeaderData(0, Qt::Horizontal, "Other");
    model.setHeaderData(1, Qt::Horizontal, title);
    auto *item = new QStandardItem(cell);
    // Items are editable by default, so without this call every row would behave like the
    // "editable cell" case.
    item->setEditable(editable);
    model.setItem(0, 1, item);
    MyTable view;
    view.setModel(&model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The catcher is shared by all rows, and URLs left from the previous one would break the
    // comparison.
    catcher.opened.clear();
    QSignalSpy doubleClicked(&view, &QAbstractItemView::doubleClicked);
    const QPoint at = view.visualRect(model.index(0, 1)).center();
    // QTest's double click is only the second click; the first one comes before it
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at);
    // Proves that the double click reached the view, without which the rows that expect nothing
    // would pass for the wrong reason.
    QCOMPARE(doubleClicked.count(), 1);
    if (expected.isEmpty())
        QCOMPARE(catcher.opened, QList<QUrl>());
    else
        QCOMPARE(catcher.opened, QList<QUrl>{expected});
}

void TestMyTable::headerSlotsBuildChartType()
{
    QStandardItemModel model(1, 3);
    model.setHeaderData(1, Qt::Horizontal, "Amount");
    model.setHeaderData(1, Qt::Horizontal, "AMOUNT_USER", Qt::UserRole);
    MyTable view;
    view.setModel(&model);
    // The view is the parent, and the slots emit through its chartOnColumnTriggered signal.
    // Declared after the view, the header is destroyed first and detaches itself, so the view does
    // not delete it a second time.
    MyQHeaderHorizontalView header(&view);
    QSignalSpy charts(&view, &MyTable::chartOnColumnTriggered);

    // Set by hand in place of a click on the header; the slots called next read it as the column
    // they act on.
    header.clickedSection = 1;
    header.targetCRequested();
    header.genWord();
    header.chart2Requested();
    QCOMPARE(header.targetSection, 1);
    QCOMPARE(header.targetName, QString("AMOUNT_USER"));
    // The values are chart type, column and target column. takeFirst also removes the entry, so
    // each later check sees only the signal from its own group of calls.
    QCOMPARE(charts.takeFirst(), (QVariantList{11, 1, 1}));

    header.clickedSection = 2;
    header.targetBRequested();
    header.genExce();
    header.chart1Requested();
    QCOMPARE(charts.takeFirst(), (QVariantList{4, 2, 2}));
    QCOMPARE(header.targetName, QString()); // column 2 has no user-role title

    // Sets a target and drops it again, so the last value is -1, meaning no target, while the
    // column stays 2.
    header.targetCRequested();
    header.unsetTargetRequested();
    header.genWordExcel();
    header.chart2Requested();
    QCOMPARE(charts.takeFirst(), (QVariantList{1, 2, -1}));

    header.targetCRequested();
    // A layout change also forgets the target: the signal carries -1 although targetCRequested
    // came just before.
    header.layoutChanged();
    header.chart1Requested();
    QCOMPARE(charts.takeFirst(), (QVariantList{0, 2, -1}));
}

// Creates the QApplication that widgets and the clipboard need, then runs the tests. The moc
// output is included below because the Q_OBJECT classes are defined in this source file rather
// than in a header.
QTEST_MAIN(TestMyTable)
#include "tst_mytable.moc"
