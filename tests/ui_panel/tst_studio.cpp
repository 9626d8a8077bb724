// orvanto-studio as a user drives it: open a graph, edit the action in its panel, pick columns,
// run, watch rows and progress, stop, read the log, save.
#include "messageboxwatcher.h"
#include "modalanswer.h"
#include "qtpoolthreads.h"

#include <messagebar.h>
#include <panelwidth.h>
#include <rowsmodel.h>
#include <runstatus.h>
#include <studiowindow.h>
#include <variablesdialog.h>

#include <ui/table/mytable.h>

#include <actionitem.h>
#include <graphfile.h>
#include <pluginloader.h>
#include <sapsim_fixture.h>
#include <testsystem.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// initTestCase writes this many rows into ZSTUDIO. Some tests also spell the number out, as in
// "Finished: 250 rows" and in the names "name 250" and "name 249" after sorting, so a change here
// has to be made there too.
constexpr int tableRows = 250;

// False when the file cannot be opened or when fewer bytes were taken than given. Older content is
// truncated. The file is closed when f goes out of scope, so a caller can read it back as soon as
// this returns.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// A file that cannot be opened reads as empty, just like a file with nothing in it. Where the
// difference matters, a test asks QFileInfo::exists as well.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Looks the action up by object name and insists that it is enabled, as a user could not choose it
// otherwise. A failed QVERIFY2 leaves only this helper, with the failure recorded under the
// action's name. Slots connected directly run before trigger() returns, so a test that expects a
// dialog sets up its answer first.
void trigger(StudioWindow &w, const char *name)
{
    QAction *a = w.findChild<QAction *>(QLatin1String(name));
    QVERIFY2(a, name);
    QVERIFY2(a->isEnabled(), name);
    a->trigger();
}

// The type and the object name must both match, so asking for a QLineEdit by the name of some
// other kind of widget gives null, as does a window without a panel. The search runs at each call,
// so most tests need not keep a pointer to a widget.
template <typename W> W *inPanel(StudioWindow &w, const char *name)
{
    return w.panel() ? w.panel()->findChild<W *>(QLatin1String(name)) : nullptr;
}

// The count is looked at first because QSignalSpy::wait only notices a signal that arrives after
// it was called. A run that ended before this point would otherwise be waited for until the
// timeout and reported as not finished.
bool waitFinished(QSignalSpy &finished, int ms)
{
    return finished.count() > 0 || finished.wait(ms);
}

// Sends real key presses, so the field's editing signals and checks work as they do for a user,
// which setText would not give. Selecting everything first makes the first key replace the old
// text. An empty text sends no key and so leaves the old content in place.
void retype(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

} // namespace

// Qt Test runs each private slot as a test, in the order of declaration, with initTestCase before
// and cleanupTestCase after them, and feeds a test from the slot of the same name ending in _data.
// The tests share one simulated system, one temporary folder and the settings in it, but each
// makes its own window, loads the plugin into it and then opens a graph. Graph files are reused
// under the same names, so a test writes its file before opening it.
class TestStudio : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Filled in initTestCase, because the system is built there from a writer function. Members
    // are destroyed in reverse order, so it goes before the temporary folder does.
    std::optional<sapsim::fixture::TestSystem> system;
    // Made before the simulated system and the first window, and given up in cleanupTestCase
    // rather than with the other members, so it covers just the time in which tests run.
    std::unique_ptr<QtPoolThreadsIgnored> qtPool;

    // A graph without a password, for tests that type one into the panel. The attributes go into
    // the start tag as they are, so the caller brings the quotes. Each call writes the same
    // graph.xml again.
    QString graph(const QByteArray &attributes)
    {
        const QString path = dir.filePath("graph.xml");
        writeFile(path, "<?xml version='1.0' encoding='UTF-8'?>\n<SAPReader tableName='ZSTUDIO' " +
                            attributes + ">\n</SAPReader>\n");
        return path;
    }

    // Comes before openGraph or newGraph in each test that makes a window. The loader's own error
    // text becomes the failure message.
    void load(StudioWindow &w)
    {
        QString error;
        QVERIFY2(w.loadPlugin(PluginLoader::defaultPluginPath(), &error), qPrintable(error));
    }

    // A graph of the test table with the password as a variable.
    QString variableGraph(const QByteArray &attributes = "")
    {
        // The block size of 100 is left out when the caller gives one, since XML does not allow
        // the same attribute twice in an element. With the default, the 250 rows arrive in blocks
        // of 100, 100 and 50.
        const QString path = dir.filePath("variable.xml");
        const QByteArray block =
            attributes.contains("maxExtractSize") ? "" : "maxExtractSize='100' ";
        writeFile(path, "<SAPReader ep='0' password='${SAP_PASSWORD}' tableName='ZSTUDIO' " +
                            block + attributes + "/>\n");
        return path;
    }

    // Runs the open graph to its end.
    static bool runToEnd(StudioWindow &w, const char *action = "actionRun")
    {
        // The spy exists before the action is triggered, so that an early end of the run is
        // counted too. True means only that the run ended: a failed one also emits runFinished,
        // and the tests of failures rely on that. The outcome is to be read from the progress text
        // or the log.
        QSignalSpy finished(&w, &StudioWindow::runFinished);
        w.findChild<QAction *>(QLatin1String(action))->trigger();
        return waitFinished(finished, 20000);
    }

