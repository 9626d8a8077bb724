// Ctrl+C at any moment of orvanto-run, even before the run has started, stops the run: exit
// 130, and a throttled run does not go on to its end. What it read is kept in FILE.partial.
#include <processstate.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestOrvantoRunInterrupt : public QObject
{
    Q_OBJECT
private slots:
    void interrupt_data();
    void interrupt();
};

void TestOrvantoRunInterrupt::interrupt_data()
{
    QTest::addColumn<bool>("beforeTheRun");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("linesAtLeast"); // kept in the output after the interrupt
    QTest::newRow("before the run starts") << true << 200 << 0;
    // The others count from the moment the output is created, just before the run starts: a
    // signal that comes before main() has installed the watcher ends any program, and a fixed
    // time from the start does not say where a loaded machine has got to.
    QTest::newRow("early in the run") << false << 20 << 0;
    QTest::newRow("in a throttle wait") << false << 1200 << 5;
}

void TestOrvantoRunInterrupt::interrupt()
{
    QFETCH(bool, beforeTheRun);
    QFETCH(int, delayMs);
    QFETCH(int, linesAtLeast);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString graph = dir.filePath(QStringLiteral("throttled.xml"));
    QFile file(graph);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 32 rows in blocks of 4 with 2 s between blocks: about 16 s unless stopped.
    file.write("<SAPReader tableName='T005T' ep='0' password='demo' maxExtractSize='4' "
               "sleepTime2='2'/>\n");
    file.close();

    const QString output = dir.filePath(QStringLiteral("out.csv"));
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-o"), output};
    // orvanto-run reads its input rows after loading the graph and before it starts the run; a
    // FIFO holds it there for as long as the test wants.
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("input")));
    if (beforeTheRun) {
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        arguments << QStringLiteral("--input") << QString::fromLocal8Bit(fifo);
    }
    arguments << graph;

    QProcess run;
    run.setProgram(qEnvironmentVariable("ORVANTO_BIN_DIR") + QStringLiteral("/orvanto-run"));
    run.setArguments(arguments);
    QElapsedTimer clock;
    clock.start();
    run.start();
    QVERIFY(run.waitForStarted());
    // The output is written beside its name until the run ends.
    auto outputStarted = [&] {
        return !QDir(dir.path())
                    .entryList({QStringLiteral(".out.csv.part-*")}, QDir::Files | QDir::Hidden)
                    .isEmpty();
    };
    if (!beforeTheRun)
        QTRY_VERIFY_WITH_TIMEOUT(outputStarted(), 30000);
    QTest::qWait(delayMs);
    // Before the run: the writing end opens once the program reads its input, so it is past
    // its signal watcher (a signal before main() would kill it, and a blocking open would then
    // wait for ever).
    int fd = -1;
    while (beforeTheRun && fd < 0 && clock.elapsed() < 30000) {
        fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            QTest::qWait(10);
    }
    QVERIFY(!beforeTheRun || fd >= 0);
    QCOMPARE(run.state(), QProcess::Running);
    QVERIFY(run.processId() > 0);
    ::kill(pid_t(run.processId()), SIGINT);
    QElapsedTimer sinceInterrupt;
    sinceInterrupt.start();
    if (fd >= 0) {
        // The watcher takes the signal while the program still reads.
        QTRY_VERIFY_WITH_TIMEOUT(!processstate::signalPending(run.processId(), SIGINT), 10000);
        ::close(fd);
    }
    QVERIFY2(run.waitForFinished(10000), "orvanto-run did not end after Ctrl+C");
    const QByteArray log = run.readAllStandardError();
    QVERIFY2(run.exitStatus() == QProcess::NormalExit, log.constData());
    QVERIFY2(run.exitCode() == 130,
             qPrintable(QString::number(run.exitCode()) + u'\n' + QString::fromLocal8Bit(log)));
    QVERIFY2(sinceInterrupt.elapsed() < 8000, "the run went on after Ctrl+C");
    // Only a complete run makes the output; the rows written so far are kept beside it, and
    // nothing else is left.
    QVERIFY(!outputStarted());
    QVERIFY(!QFile::exists(output));
    QFile written(output + QStringLiteral(".partial"));
    QVERIFY(written.open(QIODevice::ReadOnly) || linesAtLeast == 0);
    QVERIFY(written.readAll().count('\n') >= linesAtLeast);
}

QTEST_GUILESS_MAIN(TestOrvantoRunInterrupt)
#include "tst_orvantorun_interrupt.moc"
