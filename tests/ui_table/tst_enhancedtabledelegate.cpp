/*
 * Exercises the table delegate along two paths: mouse events sent to a shown table view, and
 * direct calls to its paint, editor and event methods. A fresh model, delegate and view are built
 * before each test function or data row and destroyed after it, so edits made by one test do not
 * reach the next. The delegate in use is a recording subclass that logs the text, alignment and
 * check box arguments it is given, then lets the real drawing go on. Painting tests render one
 * cell into a white image, then compare the log, the pixels of a line, or both.
 */
#include "ui/table/enhancedtabledelegate.h"
#include "ui/table/mytable.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>

// Column kinds of the delegate under test; column 7 is of no kind.
enum Column
{
    // The values serve both as model column numbers and as the column lists handed to the
    // delegate. ColumnCount comes out as 8 and sizes the model, so it has to stay last when a kind
    // is added.
    Check = 0,
    Decimal,
    Whole,
    Choice,
    Colour,
    Date,
    Bar,
    Plain,
    ColumnCount
};

// Records what the delegate hands to the overridable drawing steps.
class RecordingDelegate : public EnhancedTableDelegate
{
public:
    using EnhancedTableDelegate::EnhancedTableDelegate;
    // The logs are mutable because the drawing steps that fill them are const. Entry i here and
    // entry i of alignments come from the same drawDisplay call.
    mutable QStringList texts;
    mutable QList<Qt::Alignment> alignments;
    // Holds the rectangle as it reaches drawCheck, so a shift applied earlier by the delegate is
    // already included. It runs parallel to checkStates.
    mutable QList<QRect> checkRects;
    mutable QList<Qt::CheckState> checkStates;
    void forget() const
    {
        texts.clear();
        alignments.clear();
        checkRects.clear();
        checkStates.clear();
    }
    // Makes the protected layout step reachable from a test: it returns the indicator rectangle
    // that doCheck computes for option.rect. The invalid index means that no model data affects
    // the options.
    QRect baseCheckRect(const QStyleOptionViewItem &option, const QVariant &value) const
    {
        return doCheck(setOptions(QModelIndex(), option), option.rect, value);
    }

protected:
    // Overrides a virtual step, so it sees what paint() passes on. The call to the base class
    // keeps the pixels real; without it the tests that look at the image would find no text.
    void drawDisplay(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                     const QString &text) const override
    {
        texts << text;
        alignments << option.displayAlignment;
        EnhancedTableDelegate::drawDisplay(painter, option, rect, text);
    }
    void drawCheck(QPainter *painter, const QStyleOptionViewItem &option, const QRect &rect,
                   Qt::CheckState state) const override
    {
        checkRects << rect;
        checkStates << state;
        EnhancedTableDelegate::drawCheck(painter, option, rect, state);
    }
};

// The arguments follow the order of the Column enum. The choice kind takes a pair: a list of
// columns and a list of string lists, here one of each. The delegate has no parent, so the caller
// has to delete it.
static RecordingDelegate *newDelegate(QStringList choices = {"first", "ninechars"})
{
    return new RecordingDelegate({Check}, {Decimal}, {Whole}, {{Choice}, {choices}}, {Colour},
                                 {Date}, {Bar});
}

// Paints one cell into an image; the delegate's records then hold this painting only.
static QImage paintCell(RecordingDelegate *delegate, const QModelIndex &index, int width,
                        QStyle::State state = QStyle::State_Enabled, QWidget *widget = nullptr)
{
    // The height of 30 is relied on elsewhere: it puts the middle line at y = 15, the line on
    // which the tests check single pixels.
    QImage image(width, 30, QImage::Format_ARGB32);
    // White marks pixels that were never painted, so a test can prove that nothing was drawn by
    // counting white columns.
    image.fill(Qt::white);
    QStyleOptionViewItem option;
    if (widget)
        option.initFrom(widget);
    // These assignments must follow initFrom(), which fills in the rectangle, state and palette
    // from the widget and would otherwise overwrite them.
    option.rect = image.rect();
    option.state = state;
    // A black highlight differs from the red, green, yellow and blue used in the cells, so a
    // selected background can be told apart by exact colour.
    option.palette.setBrush(QPalette::All, QPalette::Highlight, QColor(Qt::black));
    delegate->forget();
    QPainter painter(&image);
    delegate->paint(&painter, option, index);
    return image;
}

