// The panel's form as built in code: widgets, texts, properties, layout, buddies, focus order.
#include "ui/panel/interface_actionsap.h"
#include "ui/panel/interfaceactionsapform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

// Checks the form that setupUi() builds in code, without ever showing it. One root widget and one
// form are created at the start and shared by the cases, so a state changed in one case is still
// there in the next. Some cases find widgets by object name and others go through the form's
// member pointers, which ties both to the same layout. The last case stands apart: it reads the
// static meta-object of the panel class and needs no widget at all.
class TestPanelForm : public QObject
{
    Q_OBJECT

    QWidget *root = nullptr;
    // Its pointers lead to widgets that live below root, so they can be used only after
    // initTestCase() and until root is deleted.
    InterfaceActionSAPForm form;

    // Searches all levels below root, but not root itself. It gives null for an unknown name, so
    // callers check the result before they use it.
    QWidget *widget(const QString &name) { return root->findChild<QWidget *>(name); }
    // QAbstractButton covers push buttons, radio buttons and check boxes alike. The marker at the
    // end differs from an empty string, so a widget of another kind fails even in a row that
    // expects "", such as the one for pbColumns.
    QString textOf(QWidget *w)
    {
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            return b->text();
        if (auto *l = qobject_cast<QLabel *>(w))
            return l->text();
        if (auto *g = qobject_cast<QGroupBox *>(w))
            return g->title();
        return QStringLiteral("<no text>");
    }
    // Entries come in index order, so comparing the list pins the order as well as the wording.
    static QStringList items(QComboBox *c)
    {
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out.append(c->itemText(i));
        return out;
    }
    // Gives row, column, row span and column span, in that order. The widget must sit directly in
    // the given grid, because indexOf() does not look into nested layouts.
    static QList<int> position(QGridLayout *grid, QWidget *w)
    {
        int r, c, rs, cs;
        grid->getItemPosition(grid->indexOf(w), &r, &c, &rs, &cs);
        return {r, c, rs, cs};
    }

private slots:
    // root gets no object name before setupUi(), which is what lets rootWidget() see the name that
    // the form assigns.
    void initTestCase()
    {
        root = new QWidget;
        form.setupUi(root);
    }
    // Deleting root takes its child widgets with it, so the form needs no cleanup of its own.
    void cleanupTestCase() { delete root; }

