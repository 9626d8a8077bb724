// The panel as a user drives it: what each edit writes into the action and what the host hears.
#include "messageboxwatcher.h"
#include "panelfixture.h"
#include "sap/saprfclibrary.h"
#include "ui/panel/numberfieldmark.h"

#include <hosthelpers.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QtTest>

namespace {

// Tells through which of the two host calls a setting reports a change, and so which counter of
// the fixture has to move while the other stays at 0.
enum Notice
{
    PropertiesChanged,
    DocumentModified
};

// One line edit and the action's text field it writes to, held as a pointer to member so that a
// single test body can serve the whole table.
struct TextSetting
{
    const char *widget;
    QString SAPReader::*setting;
    Notice notice;
    // The field is disabled unless load balancing is on, so the test has to switch that on before
    // it can type.
    bool needsLoadBalancing;
};

// The order matters, because typedTextIsStored works with row numbers: rows 0 and 1 are the two
// whose text is trimmed, and the choice of tab depends on the row being below 4. A new entry
// belongs after these.
const TextSetting textSettings[] = {
    {"leTableName", &SAPReader::tableName, PropertiesChanged, false},
    {"leRouter", &SAPReader::router, PropertiesChanged, false},
    {"leRowSkip", &SAPReader::rowSkips, PropertiesChanged, false},
    {"leRowCount", &SAPReader::rowCount, PropertiesChanged, false},
    {"leSysID", &SAPReader::sysid, PropertiesChanged, true},
    {"leGroup", &SAPReader::group, PropertiesChanged, true},
    {"leHostName", &SAPReader::hostName, PropertiesChanged, false},
    {"leClient", &SAPReader::client, PropertiesChanged, false},
    {"leSystemNumber", &SAPReader::sysnr, PropertiesChanged, false},
    {"leUser", &SAPReader::login, PropertiesChanged, false},
    {"lePassword", &SAPReader::password, PropertiesChanged, false},
    {"leLanguage", &SAPReader::language, PropertiesChanged, false},
    {"leMaxExtract", &SAPReader::maxExtractSize, DocumentModified, false},
    {"sbSleepW", &SAPReader::sleepTime2, DocumentModified, false},
    {"leDeltaFields", &SAPReader::deltaFields, DocumentModified, false},
};

// Selecting the text first makes the first key replace the old content in a single change, so a
// text of three characters gives exactly three changes. An empty text types nothing and leaves the
// old content in place.
void retype(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Where a user clicks a check box or a radio button: on its indicator.
void clickIndicator(QWidget *button)
{
    // 8 pixels from the left edge at half the height. The middle of a wide widget may lie beyond
    // its label, where a click does not count.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

} // namespace

// Each test builds its own fixture, so the counters start at 0 and the expected numbers are totals
// since the panel opened. Where several steps follow each other in one test, the totals add up,
// and a new step in between shifts the numbers after it.
class TestPanelBehaviour : public QObject
{
    Q_OBJECT

private slots:
    // Fills the action with values that a panel could be tempted to tidy up, such as numbers
    // outside a spin box's range, blanks around a text or "00" as a count. Opening must show them
    // without storing anything back or telling the host.
    void openingWritesNothing()
    {
        PanelFixture f;
        SAPReader &a = f.action;
        a.tableName = "KNA1";
        a.readModeColumns = 2;
        a.columns = QStringList{"KUNNR", "NAME1"};
        a.outputColumnName = 0;
        a.rowSkips = "10";
        a.rowCount = "00";
        a.emptyToNull = true;
        a.typedValues = true;
        a.loadBalancing = true;
        a.hostName = " sap.example ";
        a.trace = 3;
        a.router = "/H/router/S/3299";
        a.sysid = "PRD";
        a.group = "PUBLIC";
        a.abapFunction = "ZRFC_READ_TABLE";
        // This value and the next two lie outside the ranges of their spin boxes, so the widgets
        // must clamp them while the action keeps them.
        a.maxCharOneRow = 100000;
        a.nRetry = 5000;
        a.sleepTime = 0;
        a.sleepTime2 = "x";
        a.filter = "  MANDT = '800' ";
        a.password = "secret";
        f.open();
        // Both counters at 0 show that filling the widgets, which changes their values, is not
        // taken for an edit by the user.
        QCOMPARE(f.changed(), 0);
        QCOMPARE(f.modified(), 0);
        QCOMPARE(a.maxCharOneRow, 100000);
        QCOMPARE(a.nRetry, 5000);
        QCOMPARE(a.sleepTime, 0);
        QCOMPARE(a.filter, QStringLiteral("  MANDT = '800' "));
        QCOMPARE(a.hostName, QStringLiteral(" sap.example "));
        QCOMPARE(a.abapFunction, QStringLiteral("ZRFC_READ_TABLE"));
        QCOMPARE(a.columns, (QStringList{"KUNNR", "NAME1"}));
        QCOMPARE(a.readModeColumns, 2);
        QCOMPARE(a.trace, 3);

        QCOMPARE(f.find<QLineEdit>("leTableName")->text(), QStringLiteral("KNA1"));
        QVERIFY(f.find<QRadioButton>("rbReadFromPin")->isChecked());
        // The expected text comes from the same helper with the same limit of 50, so the test does
        // not depend on how the list is shortened.
        QCOMPARE(f.find<QPushButton>("pbColumns")->text(), stringFromStringList(a.columns, 50));
        QCOMPARE(f.find<QComboBox>("cmbColumnNames")->currentIndex(), 0);
        QCOMPARE(f.find<QLineEdit>("leRowCount")->text(), QStringLiteral("00"));
        QVERIFY(f.find<QCheckBox>("cbEmptyToNull")->isChecked());
        QVERIFY(f.find<QCheckBox>("cbTypedValues")->isChecked());
        QVERIFY(f.find<QCheckBox>("cbLoadBalancing")->isChecked());
        // Load balancing was stored as on, so the form must open with the system number disabled
        // and the system ID enabled, without a click on the box.
        QVERIFY(!f.find<QLineEdit>("leSystemNumber")->isEnabled());
        QVERIFY(f.find<QLineEdit>("leSysID")->isEnabled());
        QCOMPARE(f.find<QComboBox>("cmbTrace")->currentText(), QStringLiteral("full"));
        QCOMPARE(f.find<QComboBox>("cmbAbap")->currentText(), QStringLiteral("ZRFC_READ_TABLE"));
        // The spin boxes show the nearest limit: 100000 becomes 8192, 5000 becomes 999 and 0
        // becomes 10. The action still holds the original numbers, as checked above.
        QCOMPARE(f.find<QSpinBox>("sbMaxChars")->value(), 8192);
        QCOMPARE(f.find<QSpinBox>("sbNRetry")->value(), 999);
        QCOMPARE(f.find<QSpinBox>("sbSleep")->value(), 10);
        // In spite of its prefix this widget is a line edit, which is why it can show a text that
        // is not a number.
        QCOMPARE(f.find<QLineEdit>("sbSleepW")->text(), QStringLiteral("x"));
        QCOMPARE(f.find<QPlainTextEdit>("pteFilter")->toPlainText(),
                 QStringLiteral("  MANDT = '800' "));
        QCOMPARE(f.find<QLineEdit>("lePassword")->text(), QStringLiteral("secret"));
        QCOMPARE(f.find<QTabWidget>("tabWidget")->currentIndex(), 0);
    }

    // Combines four fields with eight texts into 32 rows. The last column says whether the field
    // must be marked as wrong.
    void numberFieldsShowWrongText_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("marked");
        for (const char *field : {"leRowSkip", "leRowCount", "leMaxExtract", "sbSleepW"}) {
            const QByteArray f(field);
            QTest::newRow(f + " number") << field << "250" << false;
            QTest::newRow(f + " decimal") << field << "0.5" << false;
            QTest::newRow(f + " spaces around") << field << " 12 " << false;
            // A text with a complete ${...} is accepted, because what it stands for is not known
            // while typing. The next row mixes digits and a variable, which may still add up to a
            // number.
            QTest::newRow(f + " variable") << field << "${ROWS}" << false;
            QTest::newRow(f + " variable inside") << field << "1${ZEROS}" << false;
            QTest::newRow(f + " letters") << field << "12a" << true;
            QTest::newRow(f + " empty") << field << "" << true;
            // Without the closing brace this is no variable, just letters that are not a number.
            QTest::newRow(f + " unclosed variable") << field << "${ROWS" << true;
        }
    }

    // Goes through the life of a mark: absent for the defaults, set or not by the typed text, and
    // gone again after a correction. The last part checks a wrong value that was there before the
    // panel opened.
    void numberFieldsShowWrongText()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, marked);
        PanelFixture f;
        f.open();
        auto *edit = f.find<QLineEdit>(field.toLatin1().constData());
        // the stored defaults are numbers: nothing marked
        QVERIFY(!NumberFieldMark::isMarked(edit));
        QVERIFY(edit->toolTip().isEmpty());
        QVERIFY(edit->styleSheet().isEmpty());