// Columns of the image's middle line that hold the colour.
static QList<int> columnsOf(const QImage &image, QColor colour)
{
    // The match is exact, so blended edge pixels of smoothed text do not count. Columns are
    // collected from left to right, which lets a test compare the result directly with range().
    QList<int> columns;
    const int y = image.height() / 2;
    for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y) == colour)
            columns << x;
    return columns;
}

// Both ends are included: range(65, 129) has 65 entries. If last is below first, the list is
// empty.
static QList<int> range(int first, int last)
{
    QList<int> values;
    for (int x = first; x <= last; ++x)
        values << x;
    return values;
}

// Qt Test calls the private slots one after another. A slot ending in _data supplies rows for the
// slot of the same name without the suffix, which then runs once per row.
class TestEnhancedTableDelegate : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void metaObjectOrder();
    void clickTogglesCheckBox();
    void nonEditableCheckBoxIsInert();
    void rightClickSignalsRowOnly();
    void checkBoxNeverGetsAnEditor();
    void releasesAreConsumed_data();
    void releasesAreConsumed();
    void invalidIndexIsConsumedAndNotPainted();
    void editorsByKind();
    void loadingEditors_data();
    void loadingEditors();
    void writingEditors();
    void choiceEditorClosedWithoutWriting();
    void choicePaintsItsText_data();
    void choicePaintsItsText();
    void numbersAreRightAligned();
    void checkIndicatorIsShifted();
    void barGeometry_data();
    void barGeometry();
    void barWithoutNumberPaintsNothing();
    void selectedBarIsHighlighted();
    void colourCellIsFilled();
    void colourPressOpensDialog_data();
    void colourPressOpensDialog();

private:
    // The three objects are owned here. Handing the model and the delegate to the view does not
    // transfer ownership, so cleanup() deletes each of them.
    QStandardItemModel *model = nullptr;
    RecordingDelegate *delegate = nullptr;
    MyTable *view = nullptr;
    // Needs the model made by init(). Indexes are fetched anew on each use instead of being
    // stored.
    QModelIndex cell(int row, int column) const { return model->index(row, column); }
    // Sends a full press and release to the viewport, since item views receive their mouse events
    // there. The point comes from visualRect(), so the cell must be laid out and lie inside the
    // visible area.
    void pressAt(const QModelIndex &index, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(view->viewport(), button, {}, view->visualRect(index).center());
        QTest::mouseRelease(view->viewport(), button, {}, view->visualRect(index).center());
    }
};

void TestEnhancedTableDelegate::init()
{
    model = new QStandardItemModel(3, ColumnCount);
    for (int r = 0; r < 3; ++r) {
        // Only row 1 starts checked; the click tests use rows 0 and 2 and so start from false.
        model->setData(cell(r, Check), r == 1);
        model->setData(cell(r, Decimal), 1.5 + r);
        model->setData(cell(r, Whole), 2 + r);
        // The rows hold 0, 1 and 2, while the default delegate has two choices, so the value in
        // row 2 already lies past the end of the list.
        model->setData(cell(r, Choice), r);
        // A colour cell carries two values: the display value that is painted, and a packed ARGB
        // integer under Qt::UserRole from which the colour dialog starts. They differ here so that
        // a test can tell which one was used.
        model->setData(cell(r, Colour), QColor(Qt::blue));
        model->setData(cell(r, Colour), int(QColor(10, 20, 30, 40).rgba()), Qt::UserRole);
        // Text in the day/month/year form that the date editor can read: two-digit day, month
        // without a leading zero.
        model->setData(cell(r, Date), "05/3/2014");
        model->setData(cell(r, Bar), 5);
        model->setData(cell(r, Plain), QStringLiteral("plain %1").arg(r));
    }
    delegate = newDelegate();
    view = new MyTable;
    view->setModel(model);
    view->setItemDelegate(delegate);
    view->resize(900, 300);
    view->show();
    // Waits until the window is on screen, because mouse events and cell rectangles depend on a
    // finished layout. If this fails, Qt Test does not run the test function.
    QVERIFY(QTest::qWaitForWindowExposed(view));
}

