// orvanto-studio as a user drives it: open a graph, edit the action in its panel, pick columns,
// run, watch rows and progress, stop, read the log, save.
#include "messageboxwatcher.h"
#include "modalanswer.h"
#include "qtpoolthreads.h"

#include <rowsmodel.h>
#include <studiowindow.h>

#include <actionitem.h>
#include <graphfile.h>
#include <pluginloader.h>
#include <sapsim_fixture.h>

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int tableRows = 250;

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void trigger(StudioWindow &w, const char *name)
{
    QAction *a = w.findChild<QAction *>(QLatin1String(name));
    QVERIFY2(a, name);
    QVERIFY2(a->isEnabled(), name);
    a->trigger();
}

template <typename W> W *inPanel(StudioWindow &w, const char *name)
{
    return w.panel() ? w.panel()->findChild<W *>(QLatin1String(name)) : nullptr;
}

bool waitFinished(QSignalSpy &finished, int ms)
{
    return finished.count() > 0 || finished.wait(ms);
}

void retype(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

} // namespace

class TestStudio : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<sapsim::fixture::UseSystem> system;
    std::unique_ptr<QtPoolThreadsIgnored> qtPool;

    QString graph(const QByteArray &attributes)
    {
        const QString path = dir.filePath("graph.xml");
        writeFile(path, "<?xml version='1.0' encoding='UTF-8'?>\n<SAPReader tableName='ZSTUDIO' " +
                            attributes + ">\n</SAPReader>\n");
        return path;
    }

    void load(StudioWindow &w)
    {
        QString error;
        QVERIFY2(w.loadPlugin(PluginLoader::defaultPluginPath(), &error), qPrintable(error));
    }

private slots:
    void initTestCase()
    {
        qtPool = std::make_unique<QtPoolThreadsIgnored>();
        QLoggingCategory::setFilterRules(
            QStringLiteral("qt.core.qmetaobject.connectslotsbyname.warning=false"));
        const std::string path = sapsim::fixture::systemFilePath("studio");
        {
            sapsim::SystemWriter writer(path);
            sapsim::fixture::addStandardLogon(writer);
            sapsim::fixture::addStandardReaders(writer);
            writer.addTable("ZSTUDIO", {{"ID", 'N', 6, 0, "Number", true},
                                        {"NAME", 'C', 20, 0, "Name"},
                                        {"CITY", 'C', 20, 0, "City"}});
            for (int i = 1; i <= tableRows; ++i)
                writer.addRow("ZSTUDIO", {i, "name " + std::to_string(i), i % 3 ? "Lyon" : ""});
            // some server time per block, so that a run can be watched and stopped
            writer.addLatency("invoke", std::string("RFC_READ_TABLE"), 40, 0);
            writer.commit();
        }
        system = std::make_unique<sapsim::fixture::UseSystem>(path);
    }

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
        QTest::mouseClick(inPanel<QRadioButton>(w, "rbReadSome"), Qt::LeftButton, {}, QPoint(8, 8));

        QSignalSpy finished(&w, &StudioWindow::runFinished);
        trigger(w, "actionRun");
        QVERIFY(w.isRunning());
        QVERIFY(!w.findChild<QAction *>("actionOpen")->isEnabled());
        QVERIFY(w.findChild<QAction *>("actionStop")->isEnabled());
        QVERIFY2(waitFinished(finished, 20000), qPrintable(w.progressText() + "\n" + w.logText()));
        QCOMPARE(w.rows()->rowCount(), tableRows);
        QCOMPARE(w.rows()->columnNames(), (QStringList{"Number", "Name", "City"}));
        QCOMPARE(w.rows()->data(w.rows()->index(0, 1)).toString(), QStringLiteral("name 1"));
        QVERIFY2(w.progressText().startsWith("Finished: 250 rows"), qPrintable(w.progressText()));
        QVERIFY2(w.logText().contains("notice: run finished"), qPrintable(w.logText()));
        QVERIFY(!w.isRunning());
        QVERIFY(w.findChild<QAction *>("actionOpen")->isEnabled());

        // save, and read the graph back
        QVERIFY(GraphFile::actionXml(w.action()).contains("SAPReader"));
        retype(inPanel<QLineEdit>(w, "leRowCount"), "7");
        trigger(w, "actionSave");
        QVERIFY(!w.isWindowModified());
        const QByteArray saved = readFile(w.graphPath());
        QVERIFY2(saved.contains("rowCount='7'"), saved.constData());
        QVERIFY(saved.contains("readModeColumns='1'"));
        QVERIFY(saved.contains("<columns>"));
        QVERIFY(saved.contains("password='"));
        QVERIFY(!saved.contains("demo"));
        QVERIFY(w.openGraph(w.graphPath()));
        QCOMPARE(inPanel<QLineEdit>(w, "lePassword")->text(), QStringLiteral("demo"));
        QCOMPARE(inPanel<QLineEdit>(w, "leRowCount")->text(), QStringLiteral("7"));
    }

    void columnChooserLeavesTheFileAlone_data()
    {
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
        const QString path = dir.filePath("commented.xml");
        QVERIFY(writeFile(path, original));
        StudioWindow w;
        load(w);
        w.globals().setVariable("SAP_PASSWORD", "demo");
        w.show();
        QVERIFY(w.openGraph(path));
        retype(inPanel<QLineEdit>(w, "leRowCount"), "12");
        bool shown = false;
        const auto answer = whenModal([&](QWidget *dialog) {
            shown = true;
            if (auto *pb = dialog->findChild<QPushButton *>(button)) {
                pb->click();
                return;
            }
            auto *box = dialog->findChild<QDialogButtonBox *>();
            QVERIFY(box);
            box->button(button == "ok" ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
        QTest::mouseClick(inPanel<QPushButton>(w, "pbColumns"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(shown, 10000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(readFile(path), original);
        // the edits are in the open graph, unsaved, and Save writes them
        QVERIFY(w.isWindowModified());
        QCOMPARE(w.action() ? GraphFile::actionXml(w.action()).contains("rowCount='12'") : false,
                 true);
        trigger(w, "actionSave");
        QVERIFY(readFile(path).contains("rowCount='12'"));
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
        inPanel<QComboBox>(w, "cmbAbap")->setCurrentText("RFC_READ_TABLE");
        retype(inPanel<QLineEdit>(w, "lePassword"), "demo");
        QSignalSpy finished(&w, &StudioWindow::runFinished);
        trigger(w, "actionRun");
        QTRY_VERIFY_WITH_TIMEOUT(w.rows()->rowCount() >= 3, 10000);
        QVERIFY2(w.progressText().startsWith("Running"), qPrintable(w.progressText()));
        // the column chooser keeps off the connection the run is using
        {
            MessageBoxWatcher boxes;
            QTest::mouseClick(inPanel<QPushButton>(w, "pbColumns"), Qt::LeftButton);
            QCOMPARE(boxes.boxes.size(), 1);
            QVERIFY(boxes.boxes[0].text.contains("while this action is running"));
        }
        trigger(w, "actionStop");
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
        QVERIFY(writeFile(path, "<graph><other/></graph>"));
        MessageBoxWatcher boxes;
        QVERIFY(!w.openGraph(path));
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY(boxes.boxes[0].text.contains("holds no SAPReader element"));
        QVERIFY(w.logText().contains("error: cannot read graph"));
    }

    void cleanupTestCase() { qtPool.reset(); }
};

QTEST_MAIN(TestStudio)
#include "tst_studio.moc"