        edit->setFocus();
        edit->selectAll();
        // Deletes the old text with a key of its own instead of using retype(), which would leave
        // the field unchanged in the rows with an empty text.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        // typing is never refused, and what was typed is stored
        QCOMPARE(edit->text(), text);
        // The mark, the tooltip and the red or other border style go together, so the three are
        // compared with the same flag.
        QCOMPARE(NumberFieldMark::isMarked(edit), marked);
        QCOMPARE(edit->toolTip().isEmpty(), !marked);
        QCOMPARE(edit->styleSheet().contains("border"), marked);
        // the host reads why it must not run the panel's values as shown
        const QString problem = f.panel->property("inputProblem").toString();
        QCOMPARE(problem.isEmpty(), !marked);
        if (marked) {
            // The message quotes the text as typed: for 12a it has to contain "12a", which is not
            // a number, and for the empty field a pair of quotes with nothing between them.
            QVERIFY2(problem.contains("\"" + text + "\", which is not a number"),
                     qPrintable(problem));
            // The second property holds the object name of the field, so that the host can tell
            // which widget the problem belongs to.
            QCOMPARE(f.panel->property("inputProblemWidget").toString(), field);
        }
        retype(edit, "7");
        QVERIFY(!NumberFieldMark::isMarked(edit));
        QVERIFY(edit->toolTip().isEmpty());
        // One valid digit is enough to take the problem back, so the host is no longer kept from
        // running.
        QVERIFY(f.panel->property("inputProblem").toString().isEmpty());