void TestEnhancedTableDelegate::cleanup()
{
    // The view goes first, taking any open editors with it while the delegate and the model they
    // refer to still exist.
    delete view;
    delete delegate;
    delete model;
}

// Pins the signals by position as well as by name, relative to methodOffset(), which skips the
// inherited methods. Adding a slot, signal or invokable method to the delegate, or swapping the
// two signals, makes this fail.
void TestEnhancedTableDelegate::metaObjectOrder()
{
    const QMetaObject &meta = EnhancedTableDelegate::staticMetaObject;
    QCOMPARE(meta.className(), "EnhancedTableDelegate");
    QCOMPARE(meta.methodCount() - meta.methodOffset(), 2);
    QCOMPARE(meta.method(meta.methodOffset()).methodSignature(),
             QByteArray("rightClickPressed(int)"));
    QCOMPARE(meta.method(meta.methodOffset() + 1).methodSignature(), QByteArray("cbClicked()"));
}

void TestEnhancedTableDelegate::clickTogglesCheckBox()
{
    // The lambda reads the cell at the moment of the signal, which reveals whether the signal
    // comes before or after the write to the model. Row 0 starts unchecked, so two clicks must log
    // false, then true.
    QList<bool> valueWhenSignalled;
    connect(delegate, &EnhancedTableDelegate::cbClicked, this,
            [&] { valueWhenSignalled << cell(0, Check).data().toBool(); });
    QSignalSpy edits(model, &QAbstractItemModel::dataChanged);

    pressAt(cell(0, Check));
    QCOMPARE(model->data(cell(0, Check), Qt::EditRole), QVariant(true));
    pressAt(cell(0, Check));
    QCOMPARE(model->data(cell(0, Check), Qt::EditRole), QVariant(false));
    QCOMPARE(valueWhenSignalled, (QList<bool>{false, true})); // each signal before its toggle
    // One change notice per click: a toggle that wrote the value twice with a visible change in
    // between would be caught here.
    QCOMPARE(edits.count(), 2);

    // an editable cell of no kind signals too, and is left to the base handling
    pressAt(cell(0, Plain));
    QCOMPARE(valueWhenSignalled.size(), 3);
    QCOMPARE(cell(0, Plain).data().toString(), QString("plain 0"));
}

// A check box cell whose item is not editable must ignore the click and also stay unpainted: no
// indicator is drawn and the 200 columns of the middle line remain white.
void TestEnhancedTableDelegate::nonEditableCheckBoxIsInert()
{
    model->itemFromIndex(cell(2, Check))->setEditable(false);
    QSignalSpy clicked(delegate, &EnhancedTableDelegate::cbClicked);
    pressAt(cell(2, Check));
    QCOMPARE(cell(2, Check).data(), QVariant(false));
    QCOMPARE(clicked.count(), 0);

    const QImage image = paintCell(delegate, cell(2, Check), 200, QStyle::State_Enabled, view);
    QVERIFY(delegate->checkRects.isEmpty());
    QCOMPARE(columnsOf(image, Qt::white).size(), 200);
}

// A right press reports the row of the cell, here 2, and must neither toggle the box nor emit the
// left-click signal.
void TestEnhancedTableDelegate::rightClickSignalsRowOnly()
{
    QSignalSpy right(delegate, &EnhancedTableDelegate::rightClickPressed);
    QSignalSpy clicked(delegate, &EnhancedTableDelegate::cbClicked);
    pressAt(cell(2, Check), Qt::RightButton);
    QCOMPARE(right.count(), 1);
    QCOMPARE(right.first().first(), QVariant(2));
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(cell(2, Check).data(), QVariant(false));
}