private slots:
    void initTestCase()
    {
        // Switched on before anything asks for a standard path, so that what is stored lands in
        // Qt's test locations and not among the user's own files.
        QStandardPaths::setTestModeEnabled(true);
        // recent files of this process only: suites of other build trees may run beside it
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
        // QSettings::setPath affects only objects created after it, so this one comes second.
        // Clearing also covers platforms whose native settings do not follow a path, where entries
        // of an earlier run could still be there.
        QSettings("Orvanto", "orvanto-studio").clear();
        qtPool = std::make_unique<QtPoolThreadsIgnored>();
        // The warning comes from connectSlotsByName when a slot's name matches no object. It says
        // nothing about these tests and would only fill their output.
        QLoggingCategory::setFilterRules(
            QStringLiteral("qt.core.qmetaobject.connectslotsbyname.warning=false"));
        system.emplace("studio", [](sapsim::SystemWriter &writer) {
            sapsim::fixture::addStandardLogon(writer);
            sapsim::fixture::addStandardReaders(writer);
            // ID is a numeric text of six digits, so row 3 is exported as 000003. The titles
            // Number, Name and City, not the field names, are what the rows view and the CSV
            // header show.
            writer.addTable("ZSTUDIO", {{"ID", 'N', 6, 0, "Number", true},
                                        {"NAME", 'C', 20, 0, "Name"},
                                        {"CITY", 'C', 20, 0, "City"}});
            // Every third row has an empty city: 3, 6, 9 and so on, 83 of the 250. Tests that open
            // a graph with emptyToNull see these as NULL, and rowsViewSortsAndCopies needs row 2
            // to have a city and row 3 to have none.
            for (int i = 1; i <= tableRows; ++i)
                writer.addRow("ZSTUDIO", {i, "name " + std::to_string(i), i % 3 ? "Lyon" : ""});
            // some server time per block, so that a run can be watched and stopped
            writer.addLatency("invoke", std::string("RFC_READ_TABLE"), 40, 0);
        });
    }

    // The whole path in one window: type into the panel, pick columns, run, save and reopen. Each
    // stage works on what the one before left, so the order matters: the chooser needs the
    // password just typed, and the saved file must hold both the picked columns and the row count
    // typed after the run.
    void editPickRunSave()
    {
        StudioWindow w;
        load(w);
        w.show();
        QVERIFY(w.openGraph(graph("")));
        QVERIFY(!w.isWindowModified());

        // the user types the table, the block size and the password, and picks the columns
        retype(inPanel<QLineEdit>(w, "leTableName"), "ZSTUDIO");
        retype(inPanel<QLineEdit>(w, "leMaxExtract"), "100");
        retype(inPanel<QLineEdit>(w, "lePassword"), "demo");
        QVERIFY(w.isWindowModified());
        QStringList offered;
        // Set up before the click, since a dialog run modally from within the click would keep
        // mouseClick from returning until something answers it. The class name is noted before the
        // answer, so a message box shown in place of the chooser is closed and then fails the
        // comparison below, rather than holding the test up.
        const auto answer = whenModal([&](QWidget *dialog) {
            offered.append(QString::fromLatin1(dialog->metaObject()->className()));
            if (auto *ok = dialog->findChild<QPushButton *>("pbOk"))
                ok->click();
            else
                dialog->close();
        });
        QTest::mouseClick(inPanel<QPushButton>(w, "pbColumns"), Qt::LeftButton);
        QTRY_VERIFY2(offered == QStringList{"InterfaceSelectFields"}, qPrintable(w.logText()));
        QCOMPARE(inPanel<QPushButton>(w, "pbColumns")->text().isEmpty(), false);
        // the chooser committed the edits to the open graph, not to its file
        QVERIFY(!readFile(w.graphPath()).contains("demo"));
        QVERIFY(w.isWindowModified());
        // A radio button takes clicks only on its indicator and its text. The centre, where
        // mouseClick aims by default, can lie to the right of both when the button is stretched,
        // so a point near the left edge is given.
        QTest::mouseClick(inPanel<QRadioButton>(w, "rbReadSome"), Qt::LeftButton, {}, QPoint(8, 8));

        QSignalSpy finished(&w, &StudioWindow::runFinished);
        trigger(w, "actionRun");
        // Checked right after the trigger, without going back to the event loop: the window has to
        // count as running as soon as the action returns. The delay per block keeps the run from
        // being over before the next checks.
        QVERIFY(w.isRunning());
        // open stays offered: it asks to stop the run first (quitOpenOrNewDuringRunAsks)
        QVERIFY(w.findChild<QAction *>("actionOpen")->isEnabled());
        QVERIFY(w.findChild<QAction *>("actionStop")->isEnabled());
        QVERIFY2(waitFinished(finished, 20000), qPrintable(w.progressText() + "\n" + w.logText()));
        QCOMPARE(w.rows()->rowCount(), tableRows);
        // The columns are named by the titles of the table's fields, in the table's order.
        QCOMPARE(w.rows()->columnNames(), (QStringList{"Number", "Name", "City"}));
        QCOMPARE(w.rows()->data(w.rows()->index(0, 1)).toString(), QStringLiteral("name 1"));
        QVERIFY2(w.progressText().startsWith("Finished: 250 rows"), qPrintable(w.progressText()));
        QVERIFY2(w.logText().contains("notice: run finished"), qPrintable(w.logText()));
        QVERIFY(!w.isRunning());
        QVERIFY(w.findChild<QAction *>("actionOpen")->isEnabled());

        // save, and read the graph back
        QVERIFY(GraphFile::actionXml(w.action()).contains("SAPReader"));
        // Typed after the run, so the save has to fetch it from the panel: neither the file nor
        // the finished run knows of the 7.
        retype(inPanel<QLineEdit>(w, "leRowCount"), "7");
        trigger(w, "actionSave");
        QVERIFY(!w.isWindowModified());
        const QByteArray saved = readFile(w.graphPath());
        QVERIFY2(saved.contains("rowCount='7'"), saved.constData());
        QVERIFY(saved.contains("readModeColumns='1'"));
        QVERIFY(saved.contains("<columns>"));
        // The password is written, but sealed: the attribute is there while the plain text is not.
        // Reopening the same file then gives "demo" back in the field, so the sealed form can be
        // read again.
        QVERIFY(saved.contains("password='"));
        QVERIFY(!saved.contains("demo"));
        // The graph was just saved and is unmodified, so opening it raises no question about
        // unsaved changes.
        QVERIFY(w.openGraph(w.graphPath()));
        QCOMPARE(inPanel<QLineEdit>(w, "lePassword")->text(), QStringLiteral("demo"));
        QCOMPARE(inPanel<QLineEdit>(w, "leRowCount")->text(), QStringLiteral("7"));
    }

    void columnChooserLeavesTheFileAlone_data()
    {
        // The button is either the object name of a push button in the chooser fed by SAP, or the
        // word ok or cancel, which stands for a standard button of the host list's button box. The
        // second host cannot be reached and so brings up the host list.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("host");
        QTest::newRow("Ok") << "pbOk"
                            << "127.0.0.1";
        QTest::newRow("Cancel") << "pbCancel"
                                << "127.0.0.1";
        // SAP out of reach: the host's own list stands in
        QTest::newRow("host list, Ok") << "ok"
                                       << "10.255.255.1";
        QTest::newRow("host list, Cancel") << "cancel"
                                           << "10.255.255.1";
    }

    // The chooser has to work with edits that are not saved yet. The row count of 12 is typed
    // first, and whichever button closes the dialog, the file must keep its bytes while the open
    // graph has the edit. Only a later save writes it, after asking about the comments that
    // writing the file anew would drop.
    void columnChooserLeavesTheFileAlone()
    {
        QFETCH(QString, button);
        QFETCH(QString, host);
        // a graph as a person writes it: comments, its own layout, the password as a variable
        const QByteArray original = "<?xml version='1.0' encoding='UTF-8'?>\n"
                                    "<!-- customers of the demo system -->\n"
                                    "<SAPReader tableName='ZSTUDIO'   password='${SAP_PASSWORD}' "
                                    "ep='0' hostName='" +
                                    host.toLatin1() + "'>\n  <!-- every column -->\n</SAPReader>\n";
        // The comments and the uneven spacing make a rewrite visible: a file written out again
        // from the element would differ from these bytes even if no value had changed.
        const QString path = dir.filePath("commented.xml");
        QVERIFY(writeFile(path, original));
        StudioWindow w;
        load(w);
        w.globals().setVariable("SAP_PASSWORD", "demo");
        w.show();
        QVERIFY(w.openGraph(path));
        retype(inPanel<QLineEdit>(w, "leRowCount"), "12");
        bool shown = false;
        QString reason;
        const auto answer = whenModal([&](QWidget *dialog) {
            shown = true;
            // Only the host list has this label, so the reason stays empty for the chooser fed by
            // SAP and is examined below just for the unreachable host.
            if (auto *why = dialog->findChild<QLabel *>("lblReason"))
                reason = why->text();
            // For the host list no push button is named ok or cancel, so the search gives null and
            // the code goes on to the button box.
            if (auto *pb = dialog->findChild<QPushButton *>(button)) {
                pb->click();
                return;
            }
            auto *box = dialog->findChild<QDialogButtonBox *>();
            QVERIFY(box);
            box->button(button == "ok" ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
        QTest::mouseClick(inPanel<QPushButton>(w, "pbColumns"), Qt::LeftButton);
        // The window first tries to read the fields from SAP, so the dialog may take a while to
        // come, above all for the host that does not answer.
        QTRY_VERIFY_WITH_TIMEOUT(shown, 10000);
        // The handler sets shown before it presses a button, so the dialog may still be open at
        // this point. The comparison of the file means something only after the dialog has closed
        // and its result has been dealt with.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(readFile(path), original);
        if (host != "127.0.0.1") {
            // the stand-in list says why it stands in
            QVERIFY2(reason.contains("could not be read from SAP"), qPrintable(reason));
            QVERIFY2(reason.contains("RFC_COMMUNICATION_FAILURE"), qPrintable(reason));
        }
        // the edits are in the open graph, unsaved, and Save writes them
        QVERIFY(w.isWindowModified());
        QCOMPARE(w.action() ? GraphFile::actionXml(w.action()).contains("rowCount='12'") : false,
                 true);
        // the first save says that the comments go; Cancel keeps the file as it is
        QStringList said;
        // The handler runs after this function has returned, so the button is captured by value; a
        // reference to the parameter would dangle by then. The list outlives both saves and is
        // captured by reference, so its size counts the questions over the two of them.
        auto answerComments = [&](QMessageBox::StandardButton button) {
            return whenModal([&said, button](QWidget *dialog) {
                auto *box = qobject_cast<QMessageBox *>(dialog);
                QVERIFY(box);
                said.append(box->text());
                box->button(button)->click();
            });
        };
        {
            // The block ends this answer before the next is set up, so that each save meets its
            // own. Cancel has to leave the bytes of the file and the modified mark as they were.
            const auto cancel = answerComments(QMessageBox::Cancel);
            trigger(w, "actionSave");
        }
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].contains("has comments"), qPrintable(said[0]));
        QCOMPARE(readFile(path), original);
        QVERIFY(w.isWindowModified());
        {
            const auto save = answerComments(QMessageBox::Save);
            trigger(w, "actionSave");
        }
        QCOMPARE(said.size(), 2);
        QVERIFY(readFile(path).contains("rowCount='12'"));
        // once: the saved file has none left to lose
        retype(inPanel<QLineEdit>(w, "leRowCount"), "13");
        // The save before wrote the file without comments, so this one has nothing to ask. The
        // watcher would record a box if one came up.
        MessageBoxWatcher boxes;
        trigger(w, "actionSave");
        QCOMPARE(boxes.boxes.size(), 0);
        QVERIFY(readFile(path).contains("rowCount='13'"));
    }

    void cancelledColumnChooserChangesNothing_data()
    {
        // The columns are the XML inside the element, empty when the graph names none. The last
        // value says whether the graph must count as changed once the dialog has closed: only Ok
        // together with a real change does that.
        QTest::addColumn<QString>("host");
        QTest::addColumn<QByteArray>("columns");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("modified");
        QTest::newRow("fields, Cancel")
            << "127.0.0.1" << QByteArray() << false << "pbCancel" << false;
        QTest::newRow("fields, a tick, then Cancel")
            << "127.0.0.1" << QByteArray() << true << "pbCancel" << false;
        // the same columns as before, in the table's order: no value changed
        QTest::newRow("fields, Ok without a change")
            << "127.0.0.1" << QByteArray("<columns><s>ID</s><s>NAME</s></columns>") << false
            << "pbOk" << false;
        QTest::newRow("fields, a tick, then Ok")
            << "127.0.0.1" << QByteArray() << true << "pbOk" << true;
        QTest::newRow("host list, Cancel")
            << "10.255.255.1" << QByteArray() << false << "cancel" << false;
    }

    void cancelledColumnChooserChangesNothing()
    {
        QFETCH(QString, host);
        QFETCH(QByteArray, columns);
        QFETCH(bool, tick);
        QFETCH(QString, button);
        QFETCH(bool, modified);
        const QString path = dir.filePath("columns.xml");
        QVERIFY(writeFile(path, "<SAPReader ep='0' password='demo' tableName='ZSTUDIO' "
                                "readModeColumns='1' hostName='" +
                                    host.toLatin1() + "'>" + columns + "</SAPReader>\n"));
        StudioWindow w;
        load(w);
        w.show();
        // a sealed password differs at every save; kept plain, the element compares as it is
        w.globals().plainPasswords = true;
        QVERIFY(w.openGraph(path));
        // Taken after opening, so it compares two texts made by the same writer. The layout of the
        // file on disk plays no part.
        const QString before = GraphFile::actionXml(w.action());
        bool shown = false;
        const auto answer = whenModal([&](QWidget *dialog) {
            shown = true;
            if (tick) {
                auto *table = dialog->findChild<QTableView *>("tableView");
                QVERIFY(table);
                // Sets a cell of the chooser's third row to false through the model, as the view
                // does for a click. The data row that ends with Ok expects this to count as a
                // change, and the one that ends with Cancel expects it to leave no trace.
                table->model()->setData(table->model()->index(2, 1), false, Qt::EditRole);
            }
            if (auto *pb = dialog->findChild<QPushButton *>(button)) {
                pb->click();
                return;
            }
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        });
        QTest::mouseClick(inPanel<QPushButton>(w, "pbColumns"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(shown, 10000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(w.isWindowModified(), modified);
        // With a change accepted, the element differs by design, so the texts are compared only
        // when nothing should have changed.
        if (!modified)
            QCOMPARE(GraphFile::actionXml(w.action()), before);
        w.setWindowModified(false);
    }

    // Two runs in one window: the first with the variable undefined, which must warn and then fail
    // at logon, the second after the value was entered in the Variables dialog. The log is checked
    // at the end of both, since neither the variable's name in the warning nor its value may show
    // up there.
    void undefinedVariableIsWarnedAbout()
    {
        StudioWindow w;
        load(w);
        w.show();
        QVERIFY(w.openGraph(variableGraph()));
        // True although the logon fails, as a failed run finishes too.
        QVERIFY(runToEnd(w));
        // a name inside a password may be part of it, so it is not shown
        QTRY_VERIFY(
            w.logText().contains("warning: the password names a variable that is not defined"));
        QVERIFY(!w.logText().contains("SAP_PASSWORD"));
        // the warning comes before the logon failure it explains
        QVERIFY(w.logText().indexOf("names a variable that is not defined") <
                w.logText().indexOf("RFC_LOGON_FAILURE"));

        // defined in the Variables dialog: the value is masked there, and the run works
        QString shown;
        QLineEdit::EchoMode typedAs = QLineEdit::Normal;
        const auto answer = whenModal([&](QWidget *dialog) {
            auto *variables = qobject_cast<VariablesDialog *>(dialog);
            if (!variables) {
                dialog->close();
                return;
            }
            variables->findChild<QPushButton *>("pbAdd")->click();
            QTableWidget *table = variables->table();
            // The name goes in before the value, because the name decides whether a value is
            // masked. By the time the value is entered, the row already counts as a secret.
            table->item(0, 0)->setText("SAP_PASSWORD");
            table->item(0, 1)->setText("demo");
            shown = VariablesDialog::shownValue(table->model()->index(0, 1));
            table->setCurrentCell(0, 1);
            // Opens the cell's editor, which indexWidget then finds, so the echo mode can be read
            // as a user would meet it while typing. The variable starts out as Normal, so if no
            // editor appeared, the comparison with Password would fail.
            table->editItem(table->item(0, 1));
            if (auto *editor =
                    qobject_cast<QLineEdit *>(table->indexWidget(table->model()->index(0, 1))))
                typedAs = editor->echoMode();
            variables->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        w.findChild<QAction *>("actionVariables")->trigger();
        QCOMPARE(shown, VariablesDialog::maskFor("demo"));
        QVERIFY(!shown.contains("demo"));
        QCOMPARE(typedAs, QLineEdit::Password);
        QCOMPARE(w.globals().variable("SAP_PASSWORD"), QStringLiteral("demo"));
        // The log keeps the warning of the first run, so only the text added from here on is
        // searched for it.
        const qsizetype before = w.logText().size();
        QVERIFY(runToEnd(w));
        QVERIFY2(w.progressText().startsWith("Finished: 250 rows"), qPrintable(w.progressText()));
        QVERIFY(!w.logText().mid(before).contains("not defined"));
        // nothing of it goes into the graph file
        trigger(w, "actionSave");
        // The field must show the reference again. Had the save put the value in its place, the
        // password would have moved from the window's variables into the file.
        QVERIFY(w.openGraph(w.graphPath()));
        QCOMPARE(inPanel<QLineEdit>(w, "lePassword")->text(), QStringLiteral("${SAP_PASSWORD}"));
        // and no value ever reaches the log
        QVERIFY(!w.logText().contains("demo"));
    }

    void variablesDialogMasksSecrets_data()
    {
        // The name alone decides, as the value is the same in each row. Names holding PASSWORD,
        // PASSWD or SECRET are masked whatever their case and whatever stands around them, while
        // PASS by itself is not.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("masked");
        QTest::newRow("password") << "SAP_PASSWORD" << true;
        QTest::newRow("passwd, lower case") << "db_passwd" << true;
        QTest::newRow("secret") << "API_SECRET_KEY" << true;
        QTest::newRow("plain") << "SAP_HOST" << false;
        QTest::newRow("pass alone") << "PASS" << false;
    }

    void variablesDialogMasksSecrets()
    {
        QFETCH(QString, name);
        QFETCH(bool, masked);
        VariablesDialog dialog({{name, "s3cr3t value"}, {"OTHER", "x"}});
        // The row is looked up by name, so the test does not depend on the order in which the
        // dialog lists its variables.
        const QModelIndex value = dialog.table()->model()->index(
            dialog.table()->findItems(name, Qt::MatchExactly).value(0)->row(), 1);
        QCOMPARE(VariablesDialog::shownValue(value), masked
                                                         ? VariablesDialog::maskFor("s3cr3t value")
                                                         : QStringLiteral("s3cr3t value"));
        // the dialog hands back what it was given, secrets included
        QCOMPARE(dialog.variables().value(name), QStringLiteral("s3cr3t value"));
        QCOMPARE(dialog.variables().size(), 2);
    }

    void failedRunShowsItsErrorInSight()
    {
        StudioWindow w;
        load(w);
        w.show();
        w.globals().setVariable("SAP_PASSWORD", "demo");
        QVERIFY(w.openGraph(variableGraph()));
        retype(inPanel<QLineEdit>(w, "leTableName"), "ZZZ");
        QVERIFY(runToEnd(w));
        // Log lines written on the run's thread reach the window as events, so they may come after
        // runFinished and are waited for.
        QTRY_VERIFY(w.logText().contains("error: run failed"));
        const QString firstError = w.runError();
        // The raw error has key and text joined by a colon inside parentheses. The status bar
        // shows it reworked by errorReason, which is why the check below expects
        // "TABLE_NOT_AVAILABLE: table ZZZ" there and the raw form in the bar.
        QVERIFY2(firstError.contains("(TABLE_NOT_AVAILABLE:"), qPrintable(w.logText()));
        // the bar shows the first error in full, the status bar its reason
        QVERIFY(w.messageBar()->isVisible());
        QCOMPARE(w.messageBar()->level(), 1);
        QCOMPARE(w.messageBar()->text(), firstError);
        QVERIFY2(w.progressText().startsWith("Failed: TABLE_NOT_AVAILABLE: table ZZZ ("),
                 qPrintable(w.progressText()));
        // log lines carry their time
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} error: SAP error",
                                   QRegularExpression::MultilineOption)
                    .match(w.logText())
                    .hasMatch());
        // the bar's button leads to the line in the log
        w.messageBar()->findChild<QPushButton *>("pbShowLog")->click();
        QVERIFY(w.findChild<QPlainTextEdit *>("logPane")->textCursor().selectedText().contains(
            "TABLE_NOT_AVAILABLE"));
        // a good run clears the bar
        retype(inPanel<QLineEdit>(w, "leTableName"), "ZSTUDIO");
        QVERIFY(runToEnd(w));
        QVERIFY(!w.messageBar()->isVisible());
        w.setWindowModified(false);
    }

    void errorReason_data()
    {
        // A key and its text are taken out of the parentheses, and parentheses within the text
        // survive, as in "(repeat logon)". When the text merely repeats the key, the key stands
        // alone, except that a table that is not available gets its name added. Without a key the
        // first line that is not empty is used.
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("reason");
        QTest::newRow("logon") << "SAP connection error (RFC_LOGON_FAILURE:Name or password is "
                                  "incorrect (repeat logon))"
                               << "RFC_LOGON_FAILURE: Name or password is incorrect (repeat logon)";
        QTest::newRow("bare exception") << "SAP error calling function 'BBP_RFC_READ_TABLE' "
                                           "(TABLE_NOT_AVAILABLE:TABLE_NOT_AVAILABLE)"
                                        << "TABLE_NOT_AVAILABLE: table KNA1";
        QTest::newRow("other bare key")
            << "SAP error calling function 'X' (FIELD_NOT_VALID:FIELD_NOT_VALID)"
            << "FIELD_NOT_VALID";
        QTest::newRow("no key, first line") << "\nERROR: Cannot load/find SAP DLL's:\nmore"
                                            << "ERROR: Cannot load/find SAP DLL's:";
    }

    void errorReason()
    {
        QFETCH(QString, error);
        QFETCH(QString, reason);
        // The table name is passed to each row but appears in just one result, the one for the
        // table that is not available.
        QCOMPARE(StudioWindow::errorReason(error, "KNA1"), reason);
    }

    void quitOpenOrNewDuringRunAsks_data()
    {
        // The button's label has to be offered in each case; the last value says whether it is
        // pressed or the question is cancelled.
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("stop");
        QTest::newRow("quit, cancel") << "quit"
                                      << "Stop and quit" << false;
        QTest::newRow("quit, stop") << "quit"
                                    << "Stop and quit" << true;
        QTest::newRow("open, cancel") << "open"
                                      << "Stop and open" << false;
        QTest::newRow("open, stop") << "open"
                                    << "Stop and open" << true;
        QTest::newRow("new, stop") << "new"
                                   << "Stop and start new" << true;
    }

    void quitOpenOrNewDuringRunAsks()
    {
        QFETCH(QString, what);
        QFETCH(QString, button);
        QFETCH(bool, stop);
        StudioWindow w;
        load(w);
        w.show();
        w.globals().setVariable("SAP_PASSWORD", "demo");
        // one row a block: a long run
        QVERIFY(w.openGraph(variableGraph("maxExtractSize='1' abapFunction='RFC_READ_TABLE'")));
        // Connected before the start, so that the count below covers the whole life of the run.
        QSignalSpy finished(&w, &StudioWindow::runFinished);
        trigger(w, "actionRun");
        // Waiting for two rows makes sure that the question meets a run in full swing and not one
        // that is still logging on.
        QTRY_VERIFY_WITH_TIMEOUT(w.rows()->rowCount() >= 2, 10000);
        // (the run's start stored what the panel shows; no unsaved-changes question here)
        w.setWindowModified(false);

        QStringList questions;
        bool offered = false;
        const auto answer = whenModal([&](QWidget *dialog) {
            auto *box = qobject_cast<QMessageBox *>(dialog);
            if (!box) {
                dialog->close();
                return;
            }
            questions.append(box->text());
            // Notes that the label was offered even when it is not to be pressed, so the cancel
            // rows check the wording too. Cancel is pressed after the loop, once all the buttons
            // have been looked at.
            for (QAbstractButton *b : box->buttons())
                if (b->text() == button) {
                    offered = true;
                    if (stop)
                        b->click();
                }
            if (!stop)
                box->button(QMessageBox::Cancel)->click();
        });
        // Each of the three calls returns only after the question is answered, and its result says
        // whether it went through. When the user agrees to stop, the run has ended by then: the
        // checks below find it idle and finished once, without waiting.
        bool done = false;
        if (what == "quit")
            done = w.close();
        else if (what == "open")
            done = w.openGraph(graph(""));
        else
            done = w.newGraph();
        QVERIFY2(offered, qPrintable(questions.join('|')));
        QCOMPARE(questions.size(), 1);
        QVERIFY(questions[0].contains("The action is running"));
        QCOMPARE(done, stop);
        QCOMPARE(w.isRunning(), !stop);
        if (stop) {
            QCOMPARE(finished.count(), 1);
            // Only quitting is held to fewer rows than the table has; for open and new the second
            // half of the condition is true.
            QVERIFY(w.rows()->rowCount() < tableRows || what != "quit");
            QVERIFY(w.logText().contains("notice: run stopped"));
        } else {
            // After Cancel the run goes on, so the test stops it here and waits for its end before
            // the window is destroyed.
            trigger(w, "actionStop");
            QVERIFY(waitFinished(finished, 5000));
        }
        QCOMPARE(int(w.globals().runState), int(GlobalParameters::Idle));
    }

    void rowsViewSortsAndCopies()
    {
        StudioWindow w;
        load(w);
        w.show();
        w.globals().setVariable("SAP_PASSWORD", "demo");
        QVERIFY(w.openGraph(variableGraph("emptyToNull='1'")));
        QVERIFY(runToEnd(w));
        QCOMPARE(w.rows()->rowCount(), tableRows);
        MyTable *view = w.rowsTable();
        // Reads by row position from the model itself. A click on a title reorders this model,
        // with no proxy in between, so the same position gives another row afterwards.
        auto cell = [&](int row, int column) {
            return w.rows()->data(w.rows()->index(row, column)).toString();
        };
        // numbers right, texts left
        QCOMPARE(w.rows()->data(w.rows()->index(0, 0), Qt::TextAlignmentRole).toInt() &
                     Qt::AlignHorizontal_Mask,
                 int(Qt::AlignRight));
        QCOMPARE(w.rows()->data(w.rows()->index(0, 1), Qt::TextAlignmentRole).toInt() &
                     Qt::AlignHorizontal_Mask,
                 int(Qt::AlignLeft));

        // header clicks: ascending, descending, order of arrival; a click selects nothing
        QHeaderView *header = view->horizontalHeader();
        // sectionViewportPosition takes scrolling into account, and five pixels further on lies
        // inside the title. The click goes to the header's viewport, which is the widget that
        // receives mouse events.
        auto clickTitle = [&](int column) {
            QTest::mouseClick(
                header->viewport(), Qt::LeftButton, {},
                QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        };
        clickTitle(1);
        // "name 1", "name 10", "name 100", ... by text
        QCOMPARE(cell(0, 1), QStringLiteral("name 1"));
        QCOMPARE(cell(1, 1), QStringLiteral("name 10"));
        // By default a click on a table's header selects the column. Here it must only sort.
        QVERIFY(!view->selectionModel()->hasSelection());
        // The first click on this title puts the highest number on top and the second brings back
        // name 1 and name 2. The rows were written with rising numbers, so for this column the
        // order of arrival and the ascending order look the same.
        clickTitle(0);
        QCOMPARE(cell(0, 1), QStringLiteral("name 250"));
        QCOMPARE(cell(1, 1), QStringLiteral("name 249"));
        clickTitle(0);
        QCOMPARE(cell(0, 1), QStringLiteral("name 1"));
        QCOMPARE(cell(1, 1), QStringLiteral("name 2"));

        // Ctrl+C copies the block, Ctrl+Shift+C with its titles
        view->setFocus();
        // The second and third rows over all three columns, which are the records 2 and 3 in the
        // order of arrival restored above.
        view->selectionModel()->select(QItemSelection(w.rows()->index(1, 0), w.rows()->index(2, 2)),
                                       QItemSelectionModel::ClearAndSelect);
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        // Cells are joined by tabs and rows by a newline, with none after the last row. The number
        // and the city are read from the model, so the test does not repeat how they are written.
        const QString row2 = cell(1, 0) + "\tname 2\t" + cell(1, 2);
        const QString row3 = cell(2, 0) + "\tname 3\t" + cell(2, 2);
        QCOMPARE(QApplication::clipboard()->text(), row2 + "\n" + row3);
        // a NULL cell is shown as such and copied as an empty text
        QVERIFY(w.rows()->data(w.rows()->index(2, 2), RowsModel::IsNullRole).toBool());
        QVERIFY(!w.rows()->data(w.rows()->index(1, 2), RowsModel::IsNullRole).toBool());
        QVERIFY(row3.endsWith("name 3\t"));
        // Sent to the window and not to the view, so copying with titles has to work as a shortcut
        // of the window. The selection is still the one made above.
        QTest::keyClick(&w, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QApplication::clipboard()->text(), "Number\tName\tCity\n" + row2 + "\n" + row3);
    }

    void numberColumns_data()
    {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QList<bool>>("numeric");
        // Judged by value, column A has only digits, and in B the trailing minus of "3.00-" still
        // makes a number. C has "x9" beside "17" and so is text. D has a word, and E has nothing
        // but an empty and a null cell, which is not enough to call it a number.
        const QList<QStringList> rows = {{"0000042", "12.50", "17", "Lyon", ""},
                                         {"0000007", "3.00-", "x9", "", QString()}};
        QTest::newRow("by values")
            << QStringList{} << rows << QList<bool>{true, true, false, false, false};
        // the field types say it: a text field of digits stays left, a packed one goes right
        QTest::newRow("by types") << QStringList{"C", "P", "I", "C", "D"} << rows
                                  << QList<bool>{false, true, true, false, false};
        QTest::newRow("types that do not fit the columns are not used")
            << QStringList{"C"} << rows << QList<bool>{true, true, false, false, false};
    }

    void numberColumns()
    {
        QFETCH(QStringList, types);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QList<bool>, numeric);
        RowsModel model;
        model.setColumnNames({"A", "B", "C", "D", "E"});
        model.setColumnTypes(types);
        model.appendRows(rows);
        for (int c = 0; c < 5; ++c) {
            // Asked for each of the five columns along with the alignment, which has to follow
            // from the same decision.
            QCOMPARE(model.isNumberColumn(c), numeric[c]);
            QCOMPARE(model.data(model.index(0, c), Qt::TextAlignmentRole).toInt() &
                         Qt::AlignHorizontal_Mask,
                     int(numeric[c] ? Qt::AlignRight : Qt::AlignLeft));
        }
        // numbers sort by value, the trailing minus included
        model.sort(1, Qt::AscendingOrder);
        // "3.00-" counts as minus three and comes before 12.50. Compared as text, "12.50" would
        // come first because "1" sorts before "3", so this shows that the values are compared.
        QCOMPARE(model.rowValues(0).at(1), QStringLiteral("3.00-"));
        // A column of -1 undoes the sorting and brings back the order in which the rows were
        // appended.
        model.sort(-1);
        QCOMPARE(model.rowValues(0).at(1), QStringLiteral("12.50"));
    }

    // Reads the same graph twice, once in the window and once with the command line program, and
    // compares the two CSV files byte for byte. The program gets the password as an argument,
    // since the variable set in the window is not part of the graph file.
    void exportEqualsOrvantoRun()
    {
        StudioWindow w;
        load(w);
        w.show();
        w.globals().setVariable("SAP_PASSWORD", "demo");
        // quotes, commas and NULL cells on the way
        const QString graphFile = variableGraph("emptyToNull='1'");
        QVERIFY(w.openGraph(graphFile));
        QVERIFY(runToEnd(w));
        QCOMPARE(w.rows()->rowCount(), tableRows);
        const QString exported = dir.filePath("studio.csv");
        QString error;
        QVERIFY2(w.exportRows(exported, &error), qPrintable(error));

        const QString fromRun = dir.filePath("run.csv");
#ifdef QTPOOL_TSAN
        // under ThreadSanitizer this process ends with "starting new threads after multi-threaded
        // fork is not supported" at its next thread once QProcess has started the program; the
        // plain build runs the comparison
        QSKIP("orvanto-run is not started under ThreadSanitizer");
#endif
        QProcess run;
        // The program is taken from the folder of the test binary, so both come from the same
        // build.
        run.start(QCoreApplication::applicationDirPath() + "/orvanto-run",
                  {"--var", "SAP_PASSWORD=demo", "-q", "-o", fromRun, graphFile});
        // False after a timeout and also when the program could not be started.
        QVERIFY(run.waitForFinished(30000));
        QCOMPARE(run.exitCode(), 0);
        const QByteArray expected = readFile(fromRun);
        // One line for the titles and one for each row make 251.
        QVERIFY(expected.count('\n') == tableRows + 1);
        // Row 3 is one of those without a city: the NULL leaves nothing between the last comma and
        // the line end.
        QVERIFY2(expected.contains("\n000003,name 3,\n"), expected.left(200).constData());
        QCOMPARE(readFile(exported), expected);
    }

    void previewRunsTheFirstRowsOnly()
    {
        StudioWindow w;
        load(w);
        w.show();
        w.globals().setVariable("SAP_PASSWORD", "demo");
        // a sealed password differs at every save; kept plain, the element compares as it is
        w.globals().plainPasswords = true;
        // The limit of 100 is not a multiple of the block size. Three blocks give 90 rows and a
        // fourth would give 120, so the preview has to cut within a block to show 100.
        QVERIFY(w.openGraph(variableGraph("maxExtractSize='30'")));
        const QString before = GraphFile::actionXml(w.action());
        QVERIFY(runToEnd(w, "actionPreview"));
        QCOMPARE(w.rows()->rowCount(), int(StudioWindow::previewRowLimit));
        QVERIFY2(w.progressText().startsWith("Preview: 100 rows"), qPrintable(w.progressText()));
        // The limit belongs to the preview alone. Had it been stored in the action, the element
        // would differ here, the graph would count as changed, and the full run below would stop
        // early.
        QCOMPARE(GraphFile::actionXml(w.action()), before);
        QVERIFY(!w.isWindowModified());
        QCOMPARE(int(w.globals().runState), int(GlobalParameters::Idle));
        // a full run afterwards is whole
        QVERIFY(runToEnd(w));
        QCOMPARE(w.rows()->rowCount(), tableRows);
    }

    void graphSuffix_data()
    {
        // Only the last part of the path decides, so the dot in the folder a.b does not count as a
        // suffix. A suffix of the user's own is kept. The empty text of a cancelled dialog stays
        // empty and does not turn into a file called ".xml".
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("bare") << "/tmp/g"
                              << "/tmp/g.xml";
        QTest::newRow("xml") << "/tmp/g.xml"
                             << "/tmp/g.xml";
        QTest::newRow("other suffix") << "/tmp/g.graph"
                                      << "/tmp/g.graph";
        QTest::newRow("dotted folder") << "/tmp/a.b/g"
                                       << "/tmp/a.b/g.xml";
        QTest::newRow("cancelled") << ""
                                   << "";
    }

    void graphSuffix()
    {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        QCOMPARE(StudioWindow::withGraphSuffix(typed), saved);
    }

    void titleAndRecentFiles()
    {
        // Earlier tests opened graphs and so left entries in the shared settings, which would
        // spoil the exact comparison of the list.
        QSettings("Orvanto", "orvanto-studio").clear();
        StudioWindow w;
        load(w);
        QVERIFY(w.newGraph());
        QStringList saved;
        // Two files more than the list can hold, so the two oldest must have dropped out.
        // Prepending keeps the expected list in the same order, the newest first.
        for (int i = 0; i < StudioWindow::recentFileLimit + 2; ++i) {
            const QString file = dir.filePath(QStringLiteral("recent%1.xml").arg(i));
            QVERIFY(w.saveGraph(file));
            saved.prepend(QFileInfo(file).absoluteFilePath());
        }
        QVERIFY(w.windowTitle().contains(QDir::toNativeSeparators(saved.first())));
        QCOMPARE(w.recentFiles(), saved.mid(0, StudioWindow::recentFileLimit));
        // opening an older one moves it to the top, once
        QVERIFY(w.openGraph(saved.at(3)));
        QCOMPARE(w.recentFiles().first(), saved.at(3));
        QCOMPARE(w.recentFiles().count(saved.at(3)), 1);
        auto *menu = w.findChild<QMenu *>("menuRecent");
        QCOMPARE(menu->actions().size(), StudioWindow::recentFileLimit);
        menu->actions().at(1)->trigger();
        QCOMPARE(w.graphPath(), saved.at(0));
    }

    void stopEndsTheRun()
    {
        StudioWindow w;
        load(w);
        w.show();
        // one row a block: a long run
        QVERIFY(w.openGraph(graph("")));
        retype(inPanel<QLineEdit>(w, "leTableName"), "ZSTUDIO");
        retype(inPanel<QLineEdit>(w, "leMaxExtract"), "1");
        // The delay per block was set for this function only, so it is chosen here to make sure
        // that the run is slow enough to be stopped.
        inPanel<QComboBox>(w, "cmbAbap")->setCurrentText("RFC_READ_TABLE");
        retype(inPanel<QLineEdit>(w, "lePassword"), "demo");
        QSignalSpy finished(&w, &StudioWindow::runFinished);
        trigger(w, "actionRun");
        QTRY_VERIFY_WITH_TIMEOUT(w.rows()->rowCount() >= 3, 10000);
        QVERIFY2(w.progressText().startsWith("Running"), qPrintable(w.progressText()));
        // the column chooser keeps off the connection the run is using
        {
            // The watcher lives only for this click. It closes the box that refuses the chooser,
            // and the run goes on behind it until it is stopped below.
            MessageBoxWatcher boxes;
            QTest::mouseClick(inPanel<QPushButton>(w, "pbColumns"), Qt::LeftButton);
            QCOMPARE(boxes.boxes.size(), 1);
            QVERIFY(boxes.boxes[0].text.contains("while this action is running"));
        }
        trigger(w, "actionStop");
        // The time allowed is short on purpose: stopping must take effect between blocks and not
        // wait for the rest of the table.
        QVERIFY(waitFinished(finished, 5000));
        QVERIFY2(w.progressText().startsWith("Stopped"), qPrintable(w.progressText()));
        QVERIFY(w.rows()->rowCount() < tableRows);
        QVERIFY(w.logText().contains("notice: run stopped"));
        // the chooser may use the connection again
        QCOMPARE(int(w.globals().runState), int(GlobalParameters::Idle));
        w.setWindowModified(false);
    }

    void failedRunIsLogged()
    {
        StudioWindow w;
        load(w);
        w.show();
        QVERIFY(w.openGraph(graph("")));
        retype(inPanel<QLineEdit>(w, "leTableName"), "ZSTUDIO");
        // The other tests log on with "demo", so this password is refused, and the run fails
        // before a row is read.
        retype(inPanel<QLineEdit>(w, "lePassword"), "wrong");
        QSignalSpy finished(&w, &StudioWindow::runFinished);
        trigger(w, "actionRun");
        QVERIFY(waitFinished(finished, 10000));
        QVERIFY2(w.progressText().startsWith("Failed"), qPrintable(w.progressText()));
        // the reader's error, logged on the run's thread, reaches the pane
        QTRY_VERIFY(w.logText().contains("RFC_LOGON_FAILURE"));
        QVERIFY(w.logText().contains("error: run failed"));
        w.setWindowModified(false);
    }

    void unsavedChangesAreNotDroppedSilently()
    {
        StudioWindow w;
        load(w);
        w.show();
        QVERIFY(w.openGraph(graph("")));
        retype(inPanel<QLineEdit>(w, "leTableName"), "ZEDITED");
        QVERIFY(w.isWindowModified());
        MessageBoxWatcher boxes; // closes the question as Escape would: cancel
        QVERIFY(!w.openGraph(graph("")));
        QVERIFY(!w.newGraph());
        // One question for each attempt, and the answer that cancels makes both calls return
        // false. The typed table name is then still in the panel.
        QCOMPARE(boxes.boxes.size(), 2);
        QVERIFY(boxes.boxes[0].text.contains("unsaved changes"));
        QCOMPARE(inPanel<QLineEdit>(w, "leTableName")->text(), QStringLiteral("ZEDITED"));
        w.setWindowModified(false);
    }

    void brokenGraphIsReported()
    {
        StudioWindow w;
        load(w);
        const QString path = dir.filePath("broken.xml");
        // Well-formed XML, so the parser has nothing to object to: the graph is refused because
        // the element for the action is not in it. The user gets one box, and the log keeps the
        // error as well.
        QVERIFY(writeFile(path, "<graph><other/></graph>"));
        MessageBoxWatcher boxes;
        QVERIFY(!w.openGraph(path));
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY(boxes.boxes[0].text.contains("holds no SAPReader element"));
        QVERIFY(w.logText().contains("error: cannot read graph"));
    }

    void writingAFileAsksBeforeReplacingIt_data()
    {
        // The typed name is what goes into the dialog, and the written one is the file expected
        // from it. For a new name no question comes, and the replace value of true just means that
        // the file must have been written.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("replace");
        // the suffix is added first, and then the existing file is found
        QTest::newRow("save as, bare name, No") << "actionSaveAs"
                                                << "g2"
                                                << "g2.xml" << true << false;
        QTest::newRow("save as, bare name, Yes") << "actionSaveAs"
                                                 << "g2"
                                                 << "g2.xml" << true << true;
        QTest::newRow("save as, full name, No") << "actionSaveAs"
                                                << "g2.xml"
                                                << "g2.xml" << true << false;
        QTest::newRow("save as, new name") << "actionSaveAs"
                                           << "g3"
                                           << "g3.xml" << false << true;
        QTest::newRow("export, bare name, No") << "actionExport"
                                               << "rows"
                                               << "rows.csv" << true << false;
        QTest::newRow("export, bare name, Yes") << "actionExport"
                                                << "rows"
                                                << "rows.csv" << true << true;
    }

    void writingAFileAsksBeforeReplacingIt()
    {
        QFETCH(QString, action);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QFETCH(bool, exists);
        QFETCH(bool, replace);
#ifdef QTPOOL_TSAN
        // the file dialog's own thread (its file system model) hands its data over through
        // locks of Qt's that ThreadSanitizer does not see; the plain build runs this
        QSKIP("the file dialog is not opened under ThreadSanitizer");
#endif
        // A folder of its own for each data row, so that a file written by one row is not found as
        // existing by the next.
        QTemporaryDir folder;
        const QString target = folder.filePath(written);
        const QByteArray before = "<keep>these bytes</keep>\n";
        if (exists)
            QVERIFY(writeFile(target, before));
        StudioWindow w;
        load(w);
        w.show();
        w.globals().setVariable("SAP_PASSWORD", "demo");
        QVERIFY(w.openGraph(variableGraph()));
        // There is nothing to export until a run has brought rows; saving needs none.
        if (action == "actionExport")
            QVERIFY(runToEnd(w));
        QStringList questions;
        // The handlers answer the dialogs in the order in which they come: first the file dialog,
        // then the question about replacing. For a new name the second handler is not reached, and
        // the list of questions stays empty.
        const auto answers =
            whenModals({[&](QWidget *dialog) {
                            auto *files = qobject_cast<QFileDialog *>(dialog);
                            QVERIFY(files);
                            // typed into the name field, as a user does
                            files->setDirectory(folder.path());
                            // The name field of Qt's own file dialog. A dialog of the platform has
                            // no such child widget, so the test would fail at the next line.
                            auto *name = files->findChild<QLineEdit *>("fileNameEdit");
                            QVERIFY(name);
                            name->setText(typed);
                            // QFileDialog overrides accept as a protected method while it is
                            // public in QDialog. The cast makes the call possible, and being
                            // virtual it still runs the file dialog's own version.
                            static_cast<QDialog *>(files)->accept();
                            // A dialog that did not accept the name stays open and would keep the
                            // action from returning, so it is dismissed.
                            if (files->isVisible())
                                files->reject();
                        },
                        [&](QWidget *dialog) {
                            auto *box = qobject_cast<QMessageBox *>(dialog);
                            QVERIFY(box);
                            questions.append(box->text());
                            box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
                        }});
        trigger(w, qPrintable(action));
        QCOMPARE(questions.size(), exists ? 1 : 0);
        if (exists)
            QVERIFY2(questions[0].contains(written + " already exists"), qPrintable(questions[0]));
        if (replace) {
            QVERIFY(QFileInfo::exists(target));
            QVERIFY(readFile(target) != before);
            // Checks the kind of content as well: the CSV begins with its titles, the graph with
            // the XML declaration.
            QVERIFY(readFile(target).startsWith(action == "actionExport" ? "Number,Name,City\n"
                                                                         : "<?xml"));
        } else {
            QCOMPARE(readFile(target), before);
        }
        // nothing was written under the name as typed
        if (typed != written)
            QVERIFY(!QFileInfo::exists(folder.filePath(typed)));
        w.setWindowModified(false);
    }

    void exportOfALargeRunHoldsEveryRow()
    {
#ifdef QTPOOL_TSAN
        QSKIP("300,000 rows and orvanto-run are left to the plain build");
#endif
        // Must be above the number of rows that the view keeps, or the export could be made from
        // the view alone and the test would show nothing. The next line checks that.
        constexpr int bigRows = 300000;
        QVERIFY(bigRows > StudioWindow::shownRowLimit);
        // Kept to the end of the test, since both the window and orvanto-run read ZBIG from it.
        // The names hold a comma and quotes, so the CSV has to quote them, and every seventh note
        // is empty, which emptyToNull turns into NULL.
        const sapsim::fixture::TestSystem big("studio-big", [](sapsim::SystemWriter &writer) {
            sapsim::fixture::addStandardLogon(writer);
            sapsim::fixture::addStandardReaders(writer);
            writer.addTable("ZBIG", {{"ID", 'N', 7, 0, "Number", true},
                                     {"NAME", 'C', 20, 0, "Name"},
                                     {"NOTE", 'C', 12, 0, "Note"}});
            for (int i = 1; i <= bigRows; ++i)
                writer.addRow("ZBIG", {i, "name, \"" + std::to_string(i) + "\"",
                                       i % 7 ? std::string("x") : std::string()});
        });
        const QString graphFile = dir.filePath("big.xml");
        // Blocks of 20,000 rows make 15 blocks for the 300,000.
        QVERIFY(writeFile(graphFile, "<SAPReader ep='0' password='demo' tableName='ZBIG' "
                                     "maxExtractSize='20000' emptyToNull='1'/>\n"));
        StudioWindow w;
        load(w);
        w.show();
        QVERIFY(w.openGraph(graphFile));
        QSignalSpy finished(&w, &StudioWindow::runFinished);
        trigger(w, "actionRun");
        QVERIFY2(waitFinished(finished, 120000), qPrintable(w.logText()));
        // Only the first digits are compared, because a separator may follow them, depending on
        // the locale.
        QVERIFY2(w.progressText().startsWith("Finished: 300"), qPrintable(w.progressText()));
        // The view stops at its limit although the run read everything, so the export has to get
        // the other rows from somewhere else than this model.
        QCOMPARE(w.rows()->rowCount(), int(StudioWindow::shownRowLimit));
        // sorted, the view still exports the whole run in the order it came
        w.rows()->sort(0, Qt::DescendingOrder);
        const QString exported = dir.filePath("big-studio.csv");
        QString error;
        QVERIFY2(w.exportRows(exported, &error), qPrintable(error));
        QVERIFY2(w.logText().contains(QLocale().toString(bigRows) + " rows (all of the run"),
                 qPrintable(w.logText().right(300)));

        const QString fromRun = dir.filePath("big-run.csv");
        QProcess run;
        run.start(QCoreApplication::applicationDirPath() + "/orvanto-run",
                  {"-q", "-o", fromRun, graphFile});
        QVERIFY(run.waitForFinished(120000));
        QCOMPARE(run.exitCode(), 0);
        const QByteArray expected = readFile(fromRun);
        QCOMPARE(expected.count('\n'), bigRows + 1);
        const QByteArray got = readFile(exported);
        // The sizes are compared first, as two numbers say more in a failure than two large files.
        // The bytes then go through a plain QVERIFY, which does not try to print them.
        QCOMPARE(got.size(), expected.size());
        QVERIFY(got == expected);
    }

    void redFramedFieldBlocksRun_data()
    {
        // Run and Preview are both held back by a field that does not hold a number. A variable in
        // such a field is let through and is resolved when the run starts.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("block size, Run") << "leMaxExtract"
                                         << "abc"
                                         << "actionRun" << true;
        QTest::newRow("block size, Preview") << "leMaxExtract"
                                             << "abc"
                                             << "actionPreview" << true;
        QTest::newRow("row count") << "leRowCount"
                                   << "12x"
                                   << "actionRun" << true;
        QTest::newRow("wait between blocks") << "sbSleepW"
                                             << "one"
                                             << "actionRun" << true;
        QTest::newRow("a variable passes") << "leMaxExtract"
                                           << "${BLOCK}"
                                           << "actionRun" << false;
    }

    // A field with a red frame must keep the run from starting at all, not make it fail: no
    // signal, no "started" in the log, just a message that quotes what was typed. After the field
    // is mended, the same action has to work in the same window.
    void redFramedFieldBlocksRun()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, action);
        QFETCH(bool, blocked);
        StudioWindow w;
        load(w);
        w.show();
        w.globals().setVariable("SAP_PASSWORD", "demo");
        w.globals().setVariable("BLOCK", "100");
        QVERIFY(w.openGraph(variableGraph()));
        auto *edit = inPanel<QLineEdit>(w, qPrintable(field));
        retype(edit, typed);
        // The frame is recognised by its colour in the field's style sheet, so a new colour in the
        // panel has to be entered here too.
        QCOMPARE(edit->styleSheet().contains("#d32f2f"), blocked);
        QSignalSpy finished(&w, &StudioWindow::runFinished);
        trigger(w, qPrintable(action));
        if (!blocked) {
            QVERIFY(waitFinished(finished, 20000));
            QVERIFY2(w.progressText().startsWith("Finished: 250 rows"),
                     qPrintable(w.progressText()));
            w.setWindowModified(false);
            return;
        }
        QVERIFY(!w.isRunning());
        QCOMPARE(finished.count(), 0);
        QVERIFY(!w.logText().contains("started"));
        QVERIFY(w.messageBar()->isVisible());
        QCOMPARE(w.messageBar()->level(), 1);
        QVERIFY2(w.messageBar()->text().contains("\"" + typed + "\", which is not a number"),
                 qPrintable(w.messageBar()->text()));
        QVERIFY2(w.progressText().startsWith("Not started:"), qPrintable(w.progressText()));
        // the field is put in front of the user
        QTRY_VERIFY(edit->hasFocus());
        // mended, the run goes
        retype(edit, field == "sbSleepW" ? "0" : "100");
        QVERIFY(runToEnd(w, qPrintable(action)));
        QVERIFY(!w.messageBar()->isVisible());
        w.setWindowModified(false);
    }

    void missingSystemNamesTheCause()
    {
        // a system file that is not there: every logon fails as an unreachable partner
        sapsim::fixture::UseSystem missing(dir.filePath("no-such-system.sqlite").toStdString());
        StudioWindow w;
        load(w);
        w.show();
        w.globals().setVariable("SAP_PASSWORD", "demo");
        // one retry after the shortest wait the panel offers
        QVERIFY(w.openGraph(variableGraph("nRetry='1' sleepTime='10'")));
        QSignalSpy finished(&w, &StudioWindow::runFinished);
        trigger(w, "actionRun");
        // while it waits, the status counts down to the retry and the bar names the cause
        QTRY_VERIFY_WITH_TIMEOUT(w.progressText().contains("retry 1 of 1 in "), 5000);
        // The countdown may have moved on since the check before, so any number of seconds from 1
        // to 10 is accepted. The text must end there.
        QVERIFY2(
            QRegularExpression("retry 1 of 1 in ([1-9]|10) s…$").match(w.progressText()).hasMatch(),
            qPrintable(w.progressText()));
        // the failure and the countdown reach the window as separate events
        QTRY_VERIFY_WITH_TIMEOUT(w.messageBar()->isVisible(), 5000);
        QVERIFY2(w.messageBar()->text().contains("not reached"),
                 qPrintable(w.messageBar()->text()));
        // Has to cover the wait of up to ten seconds and the second attempt to log on.
        QVERIFY2(waitFinished(finished, 40000), qPrintable(w.progressText()));
        QVERIFY(w.logText().contains("Too many CONNECTION errors"));
        // the outcome names the cause, not only the summary line
        QCOMPARE(w.messageBar()->level(), 1);
        QVERIFY2(w.messageBar()->text().startsWith("SAP connection error "
                                                   "(RFC_COMMUNICATION_FAILURE:partner '"),
                 qPrintable(w.messageBar()->text()));
        // The bar holds two lines: the cause comes first, and the reader's summary about too many
        // errors follows after a newline.
        QVERIFY2(w.messageBar()->text().contains("not reached)\nReadSAP: Too many CONNECTION"),
                 qPrintable(w.messageBar()->text()));
        QVERIFY2(w.progressText().startsWith("Failed: RFC_COMMUNICATION_FAILURE: partner '"),
                 qPrintable(w.progressText()));
        QVERIFY(w.progressText().contains("not reached (0 rows"));
        w.setWindowModified(false);
    }

    void layoutIsRemembered()
    {
        QList<int> sizes;
        QList<int> rowsSizes;
        {
            StudioWindow w;
            load(w);
            QVERIFY(w.newGraph());
            w.show();
            w.resize(1000, 640);
            QTRY_COMPARE(w.size(), QSize(1000, 640));
            // A splitter fits the sizes to its real width and to the minimum sizes of its parts.
            // What it made of them is therefore read back and used for the comparison, not the
            // numbers given here.
            w.mainSplitter()->setSizes({520, 480});
            w.rowsSplitter()->setSizes({200, 400});
            sizes = w.mainSplitter()->sizes();
            rowsSizes = w.rowsSplitter()->sizes();
            // Closed as a user would do it. Destroying the object would not reach the window's own
            // close handling.
            QVERIFY(w.close());
        }
        StudioWindow again;
        load(again);
        QVERIFY(again.newGraph());
        again.show();
        // The size of the window comes first, as the splitters divide what it gives them.
        QTRY_COMPARE(again.size(), QSize(1000, 640));
        QCOMPARE(again.mainSplitter()->sizes(), sizes);
        QCOMPARE(again.rowsSplitter()->sizes(), rowsSizes);
    }

    void panelShrinksToAboutFourHundredPixels()
    {
        // a long list of columns on the column button, and every page of the panel
        QByteArray columns;
        // Seven names such as KUNNR_WITH_A_LONG_NAME: written out in full on the button they would
        // be far wider than the panel may become.
        for (const char *name : {"KUNNR", "NAME1", "NAME2", "ORT01", "PSTLZ", "UMSAT", "LAND1"})
            columns += QByteArray("<s>") + name + "_WITH_A_LONG_NAME</s>";
        const QString path = dir.filePath("narrow.xml");
        QVERIFY(
            writeFile(path, "<SAPReader ep='0' tableName='ZSTUDIO' readModeColumns='1'><columns>" +
                                columns + "</columns></SAPReader>\n"));
        StudioWindow w;
        load(w);
        QVERIFY(w.openGraph(path));
        w.show();
        w.resize(800, 600);
        // every page of the panel shows its content unclipped at that width
        QVERIFY2(fittingPanelWidth(w.panel()) <= 410,
                 qPrintable(QString::number(fittingPanelWidth(w.panel()))));
        // A splitter does not go below the minimum width of a visible part. If the panel needs
        // more than 300 it gets that minimum, which may be up to 410.
        w.mainSplitter()->setSizes({300, 500});
        QTRY_VERIFY(w.panel()->width() <= 410);
        // The rows get what is left of the 800 pixels, at least 380. The ten pixels between 410
        // and 420 leave room for the splitter's handle.
        QVERIFY(w.rowsTable()->width() >= 800 - 420);
    }

    void cleanupTestCase()
    {
        qtPool.reset();
    }
};

// Creates the QApplication that the windows need and runs the tests. The class is declared in a
// .cpp file, so the moc output for its Q_OBJECT is included after it.
QTEST_MAIN(TestStudio)
#include "tst_studio.moc"