    void rootWidget()
    {
        QCOMPARE(root->objectName(), QStringLiteral("Interface_ActionSAP"));
        QCOMPARE(root->windowTitle(), QStringLiteral("Interface_ActionSAP"));
        // root is never shown, so this is still the size set while building the form.
        QCOMPARE(root->size(), QSize(479, 441));
        QCOMPARE(root->minimumSize(), QSize(400, 0));
        // With no margins, the single item in the outer layout reaches the edges of the panel.
        QCOMPARE(form.verticalLayout->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(form.verticalLayout->count(), 1);

        // A widget that already has a name must keep it; only an unnamed one, like root, receives
        // the form's name. The second widget and form leave the shared pair untouched.
        QWidget named;
        named.setObjectName(QStringLiteral("mine"));
        InterfaceActionSAPForm other;
        other.setupUi(&named);
        QCOMPARE(named.objectName(), QStringLiteral("mine"));
    }

    // Pairs each object name with the exact class expected for it. The prefix of a name is no sure
    // guide to the class: sbSleepW is a line edit, while sbSleep is a spin box.
    void widgetTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        const char *rows[][2] = {
            {"tabWidget", "QTabWidget"},
            {"scrollArea", "QScrollArea"},
            {"scrollArea_2", "QScrollArea"},
            {"leTableName", "QLineEdit"},
            {"groupBox_2", "QGroupBox"},
            {"rbReadAll", "QRadioButton"},
            {"rbReadSome", "QRadioButton"},
            {"pbColumns", "QPushButton"},
            {"rbReadFromPin", "QRadioButton"},
            {"label_15", "QLabel"},
            {"cmbColumnNames", "QComboBox"},
            {"groupBox_3", "QGroupBox"},
            {"leRowSkip", "QLineEdit"},
            {"leRowCount", "QLineEdit"},
            {"cbEmptyToNull", "QCheckBox"},
            {"cbTypedValues", "QCheckBox"},
            {"labelDownload", "QLabel"},
            {"leHostName", "QLineEdit"},
            {"leClient", "QLineEdit"},
            {"leSystemNumber", "QLineEdit"},
            {"leUser", "QLineEdit"},
            {"lePassword", "QLineEdit"},
            {"cmbTrace", "QComboBox"},
            {"leLanguage", "QLineEdit"},
            {"leRouter", "QLineEdit"},
            {"cbLoadBalancing", "QCheckBox"},
            {"leSysID", "QLineEdit"},
            {"leGroup", "QLineEdit"},
            {"cmbAbap", "QComboBox"},
            {"leMaxExtract", "QLineEdit"},
            {"sbMaxChars", "QSpinBox"},
            {"pbCopy", "QPushButton"},
            {"sbSleepW", "QLineEdit"},
            {"sbNRetry", "QSpinBox"},
            {"sbSleep", "QSpinBox"},
            {"cbKeyRanges", "QCheckBox"},
            {"sbParallelReads", "QSpinBox"},
            {"cbConsistentRows", "QCheckBox"},
            {"sbMaxConnections", "QSpinBox"},
            {"groupBox_8", "QGroupBox"},
            {"leDeltaFields", "QLineEdit"},
            {"sbDeltaOverlap", "QSpinBox"},
            {"pteFilter", "QPlainTextEdit"},
            {"tab", "QWidget"},
            {"tab_2", "QWidget"},
            {"tab_3", "QWidget"},
            {"scrollAreaWidgetContents", "QWidget"},
            {"scrollAreaWidgetContents_2", "QWidget"},
        };
        // The object name doubles as the row's tag, so a failure names the widget and one row can
        // be run alone.
        for (auto &r : rows)
            QTest::newRow(r[0]) << QString::fromLatin1(r[0]) << QString::fromLatin1(r[1]);
    }
    void widgetTypes()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QWidget *w = widget(name);
        // Stops the case here when the widget is missing, since the next line uses the pointer.
        QVERIFY2(w, qPrintable(name));
        // className() gives the widget's actual class, so replacing a widget by a subclass with
        // its own meta-object fails here, even though findChild() would still accept it.
        QCOMPARE(QString::fromLatin1(w->metaObject()->className()), type);
    }

    // Line breaks inside a text are part of what is compared, so wrapping a label differently
    // fails its row. Strings split over two source lines are joined by the compiler and add no
    // break. Empty texts are expected for pbColumns and labelDownload, which the form leaves
    // blank.
    void texts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        const char *rows[][2] = {
            {"label", "SAP Table Name:"},
            {"groupBox_2", "Columns to Extract"},
            {"rbReadAll", "All the columns"},
            {"rbReadSome", "Some columns:"},
            {"pbColumns", ""},
            {"rbReadFromPin", "Read Columns given in input pin"},
            {"label_15", "Column's names in ouput:"},
            {"groupBox_3", "Rows to Extract"},
            {"label_8", "Extract from Row number:"},
            {"label_9", "Quantity of Rows to extract:\n(use 0 for no limits)"},
            {"cbEmptyToNull", "Convert all Empty cells to NULL cells"},
            {"cbTypedValues", "Convert SAP values (signs, dates, times)"},
            {"labelDownload", ""},
            {"groupBox", "SAP connection"},
            {"label_2", "Host Name:"},
            {"label_3", "Client:"},
            {"label_6", "System Number:"},
            {"label_4", "User:"},
            {"label_5", "Password:"},
            {"label_13", "Trace Level"},
            {"label_7", "Language:"},
            {"label_14", "SAPRouter String"},
            {"cbLoadBalancing", "Load Balancing"},
            {"label_17", "System ID:"},
            {"label_18", "Group:"},
            {"groupBox_4", "Extraction configuration"},
            {"label_10", "ABAP function to call to run the extraction:\n(do not change unless you "
                         "know what you are doing)"},
            {"label_11", "Extract data by block of X rows. X=?"},
            {"label_16", "The given ABAP function can extract maximum Z\ncharacters per row. Z=?"},
            {"pbCopy", "Copy a default \"ZRFC_READ_TABLE\" into the clipboard."},
            {"groupBox_6", "Throttling"},
            {"label_21", "After extracting one data block, wait for W seconds\nbefore extracting "
                         "the next block of X rows. W=?"},
            {"groupBox_5", "Management of SAP TIME OUT errors"},
            {"label_19", "Number of Time-out errors before aborting:"},
            {"label_20", "After a Time-out error, wait for S seconds before running\nagain the "
                         "extraction of the current block of X rows. S=?"},
            {"groupBox_7", "Reading by key ranges"},
            {"cbKeyRanges", "Read by key ranges (exact on every database)"},
            {"label_22", "Parallel reads:"},
            {"label_12", "Row Filter (where clause):"},
        };
        // The texts are read as UTF-8, so a row with characters beyond ASCII would compare
        // correctly too. The names are plain ASCII, for which Latin-1 is enough.
        for (auto &r : rows)
            QTest::newRow(r[0]) << QString::fromLatin1(r[0]) << QString::fromUtf8(r[1]);
    }
    // Checks the tooltip as well as the text, so each row in the table also states whether its
    // widget may have one.
    void texts()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QWidget *w = widget(name);
        QVERIFY2(w, qPrintable(name));
        QCOMPARE(textOf(w), text);
        // the original form has no tooltips; the options added to it explain themselves
        const bool added = name == "cbTypedValues" || name == "cbKeyRanges" || name == "label_22";
        // Works in both directions: the three names above must have a tooltip and every other row
        // must have none. A widget that gains a tooltip has to be added to the condition above.
        QCOMPARE(w->toolTip().isEmpty(), !added);
    }

    // Expects the form as setupUi() left it, so a case placed before this one must not change the
    // tab, the radio buttons or the combo boxes. It clicks radio buttons itself but ends on
    // rbReadAll, which is the state it found.
    void tabsAndStartState()
    {
        QCOMPARE(form.tabWidget->count(), 3);
        // Compares pointers, so swapping two pages fails even if their titles stay in place.
        QCOMPARE(form.tabWidget->widget(0), form.tab);
        QCOMPARE(form.tabWidget->widget(1), form.tab_2);
        QCOMPARE(form.tabWidget->widget(2), form.tab_3);
        QCOMPARE(form.tabWidget->tabText(0), QStringLiteral("Standard Parameters"));
        QCOMPARE(form.tabWidget->tabText(1), QStringLiteral("Advanced Parameters"));
        QCOMPARE(form.tabWidget->tabText(2), QStringLiteral("Filter"));
        QCOMPARE(form.tabWidget->currentIndex(), 0);
        QVERIFY(form.rbReadAll->isChecked());
        QVERIFY(!form.rbReadSome->isChecked());
        QVERIFY(!form.rbReadFromPin->isChecked());
        // Each of the three combo boxes starts on its first entry; comboBoxes() pins the full
        // lists.
        QCOMPARE(form.cmbColumnNames->currentText(), QStringLiteral("from the SAP technical name"));
        QCOMPARE(form.cmbTrace->currentText(), QStringLiteral("off"));
        QCOMPARE(form.cmbAbap->currentText(), QStringLiteral("/SAPDS/RFC_READ_TABLE"));
        // the three radio buttons exclude each other through their common parent
        QCOMPARE(form.rbReadSome->parentWidget(), form.groupBox_2);
        QCOMPARE(form.rbReadFromPin->parentWidget(), form.groupBox_2);
        // Nothing unticks rbReadAll directly: Qt does it, because radio buttons with the same
        // parent are exclusive by default. Moving one of them into another container would let two
        // be checked at once.
        form.rbReadFromPin->click();
        QVERIFY(!form.rbReadAll->isChecked());
        // Proves the exclusion the other way round and restores the start state for the cases that
        // follow.
        form.rbReadAll->click();
        QVERIFY(!form.rbReadFromPin->isChecked());
    }

    // For cmbColumnNames and cmbTrace the panel's slots receive an index, so reordering the
    // entries would change what a given number means: "verbose" is 2 only while "off" and "brief"
    // come before it. The slot for cmbAbap receives the text instead.
    void comboBoxes()
    {
        QCOMPARE(items(form.cmbColumnNames),
                 (QStringList{"from the SAP technical name", "from the Text description"}));
        QCOMPARE(items(form.cmbTrace), (QStringList{"off", "brief", "verbose", "full"}));
        QCOMPARE(items(form.cmbAbap),
                 (QStringList{"/SAPDS/RFC_READ_TABLE", "BBP_RFC_READ_TABLE", "RFC_READ_TABLE",
                              "Z_AW_RFC_READ_TABLE", "ZRFC_READ_TABLE"}));
        // Being editable, this box accepts a function name that is not in its list. The other two
        // confine the user to the listed entries.
        QVERIFY(form.cmbAbap->isEditable());
        QVERIFY(!form.cmbColumnNames->isEditable());
        QVERIFY(!form.cmbTrace->isEditable());
    }

    // Covers limits, alignment, size policies and nesting. It changes the values of several shared
    // spin boxes and does not put them back; the cases after it look only at positions, buddies
    // and focus order, so a new case that reads values belongs before this one or must set them
    // itself.
    void inputProperties()
    {
        QCOMPARE(form.lePassword->echoMode(), QLineEdit::Password);
        QCOMPARE(form.sbMaxChars->minimum(), 5);
        QCOMPARE(form.sbMaxChars->maximum(), 8192);
        QCOMPARE(form.sbMaxChars->singleStep(), 1);
        QCOMPARE(form.sbNRetry->minimum(), 0);
        QCOMPARE(form.sbNRetry->maximum(), 999);
        QCOMPARE(form.sbSleep->minimum(), 10);
        QCOMPARE(form.sbSleep->maximum(), 9999);
        QCOMPARE(form.sbSleep->singleStep(), 10);
        QCOMPARE(form.sbParallelReads->minimum(), 1);
        QCOMPARE(form.sbParallelReads->maximum(), 16);
        QCOMPARE(form.label_22->buddy(), form.sbParallelReads);
        QCOMPARE(form.sbMaxConnections->minimum(), 1);
        QCOMPARE(form.sbMaxConnections->maximum(), 200);
        // text() includes the prefix and suffix around the number, so setting 12 shows the whole
        // phrase as the user reads it.
        form.sbMaxConnections->setValue(12);
        QCOMPARE(form.sbMaxConnections->text(), QStringLiteral("At most 12 connections"));
        // Checks only that the widget is somewhere on the advanced page. It can move within that
        // page without failing here.
        QVERIFY(form.scrollAreaWidgetContents_2->isAncestorOf(form.cbConsistentRows));
        QVERIFY(form.scrollAreaWidgetContents_2->isAncestorOf(form.sbMaxConnections));
        QCOMPARE(form.cbConsistentRows->text(),
                 QStringLiteral("Check that wide rows come from one moment"));
        QVERIFY(!form.cbConsistentRows->toolTip().isEmpty());
        QVERIFY(!form.sbMaxConnections->toolTip().isEmpty());
        QCOMPARE(form.groupBox_8->title(), QStringLiteral("Changed rows only"));
        QVERIFY(form.groupBox_8->isAncestorOf(form.leDeltaFields));
        QVERIFY(form.groupBox_8->isAncestorOf(form.sbDeltaOverlap));
        QVERIFY(form.scrollAreaWidgetContents_2->isAncestorOf(form.groupBox_8));
        // label_23, label_24 and label_22 have their buddies checked in this case and not in the
        // table of buddies().
        QCOMPARE(form.label_23->buddy(), form.leDeltaFields);
        QCOMPARE(form.label_24->buddy(), form.sbDeltaOverlap);
        QCOMPARE(form.sbDeltaOverlap->minimum(), 0);
        // The unit is minutes, as the suffix below shows, so the upper limit is 365 days: 365 * 24
        // * 60 = 525600.
        QCOMPARE(form.sbDeltaOverlap->maximum(), 525600);
        form.sbDeltaOverlap->setValue(60);
        QCOMPARE(form.sbDeltaOverlap->text(), QStringLiteral("60 minutes"));
        QVERIFY(form.scrollAreaWidgetContents_2->isAncestorOf(form.cbKeyRanges));
        QVERIFY(form.scrollAreaWidgetContents_2->isAncestorOf(form.sbParallelReads));
        // A spin box pulls a value set from code into its range instead of rejecting it: 3 lies
        // below the minimum of 10 and becomes 10.
        form.sbSleep->setValue(3);
        QCOMPARE(form.sbSleep->value(), 10);
        // The same at the other end: 100000 is cut to the maximum of 8192.
        form.sbMaxChars->setValue(100000);
        QCOMPARE(form.sbMaxChars->value(), 8192);
        // In Qt AlignTrailing has the same value as AlignRight, so the comparison amounts to
        // right-aligned and vertically centred.
        QCOMPARE(form.leMaxExtract->alignment(),
                 Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
        QCOMPARE(form.sbSleepW->alignment(), Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
        QCOMPARE(form.sbSleepW->minimumWidth(), 10);
        QCOMPARE(form.sbSleepW->sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
        QCOMPARE(form.sbSleepW->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        // MinimumExpanding lets the button take up spare width but keeps it from shrinking below
        // its size hint.
        QCOMPARE(form.pbColumns->sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
        QCOMPARE(form.pbColumns->styleSheet(),
                 QStringLiteral("QPushButton  { background-color: #FFFFFF; }"));
        QVERIFY(!form.pbColumns->isFlat());
        QCOMPARE(form.label_15->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        // With a resizable content widget and the horizontal bar off, the content follows the
        // width of the area and only vertical scrolling remains. Both settings are needed: without
        // the first, content wider than the area would be cut off with no bar to reach it.
        for (QScrollArea *area : {form.scrollArea, form.scrollArea_2}) {
            QCOMPARE(area->frameShape(), QFrame::NoFrame);
            QCOMPARE(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            QVERIFY(area->widgetResizable());
        }
        QCOMPARE(form.scrollArea->widget(), form.scrollAreaWidgetContents);
        QCOMPARE(form.scrollArea_2->widget(), form.scrollAreaWidgetContents_2);
        // findChildren() also returns the editors that Qt creates inside spin boxes and editable
        // combo boxes. Those must be skipped, since a spin box gives its editor a validator and
        // would fail the check below. The form's own line edits are recognised by the prefix "le",
        // with sbSleepW named separately because it lacks it.
        for (QLineEdit *e : root->findChildren<QLineEdit *>()) {
            if (!e->objectName().startsWith("le") && e->objectName() != "sbSleepW")
                continue; // inside a spin box or a combo box
            // The form itself places no limit on what is typed into these fields, not even into
            // those that hold numbers.
            QVERIFY(!e->validator());
            QVERIFY(e->inputMask().isEmpty());
        }
    }

    // Each list reads row, column, row span, column span. For example, {1, 0, 1, 2} places
    // groupBox_2 in row 1 from column 0, one row high and two columns wide, so it stretches under
    // both the table name's label and its field. Row numbers are compared exactly, including gaps,
    // so inserting a row above a widget changes the result for it.
    void gridPositions()
    {
        QCOMPARE(position(form.gridLayout_5, form.label), (QList<int>{0, 0, 1, 1}));
        QCOMPARE(position(form.gridLayout_5, form.leTableName), (QList<int>{0, 1, 1, 1}));
        QCOMPARE(position(form.gridLayout_5, form.groupBox_2), (QList<int>{1, 0, 1, 2}));
        QCOMPARE(position(form.gridLayout_5, form.groupBox_3), (QList<int>{4, 0, 1, 2}));
        QCOMPARE(position(form.gridLayout_5, form.cbEmptyToNull), (QList<int>{5, 0, 1, 2}));
        QCOMPARE(position(form.gridLayout_5, form.cbTypedValues), (QList<int>{6, 0, 1, 2}));
        QCOMPARE(form.gridLayout_5->verticalSpacing(), 3);
        QCOMPARE(form.gridLayout_5->contentsMargins().top(), 5);
        QCOMPARE(form.gridLayout_5->contentsMargins().bottom(), 0);

        // These fields share column 1 and span a single cell, so the table needs only the row of
        // each. Row 11 is left out because the check box there sits in column 0 and is checked
        // separately.
        const QList<QPair<QWidget *, int>> connection = {
            {form.leHostName, 1}, {form.leClient, 2}, {form.leSystemNumber, 3}, {form.leUser, 6},
            {form.lePassword, 7}, {form.cmbTrace, 8}, {form.leLanguage, 9},     {form.leRouter, 10},
            {form.leSysID, 12},   {form.leGroup, 13}};
        for (const auto &[w, row] : connection)
            QCOMPARE(position(form.gridLayout, w), (QList<int>{row, 1, 1, 1}));
        QCOMPARE(position(form.gridLayout, form.cbLoadBalancing), (QList<int>{11, 0, 1, 1}));

        QCOMPARE(position(form.gridLayout_4, form.cmbAbap), (QList<int>{0, 1, 1, 2}));
        // This field ends one column earlier than cmbAbap above it and sbMaxChars below it, which
        // both cover columns 1 and 2.
        QCOMPARE(position(form.gridLayout_4, form.leMaxExtract), (QList<int>{1, 1, 1, 1}));
        QCOMPARE(position(form.gridLayout_4, form.sbMaxChars), (QList<int>{2, 1, 1, 2}));
        QCOMPARE(position(form.gridLayout_4, form.pbCopy), (QList<int>{3, 0, 1, 3}));
        // The label covers columns 0 and 1, which is why the spin box beside it is in column 2.
        QCOMPARE(position(form.gridLayout_2, form.label_19), (QList<int>{0, 0, 1, 2}));
        QCOMPARE(position(form.gridLayout_2, form.sbNRetry), (QList<int>{0, 2, 1, 1}));
        QCOMPARE(position(form.gridLayout_2, form.sbSleep), (QList<int>{1, 2, 1, 1}));
        QCOMPARE(position(form.gridLayout_3, form.leRowCount), (QList<int>{1, 1, 1, 1}));

        // In a box layout the index is the order from the top. An item inserted among these shifts
        // the ones after it, so the checks from there on need new numbers.
        QCOMPARE(form.verticalLayout_4->indexOf(form.labelDownload), 0);
        QCOMPARE(form.verticalLayout_4->indexOf(form.groupBox), 1);
        QCOMPARE(form.verticalLayout_4->indexOf(form.groupBox_4), 2);
        QCOMPARE(form.verticalLayout_4->indexOf(form.groupBox_6), 3);
        QCOMPARE(form.verticalLayout_4->indexOf(form.groupBox_5), 4);
        QCOMPARE(form.horizontalLayout_3->indexOf(form.sbSleepW), 1);
        QCOMPARE(form.verticalLayout_3->indexOf(form.pteFilter), 1);
    }

    // The buddy is the widget that a label's shortcut key would move the focus to. The label
    // numbers do not follow the order on the form: label_6 belongs to leSystemNumber and label_3
    // to leClient, so each pair is spelled out.
    void buddies()
    {
        const char *pairs[][2] = {
            {"label", "leTableName"},  {"label_8", "leRowSkip"},      {"label_9", "leRowCount"},
            {"label_13", "cmbTrace"},  {"label_6", "leSystemNumber"}, {"label_3", "leClient"},
            {"label_2", "leHostName"}, {"label_14", "leRouter"},      {"label_7", "leLanguage"},
            {"label_5", "lePassword"}, {"label_18", "leGroup"},       {"label_4", "leUser"},
            {"label_17", "leSysID"},   {"label_10", "cmbAbap"},       {"label_11", "leMaxExtract"},
            {"label_16", "sbMaxChars"}};
        for (auto &p : pairs) {
            // Asking for a QLabel means that a widget of another class with this name gives null,
            // and the check below then stops the case.
            auto *l = root->findChild<QLabel *>(QLatin1String(p[0]));
            QVERIFY(l);
            QCOMPARE(l->buddy(), widget(QLatin1String(p[1])));
        }
        // These labels must have no buddy, so giving one of them a buddy means moving it to the
        // table above.
        for (const char *none : {"label_12", "label_15", "label_19", "label_20", "label_21"})
            QVERIFY(!root->findChild<QLabel *>(QLatin1String(none))->buddy());
    }

    // Only the order of the listed widgets relative to each other is checked. The chain also holds
    // labels, containers and inner editors, and the walk passes over them. A new input such as
    // cbKeyRanges may therefore sit anywhere in the chain unless its name is added here.
    void focusChain()
    {
        const QStringList chain = {
            "leTableName",    "rbReadAll",    "rbReadSome",     "pbColumns",       "rbReadFromPin",
            "cmbColumnNames", "leRowSkip",    "leRowCount",     "cbEmptyToNull",   "cbTypedValues",
            "leHostName",     "leClient",     "leSystemNumber", "leUser",          "lePassword",
            "cmbTrace",       "leLanguage",   "leRouter",       "cbLoadBalancing", "leSysID",
            "leGroup",        "cmbAbap",      "leMaxExtract",   "sbMaxChars",      "pbCopy",
            "pteFilter",      "scrollArea_2", "scrollArea",     "tabWidget"};
        QStringList seen;
        QWidget *w = form.leTableName;
        // The focus chain is a ring and has no end to stop at. The walk finishes once all listed
        // names are found; the limit of 1000 steps ends it when one of them never turns up, and
        // the comparison then fails on the shorter list.
        for (int steps = 0; steps < 1000 && seen.size() < chain.size(); ++steps) {
            // Each name is recorded at its first meeting only, so going round the ring again
            // cannot add it twice. If leClient came before leHostName, the two would be swapped in
            // the result.
            if (chain.contains(w->objectName()) && !seen.contains(w->objectName()))
                seen.append(w->objectName());
            // Moves on after the check, so the starting widget leTableName is recorded as well.
            w = w->nextInFocusChain();
        }
        QCOMPARE(seen, chain);
    }

    // Uses the static meta-object, so no panel is constructed.
    void panelMetaObject()
    {
        const QMetaObject &mo = Interface_ActionSAP::staticMetaObject;
        QCOMPARE(mo.className(), "Interface_ActionSAP");
        QCOMPARE(mo.superClass(), &QWidget::staticMetaObject);
        // methodCount() includes the inherited methods, and subtracting the offset leaves those
        // declared by the panel class. The result matches the length of the list below, so every
        // one of them is checked and a new slot needs both an entry there and a higher number
        // here.
        QCOMPARE(mo.methodCount() - mo.methodOffset(), 36);
        QCOMPARE(mo.propertyCount() - mo.propertyOffset(), 0);
        // The names have the form on_object_signal, the pattern that
        // QMetaObject::connectSlotsByName() matches against child object names, so a widget and
        // its slot have to be renamed together. Signatures are in Qt's normalised form, where a
        // const QString & parameter is written as QString. The order is that of the declarations
        // in the class: a slot inserted in the middle shifts all the later ones.
        const QStringList slotsInOrder = {"on_cbLoadBalancing_clicked(bool)",
                                          "on_leTableName_textChanged(QString)",
                                          "on_leRouter_textChanged(QString)",
                                          "on_rbReadAll_clicked()",
                                          "on_rbReadSome_clicked()",
                                          "on_rbReadFromPin_clicked()",
                                          "on_pbColumns_clicked()",
                                          "on_cmbColumnNames_currentIndexChanged(int)",
                                          "on_cbEmptyToNull_clicked(bool)",
                                          "on_leRowSkip_textChanged(QString)",
                                          "on_leRowCount_textChanged(QString)",
                                          "on_leSysID_textChanged(QString)",
                                          "on_leGroup_textChanged(QString)",
                                          "on_leHostName_textChanged(QString)",
                                          "on_leClient_textChanged(QString)",
                                          "on_leSystemNumber_textChanged(QString)",
                                          "on_leUser_textChanged(QString)",
                                          "on_lePassword_textChanged(QString)",
                                          "on_leLanguage_textChanged(QString)",
                                          "on_cmbTrace_currentIndexChanged(int)",
                                          "on_cmbAbap_editTextChanged(QString)",
                                          "on_leMaxExtract_textChanged(QString)",
                                          "on_sbMaxChars_valueChanged(int)",
                                          "on_sbNRetry_valueChanged(int)",
                                          "on_sbSleep_valueChanged(int)",
                                          "on_pbCopy_clicked()",
                                          "on_sbSleepW_textChanged(QString)",
                                          "on_pteFilter_editingFinished()",
                                          "on_labelDownload_linkActivated(QString)",
                                          "on_cbKeyRanges_clicked(bool)",
                                          "on_sbParallelReads_valueChanged(int)",

                                          "on_cbTypedValues_clicked(bool)",
                                          "on_cbConsistentRows_clicked(bool)",
                                          "on_sbMaxConnections_valueChanged(int)",
                                          "on_leDeltaFields_textChanged(QString)",
                                          "on_sbDeltaOverlap_valueChanged(int)"};
        for (int i = 0; i < slotsInOrder.size(); ++i) {
            // Index i counts from the panel's first own method, so the offset skips what comes
            // from QWidget and QObject.
            const QMetaMethod m = mo.method(mo.methodOffset() + i);
            // All listed methods must be slots, which together with the count above means that the
            // class declares no signals of its own.
            QCOMPARE(m.methodType(), QMetaMethod::Slot);
            QCOMPARE(QString::fromLatin1(m.methodSignature()), slotsInOrder[i]);
        }
    }
};

// The test class is declared in a .cpp file, so its moc output is included below, after the class.
// Without it the meta-object would be undefined at link time.
QTEST_MAIN(TestPanelForm)
#include "tst_panelform.moc"