// Tries the usual ways into editing, namely click, double click and an explicit edit() call, and
// then asks the delegate directly. An editor would show up as a child widget of the viewport.
void TestEnhancedTableDelegate::checkBoxNeverGetsAnEditor()
{
    const QPoint at = view->visualRect(cell(0, Check)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    view->edit(cell(0, Check));
    QStyleOptionViewItem option;
    QVERIFY(!delegate->createEditor(view->viewport(), option, cell(0, Check)));
    QVERIFY(view->viewport()->findChildren<QWidget *>().isEmpty());
}

void TestEnhancedTableDelegate::releasesAreConsumed_data()
{
    QTest::addColumn<int>("column");
    QTest::newRow("no kind") << int(Plain);
    QTest::newRow("check box") << int(Check);
    // No combo box has been loaded in this fresh delegate, so activeCombo is null and the release
    // has to cope with that.
    QTest::newRow("choice without editor") << int(Choice);
}

void TestEnhancedTableDelegate::releasesAreConsumed()
{
    QFETCH(int, column);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QStyleOptionViewItem option;
    // A true result tells the view that the event has been handled, so the view does no further
    // work of its own for it.
    QVERIFY(delegate->editorEvent(&release, model, option, cell(0, column)));
}

void TestEnhancedTableDelegate::invalidIndexIsConsumedAndNotPainted()
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QStyleOptionViewItem option;
    QSignalSpy clicked(delegate, &EnhancedTableDelegate::cbClicked);
    QVERIFY(delegate->editorEvent(&press, model, option, QModelIndex()));
    QCOMPARE(clicked.count(), 0);

    QImage image(50, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    const QImage before = image;
    option.rect = image.rect();
    // The selected state makes the check stricter: a highlight drawn for an invalid index would
    // change the image.
    option.state = QStyle::State_Enabled | QStyle::State_Selected;
    QPainter painter(&image);
    delegate->paint(&painter, option, QModelIndex());
    painter.end();
    QCOMPARE(image, before);
}

void TestEnhancedTableDelegate::editorsByKind()
{
    QStyleOptionViewItem option;
    QWidget *parent = view->viewport();

    auto *decimal =
        qobject_cast<QDoubleSpinBox *>(delegate->createEditor(parent, option, cell(0, Decimal)));
    QVERIFY(decimal);
    QCOMPARE(decimal->minimum(), 0.0);
    QCOMPARE(decimal->maximum(), 300.0);
    // 300.5 lies above the maximum, and the spin box pulls it back to 300.
    decimal->setValue(300.5);
    QCOMPARE(decimal->value(), 300.0);

    auto *whole = qobject_cast<QSpinBox *>(delegate->createEditor(parent, option, cell(0, Whole)));
    QVERIFY(whole);
    QCOMPARE(whole->minimum(), 0);
    QCOMPARE(whole->maximum(), 300);

    auto *combo =
        qobject_cast<QComboBox *>(delegate->createEditor(parent, option, cell(0, Choice)));
    QVERIFY(combo);
    // The 63 pixels equal seven for each of the nine characters in "ninechars", the longer of the
    // two choices.
    QCOMPARE(combo->styleSheet(), QString("QComboBox QAbstractItemView { min-width: 63px;}"));
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QString("first"));

    auto *date =
        qobject_cast<QDateTimeEdit *>(delegate->createEditor(parent, option, cell(0, Date)));
    QVERIFY(date);
    QCOMPARE(date->displayFormat(), QString("dd/M/yyyy"));
    QVERIFY(date->calendarPopup());

    QVERIFY(qobject_cast<QLineEdit *>(delegate->createEditor(parent, option, cell(0, Plain))));
    // colour and bar columns have no editor of their own
    QItemDelegate plain;
    // Compares the exact editor class with the one a plain QItemDelegate creates for the same
    // index, so the test need not name the class that Qt picks.
    QCOMPARE(delegate->createEditor(parent, option, cell(0, Bar))->metaObject(),
             plain.createEditor(parent, option, cell(0, Bar))->metaObject());
    QCOMPARE(delegate->createEditor(parent, option, cell(0, Colour))->metaObject(),
             plain.createEditor(parent, option, cell(0, Colour))->metaObject());
    QVERIFY(!delegate->createEditor(parent, option, cell(0, Check)));

    // An empty choice list gives a width of 0 and no editor at all, although the column is still
    // registered as a choice column.
    RecordingDelegate noChoices({}, {}, {}, {{Choice}, {QStringList()}}, {}, {}, {});
    QCOMPARE(noChoices.comboWidths, QVector<int>{0});
    QVERIFY(!noChoices.createEditor(parent, option, cell(0, Choice)));
    // Takes direct children only. The inner widgets of an editor are deleted along with it, and a
    // recursive search would list them too and delete them twice.
    qDeleteAll(parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
}

void TestEnhancedTableDelegate::loadingEditors_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("loaded");

    // Fractions are cut off, so 2.9 loads as 2. A value of -2.9 falls below the editor's minimum
    // and shows 0, and 1e300, far outside the range of an int, must end at the maximum of 300.
    QTest::newRow("whole 2.9") << int(Whole) << QVariant(2.9) << QVariant(2);
    QTest::newRow("whole -2.9 clamped") << int(Whole) << QVariant(-2.9) << QVariant(0);
    QTest::newRow("whole huge") << int(Whole) << QVariant(1e300) << QVariant(300);
    QTest::newRow("decimal") << int(Decimal) << QVariant(12.25) << QVariant(12.25);
    QTest::newRow("choice 1.7") << int(Choice) << QVariant(1.7) << QVariant(1);
    QTest::newRow("date text") << int(Date) << QVariant("05/3/2014") << QVariant(QDate(2014, 3, 5));
    // Only text in the dd/M/yyyy form is read as a date. ISO text and a real QDate value both
    // leave today's date in the editor.
    QTest::newRow("iso date text")
        << int(Date) << QVariant("2014-03-05") << QVariant(QDate::currentDate());
    QTest::newRow("date value") << int(Date) << QVariant(QDate(2014, 3, 5))
                                << QVariant(QDate::currentDate());
    // The integer 42 is expected back as the string "42", the content of a line edit.
    QTest::newRow("plain") << int(Plain) << QVariant(42) << QVariant("42");
}