        // a wrong stored value is marked as the panel opens
        PanelFixture g;
        // The second fixture has made its own host the backend, so from here on calls are counted
        // in g and not in f.
        g.action.rowCount = "ten";
        g.open();
        QVERIFY(NumberFieldMark::isMarked(g.find<QLineEdit>("leRowCount")));
        // Marking the stored value must not count as an edit, so the sum of both counters stays 0.
        QCOMPARE(g.changed() + g.modified(), 0);
    }

    // Pairs a widget with a phrase its tooltip has to contain. The rest of the wording stays free
    // to change.
    void addedOptionsExplainThemselves_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("words");
        QTest::newRow("key ranges") << "cbKeyRanges"
                                    << "ranges of its key";
        QTest::newRow("parallel reads") << "sbParallelReads"
                                        << "at the same time";
        // The label beside the spin box needs the explanation too, since the pointer may rest on
        // either.
        QTest::newRow("parallel reads' label") << "label_22"
                                               << "at the same time";
        QTest::newRow("typed values") << "cbTypedValues"
                                      << "YYYY-MM-DD";
        QTest::newRow("consistent rows") << "cbConsistentRows"
                                         << "changed meanwhile";
        QTest::newRow("connections") << "sbMaxConnections"
                                     << "logon limit";
        QTest::newRow("watermark") << "leDeltaFields"
                                   << "rows changed since the last run";
        QTest::newRow("overlap") << "sbDeltaOverlap"
                                 << "committed late";
    }

    void addedOptionsExplainThemselves()
    {
        QFETCH(QString, widget);
        QFETCH(QString, words);
        PanelFixture f;
        f.open();
        // rich text, which the toolkit wraps
        const QString rich = f.find<QWidget>(widget.toLatin1().constData())->toolTip();
        QVERIFY(Qt::mightBeRichText(rich));
        // Compared as plain text, because tags or line breaks in the markup could split the phrase
        // that is looked for.
        const QString tip = QTextDocumentFragment::fromHtml(rich).toPlainText();
        QVERIFY2(tip.contains(words), qPrintable(tip));
        // what it does and when to use it: one or two sentences
        const qsizetype sentences = tip.count(QStringLiteral(". ")) + 1;
        QVERIFY2(tip.endsWith(u'.') && sentences <= 2, qPrintable(tip));
    }

    // No radio button belongs to mode 7, so the form keeps the button that is checked by default.
    // The stored 7 must survive the opening, since the user has not chosen anything yet.
    void unknownModeKeepsTheFormsChoice()
    {
        PanelFixture f;
        f.action.readModeColumns = 7;
        f.open();
        QVERIFY(f.find<QRadioButton>("rbReadAll")->isChecked());
        QCOMPARE(f.action.readModeColumns, 7);
    }

    // Passes only the index into the table, and names the row after the widget so that a failure
    // shows which field it was.
    void typedTextIsStored_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(textSettings)); ++i)
            QTest::newRow(textSettings[i].widget) << i;
    }
    // Types into one field per row and checks three things: the stored text, the number of reports
    // through the right host call, and silence when the value does not change.
    void typedTextIsStored()
    {
        QFETCH(int, row);
        const TextSetting &t = textSettings[row];
        PanelFixture f;
        // Set before open(), so that the two fields that need load balancing are already enabled
        // when the panel appears.
        f.action.loadBalancing = t.needsLoadBalancing;
        f.open();
        f.find<QTabWidget>("tabWidget")
            ->setCurrentIndex(t.notice == PropertiesChanged && row < 4 ? 0 : 1);
        auto *edit = f.find<QLineEdit>(t.widget);
        QVERIFY(edit->isEnabled());

        retype(edit, QStringLiteral("abc"));
        QCOMPARE(f.action.*t.setting, QStringLiteral("abc"));
        // one report per keystroke, each through the host call of this setting
        QCOMPARE(t.notice == PropertiesChanged ? f.changed() : f.modified(), 3);
        QCOMPARE(t.notice == PropertiesChanged ? f.modified() : f.changed(), 0);

        // the same value again reports nothing
        const QByteArray slot = QByteArray("on_") + t.widget + "_textChanged";
        // The slot is called by its name because setting the same text in the widget would not
        // emit a signal. This way the slot's own comparison with the stored value is tested.
        QVERIFY(QMetaObject::invokeMethod(f.panel.get(), slot.constData(),
                                          Q_ARG(QString, QStringLiteral("abc"))));
        QCOMPARE(f.changed() + f.modified(), 3);

        // other texts are stored exactly as typed, spaces included
        if (row >= 2) {
            retype(edit, QStringLiteral(" 1 x "));
            QCOMPARE(f.action.*t.setting, QStringLiteral(" 1 x "));
        }
    }

    void tableNameAndRouterAreTrimmed_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::newRow("table name") << "leTableName";
        QTest::newRow("router") << "leRouter";
    }
    // The widget keeps what the user typed while the action gets the trimmed text. Changes are
    // judged by the trimmed text, so blanks at the ends cause no report.
    void tableNameAndRouterAreTrimmed()
    {
        QFETCH(QString, widget);
        PanelFixture f;
        f.open();
        f.find<QTabWidget>("tabWidget")->setCurrentIndex(widget == "leRouter" ? 1 : 0);
        auto *edit = f.find<QLineEdit>(widget.toLatin1().constData());
        QString SAPReader::*setting =
            widget == "leRouter" ? &SAPReader::router : &SAPReader::tableName;

        // After the seven keys the trimmed text is empty, empty, M, MA, MAR, MARA and MARA. It
        // changes four times, hence the four reports expected below.
        retype(edit, QStringLiteral("  MARA "));
        QCOMPARE(edit->text(), QStringLiteral("  MARA "));
        QCOMPARE(f.action.*setting, QStringLiteral("MARA"));
        // the blanks typed before and after the name changed nothing
        QCOMPARE(f.changed(), 4);
        // One blank is added and two are deleted, which leaves "  MARA" in the field. The trimmed
        // name is the same after each of these keys.
        QTest::keyClick(edit, Qt::Key_Space);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(f.action.*setting, QStringLiteral("MARA"));
        QCOMPARE(f.changed(), 4);
    }

    // Covers one combo box for each host call: the column names report through changed(), the
    // trace level through modified().
    void comboBoxesStoreTheirIndex()
    {
        PanelFixture f;
        f.open();
        auto *names = f.find<QComboBox>("cmbColumnNames");
        names->setCurrentIndex(0);
        QCOMPARE(f.action.outputColumnName, 0);
        QCOMPARE(f.changed(), 1);
        QCOMPARE(f.modified(), 0);

        f.find<QTabWidget>("tabWidget")->setCurrentIndex(1);
        auto *trace = f.find<QComboBox>("cmbTrace");
        trace->setFocus();
        // Two steps down from the first entry lead to index 2 and give two reports, one for each
        // step.
        QTest::keyClick(trace, Qt::Key_Down);
        QTest::keyClick(trace, Qt::Key_Down);
        QCOMPARE(trace->currentText(), QStringLiteral("verbose"));
        QCOMPARE(f.action.trace, 2);
        QCOMPARE(f.modified(), 2);
        QCOMPARE(f.changed(), 1);
        // Both slots are called with the index already stored. A combo box would not emit for an
        // unchanged index, so this is how the comparison inside the slots is reached.
        QVERIFY(QMetaObject::invokeMethod(f.panel.get(), "on_cmbTrace_currentIndexChanged",
                                          Q_ARG(int, 2)));
        QVERIFY(QMetaObject::invokeMethod(f.panel.get(), "on_cmbColumnNames_currentIndexChanged",
                                          Q_ARG(int, 0)));
        QCOMPARE(f.modified(), 2);
        QCOMPARE(f.changed(), 1);
    }

    // One press of the Up key in each box must arrive in the action as a single report, and the
    // slot called again with the same value must stay silent.
    void spinBoxes()
    {
        PanelFixture f;
        f.open();
        f.find<QTabWidget>("tabWidget")->setCurrentIndex(1);
        struct
        {
            const char *name;
            qint32 SAPReader::*setting;
            int expected;
        } rows[] = {{"sbMaxChars", &SAPReader::maxCharOneRow, 513},
                    {"sbNRetry", &SAPReader::nRetry, 6},
                    {"sbSleep", &SAPReader::sleepTime, 20}};
        // Counts across the loop, since the three boxes share one fixture: the total has to be 1,
        // 2 and 3.
        int reports = 0;
        for (const auto &r : rows) {
            auto *box = f.find<QSpinBox>(r.name);
            box->setFocus();
            QTest::keyClick(box, Qt::Key_Up);
            QCOMPARE(f.action.*r.setting, r.expected);
            QCOMPARE(f.modified(), ++reports);
            const QByteArray slot = QByteArray("on_") + r.name + "_valueChanged";
            QVERIFY(
                QMetaObject::invokeMethod(f.panel.get(), slot.constData(), Q_ARG(int, r.expected)));
            QCOMPARE(f.modified(), reports);
        }
        QCOMPARE(f.changed(), 0);
    }

    // Follows the check box and the spin box that depends on it. Disabling the spin box must not
    // lose its number, which is shown and stored whether or not key ranges are on.
    void keyRangeSettingsAreLive()
    {
        PanelFixture f;
        f.action.parallelReads = 3;
        f.open();
        QCOMPARE(f.modified(), 0);
        auto *keys = f.find<QCheckBox>("cbKeyRanges");
        auto *parallel = f.find<QSpinBox>("sbParallelReads");
        QVERIFY(!keys->isChecked());
        QCOMPARE(parallel->value(), 3);
        // parallel reads are reads of key ranges: off with them
        QVERIFY(!parallel->isEnabled());
        QVERIFY(!f.find<QLabel>("label_22")->isEnabled());

        f.find<QTabWidget>("tabWidget")->setCurrentIndex(1);
        clickIndicator(keys);
        QVERIFY(f.action.keyRanges);
        QCOMPARE(f.modified(), 1);
        QVERIFY(parallel->isEnabled());
        QVERIFY(f.find<QLabel>("label_22")->isEnabled());
        parallel->setFocus();
        QTest::keyClick(parallel, Qt::Key_Up);
        QCOMPARE(f.action.parallelReads, 4);
        QCOMPARE(f.modified(), 2);
        // 99 is clamped to 16 by the spin box before the action sees it, and that counts as one
        // change.
        parallel->setValue(99);
        QCOMPARE(f.action.parallelReads, 16);
        clickIndicator(keys);
        QVERIFY(!f.action.keyRanges);
        QVERIFY(!parallel->isEnabled());
        // The four reports are the first click, the Up key, the jump to 16 and the second click.
        QCOMPARE(f.modified(), 4);
        QCOMPARE(f.changed(), 0);

        // What the form shows wins over what the action holds.
        f.action.keyRanges = true;
        f.action.parallelReads = 1;
        // The action was changed behind the form's back. The form still shows an unchecked box and
        // 16, so both settings are written back with one report each, which takes the total from 4
        // to 6. The second call finds no difference and adds none.
        f.panel->updatePropertiesFromDisplay();
        QVERIFY(!f.action.keyRanges);
        QCOMPARE(f.action.parallelReads, 16);
        QCOMPARE(f.modified(), 6);
        f.panel->updatePropertiesFromDisplay();
        QCOMPARE(f.modified(), 6);
    }

    // Checks that both settings are shown on opening, that the number of the overlap is held
    // within its range, and that the form can overwrite what the action holds.
    void changedRowsSettingsAreLive()
    {
        PanelFixture f;
        f.action.deltaFields = QStringLiteral("CPUDT CPUTM");
        f.action.deltaOverlap = 90;
        f.open();
        QCOMPARE(f.modified(), 0);
        auto *fields = f.find<QLineEdit>("leDeltaFields");
        auto *overlap = f.find<QSpinBox>("sbDeltaOverlap");
        QCOMPARE(fields->text(), QStringLiteral("CPUDT CPUTM"));
        QCOMPARE(overlap->value(), 90);

        f.find<QTabWidget>("tabWidget")->setCurrentIndex(1);
        // 600000 is above the upper limit, so the box stops at 525600 and the action gets that
        // number in a single report.
        overlap->setValue(600000);
        QCOMPARE(f.action.deltaOverlap, 525600);
        QCOMPARE(f.modified(), 1);
        overlap->setValue(0);
        QCOMPARE(f.action.deltaOverlap, 0);
        QCOMPARE(f.modified(), 2);
        QCOMPARE(f.changed(), 0);

        // a stored value outside the range is written back as the spin box shows it
        f.action.deltaOverlap = -5;
        // The 0 comes from the value set in the box just above. The form is not filled again from
        // the action, so the -5 never reaches the spin box.
        f.panel->updatePropertiesFromDisplay();
        QCOMPARE(f.action.deltaOverlap, 0);
    }

    // The check box is on by default, so the first click switches it off. The budget of
    // connections is held between 1 and 200.
    void snapshotAndBudgetSettingsAreLive()
    {
        PanelFixture f;
        f.action.maxConnections = 30;
        f.open();
        QCOMPARE(f.modified(), 0);
        auto *consistent = f.find<QCheckBox>("cbConsistentRows");
        auto *budget = f.find<QSpinBox>("sbMaxConnections");
        QVERIFY(consistent->isChecked());
        QCOMPARE(budget->value(), 30);

        f.find<QTabWidget>("tabWidget")->setCurrentIndex(1);
        clickIndicator(consistent);
        QVERIFY(!f.action.consistentRows);
        QCOMPARE(f.modified(), 1);
        // Both limits are tried: 500 is stored as 200, and 0 is stored as 1.
        budget->setValue(500);
        QCOMPARE(f.action.maxConnections, 200);
        QCOMPARE(f.modified(), 2);
        budget->setValue(0);
        QCOMPARE(f.action.maxConnections, 1);
        QCOMPARE(f.changed(), 0);

        f.action.consistentRows = true;
        f.action.maxConnections = 50;
        // The form still shows the box unchecked and a budget of 1, and these replace the true and
        // the 50 set directly in the action.
        f.panel->updatePropertiesFromDisplay();
        QVERIFY(!f.action.consistentRows);
        QCOMPARE(f.action.maxConnections, 1);
    }

    // These widgets report each click made here, without comparing the new value with the stored
    // one. This differs from the text fields, combo boxes and spin boxes, which stay silent when
    // nothing changes.
    void unguardedClicksAlwaysReport()
    {
        PanelFixture f;
        f.open();
        auto *all = f.find<QRadioButton>("rbReadAll");
        QVERIFY(all->isChecked());
        // The button is already checked, so the mode stays 0 and its checked state does not
        // change. The click is reported all the same.
        clickIndicator(all);
        QCOMPARE(f.action.readModeColumns, 0);
        QCOMPARE(f.changed(), 1);
        clickIndicator(f.find<QRadioButton>("rbReadSome"));
        QCOMPARE(f.action.readModeColumns, 1);
        clickIndicator(f.find<QRadioButton>("rbReadFromPin"));
        QCOMPARE(f.action.readModeColumns, 2);
        QCOMPARE(f.changed(), 3);

        auto *empty = f.find<QCheckBox>("cbEmptyToNull");
        clickIndicator(empty);
        QVERIFY(f.action.emptyToNull);
        clickIndicator(empty);
        QVERIFY(!f.action.emptyToNull);
        // Three radio button clicks and two check box clicks make 5. The second check box below
        // brings the total to 7.
        QCOMPARE(f.changed(), 5);

        auto *typed = f.find<QCheckBox>("cbTypedValues");
        clickIndicator(typed);
        QVERIFY(f.action.typedValues);
        clickIndicator(typed);
        QVERIFY(!f.action.typedValues);
        QCOMPARE(f.changed(), 7);
        QCOMPARE(f.modified(), 0);
    }

    // Load balancing uses the system ID and the group in place of the system number, so the two
    // sets of fields must be enabled in turn. Switching back and forth must not clear what was
    // entered.
    void loadBalancingSwitchesTheConnectionFields()
    {
        PanelFixture f;
        f.action.sysnr = "00";
        f.action.sysid = "PRD";
        f.action.group = "SPACE";
        f.open();
        f.find<QTabWidget>("tabWidget")->setCurrentIndex(1);
        auto *box = f.find<QCheckBox>("cbLoadBalancing");
        auto *sysnr = f.find<QLineEdit>("leSystemNumber");
        auto *sysid = f.find<QLineEdit>("leSysID");
        auto *group = f.find<QLineEdit>("leGroup");
        QVERIFY(sysnr->isEnabled());
        QVERIFY(!sysid->isEnabled());
        QVERIFY(!group->isEnabled());

        clickIndicator(box);
        QVERIFY(f.action.loadBalancing);
        QVERIFY(!sysnr->isEnabled());
        QVERIFY(sysid->isEnabled());
        QVERIFY(group->isEnabled());
        // The host name is not part of the switch and stays enabled with load balancing on.
        QVERIFY(f.find<QLineEdit>("leHostName")->isEnabled());
        QCOMPARE(f.modified(), 1);

        clickIndicator(box);
        QVERIFY(!f.action.loadBalancing);
        QVERIFY(sysnr->isEnabled());
        QVERIFY(!sysid->isEnabled());
        QVERIFY(!group->isEnabled());
        QCOMPARE(f.modified(), 2);
        QCOMPARE(f.changed(), 0);
        // texts and settings of the three fields stay as they were
        QCOMPARE(sysnr->text(), QStringLiteral("00"));
        QCOMPARE(sysid->text(), QStringLiteral("PRD"));
        QCOMPARE(group->text(), QStringLiteral("SPACE"));
        QCOMPARE(f.action.sysnr, QStringLiteral("00"));
        QCOMPARE(f.action.sysid, QStringLiteral("PRD"));
        QCOMPARE(f.action.group, QStringLiteral("SPACE"));
    }

    // Choosing a known function also sets the row width that goes with it: 4096, 2048 and 512 for
    // the three names used here. The name and the width are reported through different host calls.
    void abapFunctionSetsTheRowWidth()
    {
        PanelFixture f;
        f.open();
        f.find<QTabWidget>("tabWidget")->setCurrentIndex(1);
        auto *abap = f.find<QComboBox>("cmbAbap");
        auto *chars = f.find<QSpinBox>("sbMaxChars");

        abap->setCurrentIndex(abap->findText("ZRFC_READ_TABLE"));
        QCOMPARE(f.action.abapFunction, QStringLiteral("ZRFC_READ_TABLE"));
        QCOMPARE(f.action.maxCharOneRow, 4096);
        QCOMPARE(chars->value(), 4096);
        // One choice gives one report of each kind: changed() for the function name and modified()
        // for the width that follows from it.
        QCOMPARE(f.changed(), 1);
        QCOMPARE(f.modified(), 1);

        abap->setCurrentIndex(abap->findText("/SAPDS/RFC_READ_TABLE"));
        QCOMPARE(f.action.maxCharOneRow, 2048);

        // typed in lower case: stored as typed, matched in upper case
        abap->setFocus();
        abap->lineEdit()->selectAll();
        QTest::keyClicks(abap->lineEdit(), QStringLiteral("rfc_read_table"));
        QCOMPARE(abap->currentText(), QStringLiteral("rfc_read_table"));
        QCOMPARE(f.action.abapFunction, QStringLiteral("rfc_read_table"));
        // Went from 2048 to 512, which shows that the typed name was found in the list although
        // its case differs.
        QCOMPARE(f.action.maxCharOneRow, 512);

        // a manual width stays while the name does not change
        chars->setValue(1000);
        QCOMPARE(f.action.maxCharOneRow, 1000);
        // Calls the slot with the name already stored. If it went on to look up the width, the
        // manual 1000 would be replaced by 512.
        QVERIFY(QMetaObject::invokeMethod(f.panel.get(), "on_cmbAbap_editTextChanged",
                                          Q_ARG(QString, QStringLiteral("rfc_read_table"))));
        QCOMPARE(f.action.maxCharOneRow, 1000);

        // a name outside the list is stored and leaves the width alone
        abap->lineEdit()->selectAll();
        QTest::keyClicks(abap->lineEdit(), QStringLiteral("Y_MY_READER"));
        QCOMPARE(f.action.abapFunction, QStringLiteral("Y_MY_READER"));
        QCOMPARE(f.action.maxCharOneRow, 1000);
    }

    // The filter text is not live: it reaches the action only through
    // updatePropertiesFromDisplay(). The same call also stores the numbers that the spin boxes had
    // to clamp on opening.
    void updateFromDisplayStoresWhatIsShown()
    {
        PanelFixture f;
        // Three values outside their ranges: 0 is shown as 10, 3 as 5 and 1000 as 999. Opening
        // leaves them alone in the action.
        f.action.sleepTime = 0;
        f.action.maxCharOneRow = 3;
        f.action.nRetry = 1000;
        f.open();
        auto *filter = f.find<QPlainTextEdit>("pteFilter");
        f.find<QTabWidget>("tabWidget")->setCurrentIndex(2);
        filter->setFocus();
        QTest::keyClicks(filter, QStringLiteral("  MANDT = '800'"));
        QTest::keyClick(filter, Qt::Key_Return);
        QTest::keyClicks(filter, QStringLiteral("AND X = 1 "));
        // After all this typing the action still has an empty filter and the host has heard
        // nothing.
        QVERIFY(f.action.filter.isEmpty());
        QCOMPARE(f.changed() + f.modified(), 0);

        f.panel->updatePropertiesFromDisplay();
        // The text is taken over with its blanks at both ends and with a plain line feed for the
        // Return key.
        QCOMPARE(f.action.filter, QStringLiteral("  MANDT = '800'\nAND X = 1 "));
        QCOMPARE(f.action.sleepTime, 10);
        QCOMPARE(f.action.maxCharOneRow, 5);
        QCOMPARE(f.action.nRetry, 999);
        QCOMPARE(f.changed(), 1);  // the filter
        QCOMPARE(f.modified(), 3); // the three clamped values
        // the other settings were already what the widgets show
        QCOMPARE(f.action.tableName, QString());
        QCOMPARE(f.action.hostName, QStringLiteral("127.0.0.1"));
        QCOMPARE(f.action.abapFunction, QStringLiteral("BBP_RFC_READ_TABLE"));

        // Now the action and the form agree, so a second call must not add a report.
        f.panel->updatePropertiesFromDisplay();
        QCOMPARE(f.changed(), 1);
        QCOMPARE(f.modified(), 3);
    }

    // The wording depends on whether the library's file lies in the sap folder beside the
    // application folder. The test creates that folder for a moment, so it needs write access
    // there.
    void downloadTextSaysInstallOrUpdate()
    {
        const QString sapFolder = QCoreApplication::applicationDirPath() + "/../sap";
        const QString marker = sapFolder + u'/' + rfcLibraryFileName();
        const QString head = "<html><b>Please, <a href=\"download\"><span style=\"text-decoration: "
                             "underline; color:#0000ff;\">click here</span></a> to download &amp; ";
        const QString tail =
            " the Additional<br/>Components required to run the SAP connection.</b>";
        if (QFileInfo::exists(sapFolder))
            QSKIP("a sap folder beside the test's folder is not ours to change");
        // only the application folder holds the library: install
        QVERIFY(QFileInfo::exists(QCoreApplication::applicationDirPath() + u'/' +
                                  rfcLibraryFileName()));
        // Asked once directly and once through the label of an opened panel, so that both are
        // known to use the same text.
        QCOMPARE(Interface_ActionSAP::downloadText(), head + "install" + tail);
        {
            PanelFixture f;
            f.open();
            QCOMPARE(f.find<QLabel>("labelDownload")->text(), head + "install" + tail);
        }
        QVERIFY(QDir().mkpath(sapFolder));
        QFile file(marker);
        // An empty file is enough, since the text depends on the file being there and not on its
        // content.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString text = Interface_ActionSAP::downloadText();
        // The folder is cleared away before the comparison: a failing QCOMPARE leaves the function
        // at once, and a folder left behind would make the next run skip this test.
        QFile::remove(marker);
        QDir().rmdir(sapFolder);
        QCOMPARE(text, head + "update" + tail);
    }

    // Checks the start of the copied source and that copying is no edit, so neither counter moves.
    void copyButtonPutsTheAbapSourceOnTheClipboard()
    {
        PanelFixture f;
        f.open();
        // A known text is put there first, so that a source left on the clipboard by an earlier
        // copy cannot pass the test.
        QApplication::clipboard()->setText("before");
        f.find<QTabWidget>("tabWidget")->setCurrentIndex(1);
        QTest::mouseClick(f.find<QPushButton>("pbCopy"), Qt::LeftButton);
        const QString text = QApplication::clipboard()->text();
        // On failure the message shows only the first 200 characters instead of the whole source.
        QVERIFY2(text.startsWith("FUNCTION zrfc_read_table."), qPrintable(text.left(200)));
        QCOMPARE(f.changed() + f.modified(), 0);
    }

    void downloadLinkRunsTheInstaller()
    {
        // a host setting that is not a host: the installer starts no tool and says so
        const QByteArray before = qgetenv("ORVANTO_SAP_DOWNLOAD_HOST");
        qputenv("ORVANTO_SAP_DOWNLOAD_HOST", "not a host/");
        PanelFixture f;
        f.open();
        // Must exist before the link is activated, because the message box holds up that call
        // until the watcher's timer closes it.
        MessageBoxWatcher boxes;
        // Returns after the box has been answered, so the variable can be put back right away and
        // the box is already recorded.
        emit f.find<QLabel>("labelDownload")->linkActivated("download");
        qputenv("ORVANTO_SAP_DOWNLOAD_HOST", before);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Downloading SAP Components"));
        QVERIFY(boxes.boxes[0].text.startsWith("ERROR: SAP Components are not installed."));
        QVERIFY(boxes.boxes[0].text.endsWith("inside the directory:\n  " +
                                             QCoreApplication::applicationDirPath()));
        // No archive may be left in the application folder, which shows that nothing was
        // downloaded.
        QVERIFY(!QFileInfo::exists(QCoreApplication::applicationDirPath() + "/sap.zip"));
    }

    // The chooser must refuse in both states, as an action that is stopping is still busy with its
    // settings.
    void columnChooserRefusesDuringARun_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("running") << int(GlobalParameters::Running);
        QTest::newRow("stopping") << int(GlobalParameters::Stopped);
    }
    void columnChooserRefusesDuringARun()
    {
        QFETCH(int, state);
        PanelFixture f;
        f.action.columns = QStringList{"A"};
        f.open();
        // Set after the panel was opened, as when a run starts while the panel is on the screen.
        // The button has to ask for the state at the moment of the click.
        f.globals.runState = state;
        // Started before the click, which does not return until the message box is closed.
        MessageBoxWatcher boxes;
        QTest::mouseClick(f.find<QPushButton>("pbColumns"), Qt::LeftButton);
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY(boxes.boxes[0].text.contains("while this action is running"));
        // The refusal has to come before anything is saved or shown through the host, so its
        // records stay empty and the column list is unchanged.
        QCOMPARE(f.host.saveAllCount(), 0);
        QVERIFY(f.host.texts().isEmpty());
        QCOMPARE(f.action.columns, QStringList{"A"});
        QCOMPARE(f.changed() + f.modified(), 0);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestPanelBehaviour)
#include "tst_panelbehaviour.moc"