void TestEnhancedTableDelegate::loadingEditors()
{
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QFETCH(QVariant, loaded);
    model->setData(cell(0, column), value);
    QStyleOptionViewItem option;
    QWidget *editor = delegate->createEditor(view->viewport(), option, cell(0, column));
    QVERIFY(editor);
    delegate->setEditorData(editor, cell(0, column));
    // Stays invalid when the editor is of none of the classes below, and the comparison after the
    // chain then fails.
    QVariant shown;
    if (auto *spin = qobject_cast<QSpinBox *>(editor))
        shown = spin->value();
    else if (auto *dspin = qobject_cast<QDoubleSpinBox *>(editor))
        shown = dspin->value();
    else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        shown = combo->currentIndex();
        // Loading a combo box also registers it in activeCombo, which the delegate later uses when
        // the mouse is released on a choice column.
        QCOMPARE(delegate->activeCombo.data(), combo);
    } else if (auto *date = qobject_cast<QDateTimeEdit *>(editor))
        shown = date->date();
    else if (auto *line = qobject_cast<QLineEdit *>(editor))
        shown = line->text();
    QCOMPARE(shown, loaded);
    delete editor;
}

void TestEnhancedTableDelegate::writingEditors()
{
    QStyleOptionViewItem option;
    QWidget *parent = view->viewport();

    auto *decimal =
        qobject_cast<QDoubleSpinBox *>(delegate->createEditor(parent, option, cell(0, Decimal)));
    decimal->setValue(7.5);
    delegate->setModelData(decimal, model, cell(0, Decimal));
    QCOMPARE(cell(0, Decimal).data().metaType().id(), QMetaType::Double);
    QCOMPARE(cell(0, Decimal).data().toDouble(), 7.5);

    auto *whole = qobject_cast<QSpinBox *>(delegate->createEditor(parent, option, cell(0, Whole)));
    whole->setValue(299);
    delegate->setModelData(whole, model, cell(0, Whole));
    QCOMPARE(cell(0, Whole).data(), QVariant(299));

    auto *combo =
        qobject_cast<QComboBox *>(delegate->createEditor(parent, option, cell(0, Choice)));
    // Has to run before the write: setEditorData() sets activeCombo, and the test then shows that
    // setModelData() clears it again. What gets stored is the index 1, not the text of the choice.
    delegate->setEditorData(combo, cell(0, Choice));
    QVERIFY(delegate->activeCombo);
    combo->setCurrentIndex(1);
    delegate->setModelData(combo, model, cell(0, Choice));
    QCOMPARE(cell(0, Choice).data(), QVariant(1));
    QVERIFY(!delegate->activeCombo);

    auto *date =
        qobject_cast<QDateTimeEdit *>(delegate->createEditor(parent, option, cell(0, Date)));
    date->setDate(QDate(2020, 12, 31));
    delegate->setModelData(date, model, cell(0, Date));
    // The cell held text before; after the write it holds a QDate.
    QCOMPARE(cell(0, Date).data(), QVariant(QDate(2020, 12, 31)));
    qDeleteAll(parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
}

// Covers the life of activeCombo when setModelData() is never reached: set while the editor is
// open, used by a release to show the list, and null once Escape has destroyed the editor.
void TestEnhancedTableDelegate::choiceEditorClosedWithoutWriting()
{
    view->edit(cell(1, Choice));
    auto *combo = view->viewport()->findChild<QComboBox *>();
    QVERIFY(combo);
    QCOMPARE(delegate->activeCombo.data(), combo);
    QCOMPARE(combo->currentIndex(), 1);
    // a release on the choice column opens the open editor's list
    QMouseEvent releaseOnChoice(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5),
                                Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QStyleOptionViewItem releaseOption;
    QVERIFY(delegate->editorEvent(&releaseOnChoice, model, releaseOption, cell(1, Choice)));
    QTRY_VERIFY(combo->view()->isVisible());
    combo->hidePopup();
    QTest::keyClick(combo, Qt::Key_Escape); // closes the editor without writing it back
    // Polls because the view destroys a closed editor through the event loop and not within the
    // key event.
    QTRY_VERIFY(!view->viewport()->findChild<QComboBox *>());
    QVERIFY(!delegate->activeCombo);
    // a later release on the choice column must not reach the destroyed editor
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QStyleOptionViewItem option;
    QVERIFY(delegate->editorEvent(&release, model, option, cell(1, Choice)));
}

void TestEnhancedTableDelegate::choicePaintsItsText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << QVariant(0) << "first";
    QTest::newRow("1") << QVariant(1) << "ninechars";
    // With two choices the valid indexes are 0 and 1. Both 2 and -1 must give the placeholder "--"
    // and not read outside the list.
    QTest::newRow("past the end") << QVariant(2) << "--";
    QTest::newRow("negative") << QVariant(-1) << "--";
}

void TestEnhancedTableDelegate::choicePaintsItsText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    model->setData(cell(0, Choice), value);
    paintCell(delegate, cell(0, Choice), 100);
    QCOMPARE(delegate->texts, QStringList{text});
}

// Each paintCell() call empties the log first, so the second group of checks sees the whole number
// alone. Row 0 supplies 1.5 and 2.
void TestEnhancedTableDelegate::numbersAreRightAligned()
{
    paintCell(delegate, cell(0, Decimal), 100);
    QCOMPARE(delegate->texts, QStringList{"1.5"});
    QCOMPARE(delegate->alignments, QList<Qt::Alignment>{Qt::AlignRight | Qt::AlignVCenter});
    paintCell(delegate, cell(0, Whole), 100);
    QCOMPARE(delegate->texts, QStringList{"2"});
    QCOMPARE(delegate->alignments, QList<Qt::Alignment>{Qt::AlignRight | Qt::AlignVCenter});
}

void TestEnhancedTableDelegate::checkIndicatorIsShifted()
{
    paintCell(delegate, cell(0, Check), 100, QStyle::State_Enabled, view);
    QCOMPARE(delegate->checkStates, QList<Qt::CheckState>{Qt::Unchecked});
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = QRect(0, 0, 100, 30);
    // Uses the same widget and the same 100 by 30 rectangle as the painting above, so the two
    // indicator positions may differ only by the delegate's own shift of 15 pixels to the right.
    const QRect base = delegate->baseCheckRect(option, true);
    // Guards the next comparison, which would mean little if the base layout gave an empty
    // rectangle.
    QVERIFY(base.isValid());
    QCOMPARE(delegate->checkRects, QList<QRect>{base.translated(15, 0)});
    QVERIFY(delegate->texts.isEmpty()); // no text beside the box
    paintCell(delegate, cell(1, Check), 100, QStyle::State_Enabled, view);
    QCOMPARE(delegate->checkStates, QList<Qt::CheckState>{Qt::Checked});
}

void TestEnhancedTableDelegate::barGeometry_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("row");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<QList<int>>("barColumns"); // empty: no bar

    // number in 0..59, scale from 65 over 130 pixels
    QTest::newRow("half of 0..10") << 200 << 0 << 5.0 << 0.0 << 10.0 << range(65, 129);
    // Zero lies in the middle of this scale, at 65 + 65 = 130, and -5 lies a quarter of the way
    // along, at 97.5. The bar therefore runs leftwards from zero. Row 1 also brings in the green
    // of odd rows.
    QTest::newRow("-5 in -10..10") << 200 << 1 << -5.0 << -10.0 << 10.0 << range(97, 128);
    // 1000 * 3 / 10 would be 300, but the number's part is capped at 150. The scale then starts at
    // 155 and spans 840 pixels, so a full bar ends at 994.
    QTest::newRow("wide cell") << 1000 << 0 << 10.0 << 0.0 << 10.0 << range(155, 994);
    QTest::newRow("zero") << 200 << 0 << 0.0 << 0.0 << 10.0 << QList<int>();
    // A scale of zero length would mean a division by zero; no bar is expected.
    QTest::newRow("maximum equals minimum") << 200 << 0 << 5.0 << 3.0 << 3.0 << QList<int>();
    // The bar may run past the end of the scale at 194 but stops at the last column of the cell,
    // 199. The huge value must not overflow on its way to a pixel position.
    QTest::newRow("far beyond the scale") << 200 << 0 << 1e300 << 0.0 << 1.0 << range(65, 199);
}

void TestEnhancedTableDelegate::barGeometry()
{
    QFETCH(int, width);
    QFETCH(int, row);
    QFETCH(double, value);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(QList<int>, barColumns);
    model->setData(cell(row, Bar), value);
    // The scale travels with the cell: minimum under Qt::UserRole, maximum under the role after
    // it.
    model->setData(cell(row, Bar), minimum, Qt::UserRole);
    model->setData(cell(row, Bar), maximum, Qt::UserRole + 1);
    model->setData(cell(row, Bar), QColor(Qt::yellow), Qt::BackgroundRole);

    const QImage image = paintCell(delegate, cell(row, Bar), width);
    const QColor barColour = row % 2 == 0 ? QColor(Qt::red) : QColor(Qt::green);
    QCOMPARE(columnsOf(image, barColour), barColumns);
    const int textWidth = qMin(width * 3 / 10, 150);
    // the area right of the number is the background wherever there is no bar
    for (int x = textWidth; x < width; ++x)
        if (!barColumns.contains(x))
            QCOMPARE(image.pixelColor(x, 15), QColor(Qt::yellow));
    if (!barColumns.isEmpty()) {
        const int x = barColumns.first();
        // The bar fills y = 5 to 24 of the 30 lines, leaving five lines of background above and
        // below.
        QCOMPARE(image.pixelColor(x, 4), QColor(Qt::yellow));
        QCOMPARE(image.pixelColor(x, 5), barColour);
        QCOMPARE(image.pixelColor(x, 24), barColour);
        QCOMPARE(image.pixelColor(x, 25), QColor(Qt::yellow));
    }
    // the number itself sits in the left part
    QCOMPARE(delegate->texts.size(), 1);
    // The right part was shown to hold no white, so fewer white columns than textWidth means that
    // something was painted in the number's part.
    QVERIFY(columnsOf(image, Qt::white).size() < textWidth);
}

// Text that is no number leaves the cell wholly unpainted. The yellow background is set to show
// that it is skipped too, as the middle line stays white.
void TestEnhancedTableDelegate::barWithoutNumberPaintsNothing()
{
    model->setData(cell(0, Bar), "not a number");
    model->setData(cell(0, Bar), QColor(Qt::yellow), Qt::BackgroundRole);
    const QImage image = paintCell(delegate, cell(0, Bar), 200);
    QCOMPARE(columnsOf(image, Qt::white).size(), 200);
    QVERIFY(delegate->texts.isEmpty());
}

void TestEnhancedTableDelegate::selectedBarIsHighlighted()
{
    model->setData(cell(0, Bar), 5);
    model->setData(cell(0, Bar), 0, Qt::UserRole);
    model->setData(cell(0, Bar), 10, Qt::UserRole + 1);
    model->setData(cell(0, Bar), QColor(Qt::yellow), Qt::BackgroundRole);
    const QImage image =
        paintCell(delegate, cell(0, Bar), 200, QStyle::State_Enabled | QStyle::State_Selected);
    // Column 62 lies in the gap between the number and the scale, and column 150 to the right of
    // the bar. Both must show the highlight instead of the yellow background, while the bar keeps
    // its red.
    QCOMPARE(image.pixelColor(62, 15), QColor(Qt::black));
    QCOMPARE(image.pixelColor(150, 15), QColor(Qt::black));
    QCOMPARE(columnsOf(image, Qt::red), range(65, 129));
}

void TestEnhancedTableDelegate::colourCellIsFilled()
{
    QImage image = paintCell(delegate, cell(0, Colour), 80);
    QCOMPARE(columnsOf(image, Qt::blue).size(), 80);
    // Two opposite corners show that the fill reaches the edges of the cell, with no margin.
    QCOMPARE(image.pixelColor(0, 0), QColor(Qt::blue));
    QCOMPARE(image.pixelColor(79, 29), QColor(Qt::blue));

    // a value that is no colour is painted the standard way
    model->setData(cell(0, Colour), "no colour");
    image = paintCell(delegate, cell(0, Colour), 80);
    QVERIFY(columnsOf(image, Qt::blue).isEmpty());
    QCOMPARE(delegate->texts, QStringList{"no colour"});
}

void TestEnhancedTableDelegate::colourPressOpensDialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("chosen") << true;
    QTest::newRow("cancelled") << false;
}

void TestEnhancedTableDelegate::colourPressOpensDialog()
{
    QFETCH(bool, accept);
    const QColor chosen(200, 100, 50, 128);
    QColor startedFrom;
    // Must be queued before the press, because editorEvent() does not return until the modal
    // dialog closes. The timer fires inside the dialog's own event loop, and capturing locals by
    // reference works since this function is still waiting there.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QVERIFY(dialog->testOption(QColorDialog::ShowAlphaChannel));
        startedFrom = dialog->currentColor();
        dialog->setCurrentColor(chosen);
        // Either call ends the dialog's loop and lets editorEvent() return.
        accept ? dialog->accept() : dialog->reject();
    });
    QSignalSpy clicked(delegate, &EnhancedTableDelegate::cbClicked);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QStyleOptionViewItem option;
    QVERIFY(delegate->editorEvent(&press, model, option, cell(0, Colour)));
    QCOMPARE(clicked.count(), 1);
    // The dialog starts from the integer under Qt::UserRole, alpha included, and not from the blue
    // display value.
    QCOMPARE(startedFrom, QColor(10, 20, 30, 40));
    if (accept)
        QCOMPARE(cell(0, Colour).data(), QVariant(int(chosen.rgba())));
    else
        QCOMPARE(cell(0, Colour).data(), QVariant(QColor(Qt::blue)));
}

// Supplies main() with an application object and runs the test class. The .moc include below is
// needed because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestEnhancedTableDelegate)
#include "tst_enhancedtabledelegate.moc"
