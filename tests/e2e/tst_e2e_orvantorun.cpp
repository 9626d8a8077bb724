/*
 * Drives the built orvanto-run program from the outside: each test writes a graph as XML, starts
 * the program with it as a child process and compares exit code, messages and CSV with what the
 * test tables should give. The simulated SAP system is a file that the child finds through its
 * environment. Most tests go through graph(), then run(), or through start(), a signal or two and
 * finish() where the run has to be stopped midway. ORVANTO_BIN_DIR must name the folder of the
 * built programs, and ORVANTO_SOURCE_DIR the source tree for the tests that read examples.
 */
#include "extracttestsystem.h"
#include "testseed.h"

#include <processstate.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace extracttest;
using sapsim::fixture::TestSystem;

namespace {

// start() passes this text as --null and asCsvCells() puts it into the expected rows, so a NULL
// and an empty text stay apart in the CSV. Both sides must use the same text.
const QString nullText = QStringLiteral("<NULL>");

// The first line of the output is the header and the others are rows. Output without one complete
// line gives an empty header and no rows.
struct Csv
{
    QStringList header;
    QList<QStringList> rows;
};

// RFC 4180; a last line without its line end (an interrupted write) is dropped.
Csv parseCsv(const QByteArray &bytes)
{
    // The bytes are decoded as a whole before they are split, so a character of several bytes is
    // never cut in two.
    const QString text = QString::fromUtf8(bytes);
    QList<QStringList> lines;
    QStringList fields;
    QString field;
    bool quoted = false, inField = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one quote, and the second is stepped over:
            // the text "a""b" in quotes gives a"b. Commas and line ends in quotes are plain text,
            // because only the unquoted branches look for them.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
            inField = true;
        } else if (c == u',') {
            // A comma closes a field even if nothing came before it, so a,,b gives three fields,
            // the middle one empty.
            fields.append(field);
            field.clear();
        } else if (c == u'\n') {
            // Only a line end outside quotes stores a record. From a,b then 1,2 then an unfinished
            // 3, the header and one row come out, and the 3 stays behind in field.
            fields.append(field);
            lines.append(fields);
            fields.clear();
            field.clear();
            inField = false;
        } else {
            field += c;
            inField = true;
        }
    }
    Q_UNUSED(inField);
    Csv csv;
    if (!lines.isEmpty())
        csv.header = lines.takeFirst();
    csv.rows = lines;
    return csv;
}

// Turns expected rows into the cells that parseCsv() returns. It tests isNull(), not isEmpty(): a
// null QString becomes the NULL text, while an empty one stays empty.
QList<QStringList> asCsvCells(const QList<QStringList> &rows)
{
    QList<QStringList> out;
    // The row is taken by value because its cells are changed in place; the caller's rows stay as
    // they are.
    for (QStringList row : rows) {
        for (QString &cell : row)
            if (cell.isNull())
                cell = nullText;
        out.append(row);
    }
    return out;
}

QString escapeXml(QString text)
{
    // The ampersand goes first, or it would escape the ampersands of the later replacements: a<b
    // would end as a&amp;lt;b instead of a&lt;b. Apostrophes are replaced because graph() puts
    // attribute values between single quotes.
    return text.replace('&', "&amp;")
        .replace('<', "&lt;")
        .replace('>', "&gt;")
        .replace('\'', "&apos;");
}

// What one run of the program left behind. An exitCode still at -1 means that the program had to
// be killed because it did not end in time, so no test can take that for a real exit code.
struct Outcome
{
    int exitCode = -1; // -2: ended by a signal
    int signal = 0;
    Csv csv;
    QString errors;
    qint64 elapsedMs = 0;
};

// orvanto-run finds the system in its environment; this process reads none.
TestSystem newSystem(const std::vector<Table> &tables, const TestSystem::Build &extra = {})
{
    // The Build callback, if there is one, adds faults, latencies or users to the system beside
    // its tables.
    return TestSystem("e2e", withTables(tables, extra), TestSystem::Select::OnUse);
}

// Gives the header expected for the columns in which, in that order: the descriptive texts if
// texts is true, the technical names otherwise. The indexes count from 0 in the table's own column
// order.
QStringList headerOf(const Table &table, const QList<int> &which, bool texts)
{
    QStringList names;
    for (int c : which)
        names.append(QString::fromStdString(texts ? table.columns[size_t(c)].text
                                                  : table.columns[size_t(c)].name));
    return names;
}

} // namespace

// One object serves all the tests, so the graphs of every test lie in one temporary folder, kept
// apart by a counter. A test that needs to look at what a run leaves beside its output makes a
// folder of its own.
class TestEndToEnd : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and is removed with it, so a graph file is still there when
    // a child process opens it late.
    QTemporaryDir dir;
    // Raised before each use, so the first file is graph1.xml. graphsAsStored() writes its own
    // bytes but takes its number here too, which keeps it from overwriting a graph of another
    // test.
    int files = 0;

    // Writes a new graph file and returns its path. The attributes are written in the order given
    // and must not repeat a name, since XML allows an attribute only once in an element.
    QString graph(const QList<QPair<QString, QString>> &attributes, const QStringList &columns = {},
                  const QString &filter = {});
    // Returns a running program that belongs to the caller until finish() deletes it. The options
    // come before the graph file on the command line.
    QProcess *start(const QString &system, const QString &graphFile, const QStringList &options,
                    const QString &workingDirectory = {});
    QProcess *start(const TestSystem &system, const QString &graphFile, const QStringList &options,
                    const QString &workingDirectory = {})
    {
        return start(system.filePath(), graphFile, options, workingDirectory);
    }
    // Waits for the end, collects the output and deletes the process, so the pointer must not be
    // used afterwards. The clock is the caller's, which lets the time include the program's start.
    Outcome finish(QProcess *process, const QElapsedTimer &clock);
    Outcome run(const QString &system, const QString &graphFile, const QStringList &options = {});
    // Takes the system by reference and passes on its path only, so the TestSystem has to live
    // until the run has ended.
    Outcome run(const TestSystem &system, const QString &graphFile, const QStringList &options = {})
    {
        return run(system.filePath(), graphFile, options);
    }

private slots:
    // Qt Test runs these slots in the order of their declaration. A slot ending in _data is not a
    // test: it fills the table for the slot of the same name, which then runs once for each row.
    void wholeTable_data();
    void wholeTable();
    void windowsAndNames_data();
    void windowsAndNames();
    void inputPinColumns();
    void severalConnections();
    void throttling();
    void timeOutsRetried();
    void failingSecondaryReader();
    void stopAtRandomMoments();
    void examplesRunAsTheyAre_data();
    void examplesRunAsTheyAre();
    void customersAsTheReadmeWritesThem();
    void outputFile_data();
    void outputFile();
    void failedWrites_data();
    void failedWrites();
    void secondInterruptEndsAtOnce_data();
    void secondInterruptEndsAtOnce();
    void interruptedRunKeepsTheFile_data();
    void interruptedRunKeepsTheFile();
    void leftoversOfEndedRunsRemoved();
    void outputTargets_data();
    void outputTargets();
    void graphThatIsNoFile_data();
    void graphThatIsNoFile();
    void versions_data();
    void versions();
    void graphsAsStored_data();
    void graphsAsStored();
    void settingsThatMakeNoSense_data();
    void settingsThatMakeNoSense();
    void errorsNameWhatWasAsked_data();
    void errorsNameWhatWasAsked();
    void startRetried_data();
    void startRetried();
};

QString TestEndToEnd::graph(const QList<QPair<QString, QString>> &attributes,
                            const QStringList &columns, const QString &filter)
{
    // Every graph logs on with this password, so a user added to a system for these tests needs
    // the same one.
    QString xml = QStringLiteral("<SAPReader password='demo'");
    // The value is escaped first and then set between single quotes. The two-argument form of
    // arg() fills both places at once, so a %1 inside a value would not be replaced in its turn.
    for (const auto &a : attributes)
        xml += QStringLiteral(" %1='%2'").arg(a.first, escapeXml(a.second));
    xml += QStringLiteral(">\n");
    if (!filter.isEmpty())
        xml += QStringLiteral("\t<filter>%1</filter>\n").arg(escapeXml(filter));
    // Without columns the element is left out altogether, rather than written empty.
    if (!columns.isEmpty()) {
        xml += QStringLiteral("\t<columns>");
        for (const QString &c : columns)
            xml += QStringLiteral("<s>%1</s>").arg(escapeXml(c));
        xml += QStringLiteral("</columns>\n");
    }
    if (!filter.isEmpty())
        xml += QStringLiteral("\t<filter>%1</filter>\n").arg(escapeXml(filter));
    xml += QStringLiteral("</SAPReader>\n");
    const QString path = dir.filePath(QStringLiteral("graph%1.xml").arg(++files));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(xml.toUtf8());
    // The file closes as the function returns, which writes out what is still buffered; the
    // program started next reads the complete graph.
    return path;
}

QProcess *TestEndToEnd::start(const QString &system, const QString &graphFile,
                              const QStringList &options, const QString &workingDirectory)
{
    // The test object is the parent, so a process whose test returned early from a failed check,
    // before finish(), is still deleted in the end, and a QProcess ends its program when it is
    // destroyed.
    auto *process = new QProcess(this);
    // An empty folder leaves the child in the working directory of this test.
    process->setWorkingDirectory(workingDirectory);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set in the child's copy of the environment only, so each run can have a system of its own
    // and this process is not changed.
    env.insert(QStringLiteral("SAPSIM_SYSTEM"), system);
    process->setProcessEnvironment(env);
    const QString program =
        qEnvironmentVariable("ORVANTO_BIN_DIR") + QStringLiteral("/orvanto-run");
    process->start(program, QStringList{QStringLiteral("--plain-passwords"), QStringLiteral("-q"),
                                        QStringLiteral("--null"), nullText}
                                << options << graphFile);
    // Without the program no test can say anything, so qFatal() ends the whole test run here.
    if (!process->waitForStarted())
        qFatal("cannot start %s", qPrintable(program));
    return process;
}

Outcome TestEndToEnd::finish(QProcess *process, const QElapsedTimer &clock)
{
    Outcome outcome;
    // waitForFinished() is false for a process that has already ended.
    if (process->state() != QProcess::NotRunning && !process->waitForFinished(60000)) {
        // After 60 s without an end the program is killed. The exit code stays at -1, and what was
        // written until then is still collected for the failure message.
        process->kill();
        process->waitForFinished();
    } else {
        // For a program that a signal ended, QProcess gives the signal's number as exitCode(). It
        // moves to signal, and exitCode becomes -2: a death by SIGINT gives -2 and 2, while a
        // program that handles SIGINT and exits by itself gives 130 and 0.
        const bool normal = process->exitStatus() == QProcess::NormalExit;
        outcome.exitCode = normal ? process->exitCode() : -2;
        outcome.signal = normal ? 0 : process->exitCode();
    }
    outcome.elapsedMs = clock.elapsed();
    // Read only after the end, when both streams are complete. A test that has already read part
    // of standard error has to put that part in front itself, as secondInterruptEndsAtOnce() does.
    outcome.csv = parseCsv(process->readAllStandardOutput());
    outcome.errors = QString::fromUtf8(process->readAllStandardError());
    delete process;
    return outcome;
}

Outcome TestEndToEnd::run(const QString &system, const QString &graphFile,
                          const QStringList &options)
{
    // The clock starts before the process does, so elapsedMs includes the start-up. Upper bounds
    // on it must leave room for that.
    QElapsedTimer clock;
    clock.start();
    return finish(start(system, graphFile, options), clock);
}

void TestEndToEnd::wholeTable_data()
{
    QTest::addColumn<bool>("emptyToNull");
    QTest::addColumn<QString>("blockSize");
    // A block size far above the 250 rows takes them all at once; with 100 the table comes in
    // three blocks of 100, 100 and 50 rows, so a row lost or doubled at a seam would show.
    QTest::newRow("empty texts, one block") << false << "200000";
    QTest::newRow("NULL, blocks of 100") << true << "100";
}

void TestEndToEnd::wholeTable()
{
    QFETCH(bool, emptyToNull);
    QFETCH(QString, blockSize);
    const Table table = awkwardTable("ZAWK", 250);
    const TestSystem system = newSystem({table});
    QList<QPair<QString, QString>> attributes{{"tableName", "ZAWK"}, {"maxExtractSize", blockSize}};
    // The attribute is absent in the other case, so that row also checks the default: empty texts
    // stay empty.
    if (emptyToNull)
        attributes.append(qMakePair(QStringLiteral("emptyToNull"), QStringLiteral("1")));
    const Outcome r = run(system, graph(attributes));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.errors, QString());
    QCOMPARE(r.csv.header, headerOf(table, allColumns(table), true));
    const auto want = asCsvCells(expectedRows(table, allColumns(table), emptyToNull));
    // The sizes are compared first, so a missing or surplus row is reported as a count. The next
    // check gives the place of the first differing row, and -1 stands for none.
    QCOMPARE(r.csv.rows.size(), want.size());
    QCOMPARE(firstDifference(r.csv.rows, want), -1);
}

void TestEndToEnd::windowsAndNames_data()
{
    QTest::addColumn<QString>("skips");
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("skip");
    QTest::addColumn<int>("take");
    QTest::addColumn<bool>("technical");
    // With 30 skipped and 150 taken, the run needs one block of 100 and one of 50, so the window
    // crosses a block's edge.
    QTest::newRow("rows 31 to 180, technical names") << "30"
                                                     << "150" << 30 << 150 << true;
    // A count of 0 means no limit: after 240 of the 250 rows, the remaining 10 come.
    QTest::newRow("the last 10, texts") << "240"
                                        << "0" << 240 << 0 << false;
    QTest::newRow("first 7, technical names") << "0"
                                              << "7" << 0 << 7 << true;
}

void TestEndToEnd::windowsAndNames()
{
    QFETCH(QString, skips);
    QFETCH(QString, count);
    QFETCH(int, skip);
    QFETCH(int, take);
    QFETCH(bool, technical);
    const Table table = awkwardTable("ZAWK", 250);
    const TestSystem system = newSystem({table});
    // The table name is in lower case on purpose, since the system knows the table as ZAWK. The
    // two window attributes hold variables, which --var fills on the command line.
    QList<QPair<QString, QString>> attributes{{"tableName", "zawk"},
                                              {"maxExtractSize", "100"},
                                              {"rowSkips", "${SKIP}"},
                                              {"rowCount", "${COUNT}"}};
    // outputColumnName 0 asks for technical names; without the attribute the header has the
    // descriptive texts.
    if (technical)
        attributes.append(qMakePair(QStringLiteral("outputColumnName"), QStringLiteral("0")));
    const Outcome r =
        run(system, graph(attributes), {"--var", "SKIP=" + skips, "--var", "COUNT=" + count});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.csv.header, headerOf(table, allColumns(table), !technical));
    const auto want = asCsvCells(expectedRows(table, allColumns(table), false, skip, take));
    QCOMPARE(r.csv.rows.size(), want.size());
    QCOMPARE(firstDifference(r.csv.rows, want), -1);
}

void TestEndToEnd::inputPinColumns()
{
    const Table table = awkwardTable("ZAWK", 40);
    const TestSystem system = newSystem({table});
    const QString input = dir.filePath(QStringLiteral("columns.txt"));
    QFile file(input);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("L126\nID\nPADDED\n");
    // Closing the file puts its lines on disk before the program reads them.
    file.close();
    const Outcome r = run(
        system, graph({{"tableName", "ZAWK"}, {"readModeColumns", "2"}, {"outputColumnName", "0"}}),
        {"--input", input});
    QCOMPARE(r.exitCode, 0);
    // The three names in the file are columns 3, 0 and 2 of the table. The output must follow the
    // order of the file, not that of the table.
    const QList<int> which{3, 0, 2};
    QCOMPARE(r.csv.header, headerOf(table, which, false));
    QCOMPARE(firstDifference(r.csv.rows, asCsvCells(expectedRows(table, which, false))), -1);
}

// Fields of 100, 200, 300, 200 and 60 characters through a 512-character reader: the first
// connection reads the 200 and the 300, the second the others.
void TestEndToEnd::severalConnections()
{
    // The widths add up to 860, the length in the notice: 200 and 300 make 500 for the first
    // connection, and 100, 200 and 60 make 360 for the second. Both fit in 512.
    const Table table = wideTable("ZWIDE", {100, 200, 300, 200, 60}, 230);
    const TestSystem system = newSystem({table});
    const Outcome r = run(system, graph({{"tableName", "ZWIDE"},
                                         {"outputColumnName", "0"},
                                         {"maxExtractSize", "100"},
                                         {"abapFunction", "RFC_READ_TABLE"}}));
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.errors.contains(QStringLiteral("notice: WARNING in SAP Extraction: The current "
                                              "row-length is greater than the maximum admissible "
                                              "length (860>512 characters): We will thus use 2 "
                                              "connections")),
             qPrintable(r.errors));
    // The columns come out connection by connection, so 1 and 2 stand before 0, 3 and 4. The 230
    // rows take three blocks, and the parts of each row must still match after every one.
    const QList<int> order{1, 2, 0, 3, 4};
    QCOMPARE(r.csv.header, headerOf(table, order, false));
    const auto want = asCsvCells(expectedRows(table, order, false));
    QCOMPARE(r.csv.rows.size(), want.size());
    QCOMPARE(firstDifference(r.csv.rows, want), -1);
}

void TestEndToEnd::throttling()
{
    // 15 rows in blocks of 10 make two blocks and so one wait of a second between them.
    const Table table = awkwardTable("ZAWK", 15);
    const TestSystem system = newSystem({table});
    const Outcome r = run(system, graph({{"tableName", "ZAWK"},
                                         {"maxExtractSize", "10"},
                                         {"rowCount", "15"},
                                         {"sleepTime2", "1"}}));
    QCOMPARE(r.exitCode, 0);
    // The bound lies 50 ms below the full second, which leaves room for timers that fire a little
    // early.
    QVERIFY2(r.elapsedMs >= 950, qPrintable(QString::number(r.elapsedMs)));
    QCOMPARE(firstDifference(r.csv.rows, asCsvCells(expectedRows(table, allColumns(table), false))),
             -1);
}

void TestEndToEnd::timeOutsRetried()
{
    const Table table = awkwardTable("ZAWK", 250);
    // The faults hit calls in the middle of the run, so the rows already read must neither be lost
    // nor come twice when a call is repeated.
    const TestSystem system = newSystem({table}, [](sapsim::SystemWriter &w) {
        w.addFault("invoke", std::nullopt, 3, 2, 1, 4, "RFC_TIME_OUT", "timed out");
        w.addFault("invoke", std::nullopt, 9, 1, 1, 4, "RFC_COMMUNICATION_FAILURE", "lost");
    });
    // 250 rows in blocks of 30 make nine blocks, the last of 10 rows. A sleepTime of 0 takes away
    // the wait before a new try, which keeps the test short.
    const Outcome r = run(system, graph({{"tableName", "ZAWK"},
                                         {"maxExtractSize", "30"},
                                         {"maxCharOneRow", "200"},
                                         {"sleepTime", "0"},
                                         {"outputColumnName", "0"}}));
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.errors.contains(QStringLiteral("warning: Warning: SAP RFC_TIME_OUT calling")),
             qPrintable(r.errors));
    // With rows of at most 200 characters the columns of this table are spread over several
    // connections, and this is the order in which they come out. The other tests with
    // maxCharOneRow 200 expect the same.
    const QList<int> order{5, 0, 1, 2, 4, 6, 3};
    const auto want = asCsvCells(expectedRows(table, order, false));
    QCOMPARE(r.csv.rows.size(), want.size());
    QCOMPARE(firstDifference(r.csv.rows, want), -1);
}

void TestEndToEnd::failingSecondaryReader()
{
    const Table table = awkwardTable("ZAWK", 250);
    // Opens: 1 describes the table, 2 and 3 are the started readers.
    const TestSystem system = newSystem({table}, [](sapsim::SystemWriter &w) {
        w.addFault("open", std::nullopt, 3, 1, 2, 3, "RFC_LOGON_FAILURE", "refused");
    });
    // The narrow row is what makes the run need a second reader. Its refused logon has to fail the
    // whole run, with no rows written from the reader that did get in.
    const Outcome r = run(system, graph({{"tableName", "ZAWK"}, {"maxCharOneRow", "200"}}));
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.errors.contains(
                 QStringLiteral("error: SAP connection error (RFC_LOGON_FAILURE:refused)")),
             qPrintable(r.errors));
    QVERIFY(r.csv.rows.isEmpty());
}

void TestEndToEnd::stopAtRandomMoments()
{
    const Table table = awkwardTable("ZAWK", 200);
    const TestSystem system = newSystem(
        {table}, [](sapsim::SystemWriter &w) { w.addLatency("invoke", std::nullopt, 20, 50); });
    const QList<int> split{5, 0, 1, 2, 4, 6, 3};
    // The delays come from the test's seed, so a failing run can be repeated with the same ones.
    // They range from 100 to 449 ms, as the upper bound of bounded() is excluded.
    QRandomGenerator random(testSeed());
    int interrupted = 0;
    for (int i = 0; i < 8; ++i) {
        // Together the two flags go through four combinations: runs 0 to 3 have neither, several,
        // throttled and both, and runs 4 to 7 repeat them with other delays.
        const bool several = i % 2;
        const bool throttled = i % 4 >= 2; // three blocks with two waits of a second
        const QString graphFile = graph({{"tableName", "ZAWK"},
                                         {"maxExtractSize", "20"},
                                         {"rowCount", throttled ? "60" : "0"},
                                         {"maxCharOneRow", several ? "200" : "512"},
                                         {"sleepTime2", throttled ? "1" : "0"}});
        QElapsedTimer clock;
        clock.start();
        QProcess *process = start(system, graphFile, {});
        // The CSV comes in large pieces, so the first row cannot tell that the run goes: the
        // delay starts after the program's start-up. A Ctrl+C before the run has started does
        // not shorten it, but it must still end with 130 or 0.
        QTest::qWait(100 + int(random.bounded(0, 350)));
        // processId() is 0 once the process has ended, and kill(0) would hit this test's group.
        const qint64 pid = process->processId();
        if (process->state() == QProcess::Running && pid > 0)
            ::kill(pid_t(pid), SIGINT);
        const Outcome r = finish(process, clock);
        // So early that the program had not yet reached main(), where it takes the signal.
        if (r.exitCode == -2 && r.signal == SIGINT && r.csv.rows.isEmpty() && r.errors.isEmpty())
            continue;
        QVERIFY2(r.exitCode == 130 || r.exitCode == 0,
                 qPrintable(QStringLiteral("exit %1 (signal %2): %3")
                                .arg(r.exitCode)
                                .arg(r.signal)
                                .arg(r.errors)));
        // Adds 1 for a run that was really stopped. A run that had finished before the signal ends
        // with 0 and counts as correct, but not as interrupted.
        interrupted += r.exitCode == 130;
        QVERIFY2(r.elapsedMs < 20000, qPrintable(QString::number(r.elapsedMs)));
        // Whatever was written must be the beginning of the full result: with 40 rows in the
        // output, the first 40 expected rows are compared. The column order depends on whether the
        // run was split over connections.
        const auto want =
            asCsvCells(expectedRows(table, several ? split : allColumns(table), false));
        QCOMPARE(firstDifference(r.csv.rows, want.mid(0, r.csv.rows.size())), -1);
    }
    // If every run had ended before its signal came, the loop would have tested nothing, so at
    // least one must have been stopped.
    QVERIFY(interrupted > 0);
}

// The graphs in examples/ run as they are against the demo system of the build.
void TestEndToEnd::examplesRunAsTheyAre_data()
{
    QTest::addColumn<QString>("graphName");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("notice");
    QTest::newRow("countries") << "countries.xml" << 32 << QString();
    QTest::newRow("customers") << "customers.xml" << 50 << QString();
    QTest::newRow("customers, typed") << "customers-typed.xml" << 3000 << QString();
    // The only example expected to need several connections, and so the only one with a notice.
    // For the others, standard error must be empty.
    QTest::newRow("document lines") << "document-lines.xml" << 450 << "connections to perform";
}

void TestEndToEnd::examplesRunAsTheyAre()
{
    QFETCH(QString, graphName);
    QFETCH(int, rows);
    QFETCH(QString, notice);
    const QString demo = qEnvironmentVariable("ORVANTO_BIN_DIR") + "/sapsim/demo.sqlite";
    const QString graphFile = qEnvironmentVariable("ORVANTO_SOURCE_DIR") + "/examples/" + graphName;
    // --var with a name alone takes the value from the environment. It has to be set before run(),
    // because start() copies this process's environment for the child. It stays set for the tests
    // that follow.
    qputenv("SAP_PASSWORD", "demo");
    const Outcome r = run(demo, graphFile, {"--var", "SAP_PASSWORD"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.csv.rows.size(), rows);
    if (notice.isEmpty())
        QCOMPARE(r.errors, QString());
    else
        QVERIFY2(r.errors.contains(notice), qPrintable(r.errors));
}

// The README's example command, byte for byte the file it has always written.
void TestEndToEnd::customersAsTheReadmeWritesThem()
{
    const QString bin = qEnvironmentVariable("ORVANTO_BIN_DIR");
    const QString source = qEnvironmentVariable("ORVANTO_SOURCE_DIR");
    const QString output = dir.filePath(QStringLiteral("customers.csv"));
    // Started directly and not by start(), which would add --plain-passwords, -q and --null: the
    // command has to be the README's own.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SAPSIM_SYSTEM"), bin + "/sapsim/demo.sqlite");
    env.insert(QStringLiteral("SAP_PASSWORD"), QStringLiteral("demo"));
    process.setProcessEnvironment(env);
    process.start(bin + "/orvanto-run",
                  {"--var", "SAP_PASSWORD", "-o", output, source + "/examples/customers.xml"});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QFile golden(source + "/tests/e2e/golden/customers.csv");
    QVERIFY(golden.open(QIODevice::ReadOnly));
    QFile written(output);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray want = golden.readAll();
    // Guards the comparison below: an empty or cut golden file would otherwise match output that
    // is just as empty.
    QVERIFY(want.size() > 1000);
    QCOMPARE(written.readAll(), want);
}

namespace {

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives a text that no test expects, so it cannot pass for an
    // empty file and the failure message says what happened.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Whatever the run left beside its output: nothing once it has ended.
QStringList leftBeside(const QString &folder)
{
    // The names begin with a dot, so the listing finds them only with QDir::Hidden.
    return QDir(folder).entryList({QStringLiteral(".*.part-*")}, QDir::Files | QDir::Hidden);
}

} // namespace

void TestEndToEnd::outputFile_data()
{
    QTest::addColumn<QByteArray>("before"); // null: no file yet
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("maxCharOneRow");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("rows"); // -1: the file as it was before
    // A default QByteArray is null, and outputFile() tells by isNull() that no file is to be made
    // beforehand. An empty but not null one would make an empty file.
    const QByteArray none;
    const QByteArray old("an older extraction\n");
    QTest::newRow("new file") << none << "user"
                              << ""
                              << "512" << 0 << 40;
    QTest::newRow("replaces the old file") << old << "user"
                                           << ""
                                           << "512" << 0 << 40;
    // The failing cases come with and without an old file: the one must keep its content, the
    // other must not leave a new file behind.
    QTest::newRow("wrong password keeps the old file") << old << "nobody"
                                                       << ""
                                                       << "512" << 1 << -1;
    QTest::newRow("wrong password leaves no file") << none << "nobody"
                                                   << ""
                                                   << "512" << 1 << -1;
    QTest::newRow("failed filter keeps the old file") << old << "user"
                                                      << "NOSUCHFIELD = 1"
                                                      << "512" << 1 << -1;
    QTest::newRow("empty result: the header only") << old << "user"
                                                   << "ID > 1000"
                                                   << "512" << 0 << 0;
    // With 200 characters a row the run uses several connections, and their headers still have to
    // be joined into one although no row comes.
    QTest::newRow("empty result over several connections: the header only") << none << "user"
                                                                            << "ID > 1000"
                                                                            << "200" << 0 << 0;
}

// -o writes the whole result or nothing: the old file stays until a run has ended.
void TestEndToEnd::outputFile()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, login);
    QFETCH(QString, filter);
    QFETCH(QString, maxCharOneRow);
    QFETCH(int, exitCode);
    QFETCH(int, rows);
    const Table table = awkwardTable("ZAWK", 40);
    const TestSystem system = newSystem({table});
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("out.csv"));
    if (!before.isNull()) {
        QFile file(output);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
        file.close();
        // Permissions set by hand, so the check at the end can tell a file that kept them from one
        // made new with the defaults.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    }
    QList<QPair<QString, QString>> attributes{
        {"tableName", "ZAWK"}, {"login", login}, {"maxCharOneRow", maxCharOneRow}};
    const Outcome r = run(system, graph(attributes, {}, filter), {"-o", output});
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(leftBeside(folder.path()), QStringList());
    QVERIFY(r.csv.rows.isEmpty() && r.csv.header.isEmpty()); // nothing on standard output
    // The run was expected to fail: the file exists exactly if it did before, with its bytes
    // unchanged. There is no CSV to compare after that.
    if (rows < 0) {
        QCOMPARE(QFile::exists(output), !before.isNull());
        if (!before.isNull())
            QCOMPARE(contentsOf(output), before);
        return;
    }
    const Csv csv = parseCsv(contentsOf(output));
    const QList<int> split{5, 0, 1, 2, 4, 6, 3};
    // At 512 characters the whole row fits in one connection and keeps the table's order; at 200
    // the split order applies.
    const QList<int> order = maxCharOneRow == QLatin1String("512") ? allColumns(table) : split;
    QCOMPARE(csv.header, headerOf(table, order, true));
    QCOMPARE(csv.rows.size(), rows);
    // mid(0, rows) cuts the expected rows to the count of the case, so the cases with an empty
    // result compare two empty lists, after the header has been checked.
    QCOMPARE(firstDifference(csv.rows, asCsvCells(expectedRows(table, order, false)).mid(0, rows)),
             -1);
    // QFile::permissions() also reports the rights of the current user, so ReadUser and WriteUser
    // appear beside the three that were set.
    if (!before.isNull()) // a replaced file keeps who may read it
        QCOMPARE(QFile::permissions(output), QFile::ReadOwner | QFile::WriteOwner |
                                                 QFile::ReadGroup | QFile::ReadUser |
                                                 QFile::WriteUser);
}

void TestEndToEnd::failedWrites_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("full device") << "/dev/full" << 1 << "No space left on device";
    QTest::newRow("closed standard output") << "-" << 1 << "Bad file descriptor";
    // Exit code 2 stands for a command refused before the run starts, 1 for a run that failed.
    QTest::newRow("output is the graph") << "graph" << 2 << "is the graph itself";
    QTest::newRow("output is the graph by another path")
        << "graph/.." << 2 << "is the graph itself";
}

// A write that fails ends the run at once, with its reason; throttled blocks make a run that is
// not stopped take far longer than the bound.
void TestEndToEnd::failedWrites()
{
    QFETCH(QString, target);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    if (target == QLatin1String("/dev/full") && !QFile::exists(target))
        QSKIP("no /dev/full here");
    // About 600 KB of CSV in the first block, two more blocks after 5 s waits.
    const Table table = awkwardTable("ZAWK", 3000);
    const TestSystem system = newSystem({table});
    // 3000 rows in blocks of 1200 make three blocks with two waits of 5 s, so a run that goes on
    // takes at least 10 s, twice the bound checked below.
    const QString graphFile =
        graph({{"tableName", "ZAWK"}, {"maxExtractSize", "1200"}, {"sleepTime2", "5"}});
    // Kept so that the end of the test can show that the graph was not overwritten, above all in
    // the cases that name it as the output.
    const QByteArray graphBefore = contentsOf(graphFile);
    QStringList options;
    QString program = qEnvironmentVariable("ORVANTO_BIN_DIR") + QStringLiteral("/orvanto-run");
    QStringList arguments{"--plain-passwords", "-q"};
    // The graph is named either by its plain path or by a detour through the parent folder, such
    // as /tmp/x/../x/graph5.xml for /tmp/x/graph5.xml. The second differs as text but is the same
    // file, so comparing the two strings would not be enough.
    if (target == QLatin1String("graph"))
        arguments << "-o" << graphFile;
    else if (target == QLatin1String("graph/.."))
        arguments << "-o"
                  << QFileInfo(graphFile).absolutePath() + "/../" +
                         QFileInfo(graphFile).absoluteDir().dirName() + "/" +
                         QFileInfo(graphFile).fileName();
    else if (target != QLatin1String("-"))
        arguments << "-o" << target;
    arguments << graphFile;
    if (target == QLatin1String("-")) {
        // The shell closes standard output before it starts the program.
        arguments.prepend(program);
        // The word sh after the script becomes $0, so "$@" is the program with its arguments, and
        // none of them needs quoting. exec replaces the shell, so the exit code seen here is the
        // program's own.
        arguments = QStringList{"-c", "exec \"$@\" >&-", "sh"} + arguments;
        program = QStringLiteral("/bin/sh");
    }
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SAPSIM_SYSTEM"), system.filePath());
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    QVERIFY(process.waitForFinished(60000));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == exitCode, qPrintable(errors));
    QVERIFY2(errors.contains(message), qPrintable(errors));
    // One line end means one message: the reason is given once, without further errors that follow
    // from it.
    QCOMPARE(errors.count(u'\n'), 1);
    QVERIFY2(clock.elapsed() < 5000, "the run went on after the failed write");
    QCOMPARE(contentsOf(graphFile), graphBefore);
    QCOMPARE(leftBeside(QFileInfo(graphFile).absolutePath()), QStringList());
}

void TestEndToEnd::secondInterruptEndsAtOnce_data()
{
    QTest::addColumn<bool>("readingInput");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second"); // its status ends the program
    // orvanto-run reads its input before the run; a FIFO that nobody writes holds it there, and
    // the first Ctrl+C cannot end that wait.
    QTest::newRow("while the input is read") << true << SIGINT << SIGINT;
    // A logon of 30 s: the first Ctrl+C cancels calls in flight, but a logon it has to wait for.
    QTest::newRow("during a long remote call") << false << SIGINT << SIGINT;
    QTest::newRow("SIGTERM twice") << false << SIGTERM << SIGTERM;
    QTest::newRow("SIGINT, then SIGTERM") << true << SIGINT << SIGTERM;
    QTest::newRow("SIGTERM, then SIGINT") << false << SIGTERM << SIGINT;
}

void TestEndToEnd::secondInterruptEndsAtOnce()
{
    QFETCH(bool, readingInput);
    QFETCH(int, first);
    QFETCH(int, second);
    const Table table = awkwardTable("ZAWK", 40);
    // The latencies of 30 s are far longer than the 5 s allowed after the second signal, so a
    // program that waited for its call to return would fail the test.
    const TestSystem system = newSystem({table}, [](sapsim::SystemWriter &w) {
        w.addLatency("invoke", std::string("BBP_RFC_READ_TABLE"), 30000, 0);
        w.addLatency("open", std::nullopt, 30000, 0);
    });
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("out.csv"));
    QStringList options{"-o", output};
    const QByteArray fifo = QFile::encodeName(folder.filePath(QStringLiteral("input")));
    // Opening a FIFO for reading blocks until some process opens it for writing, which is how the
    // program is held before its run.
    if (readingInput) {
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        options << "--input" << QString::fromLocal8Bit(fifo);
    }
    QElapsedTimer clock;
    clock.start();
    QProcess *process = start(system, graph({{"tableName", "ZAWK"}}), options);
    int writer = -1;
    if (readingInput) {
        // The writing end opens once the program reads: it is past its signal watcher.
        QTRY_VERIFY_WITH_TIMEOUT((writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK)) >= 0,
                                 30000);
    } else {
        // The temporary file beside the output shows that the run has begun and that a signal now
        // meets a running extraction.
        QTRY_VERIFY_WITH_TIMEOUT(!leftBeside(folder.path()).isEmpty(), 30000);
    }
    const qint64 pid = process->processId();
    QVERIFY(pid > 0);
    ::kill(pid_t(pid), first);
    // Two signals of one kind sent at once are one: the second goes once the first is taken.
    const QByteArray stopping("orvanto-run: stopping the run (interrupt again to end at once)\n");
    // Collects what has been read so far, since each read empties the buffer and the message may
    // arrive in pieces.
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += process->readAllStandardError()).contains(stopping), 10000);
    QCOMPARE(process->state(), QProcess::Running);
    // Measures from the second signal alone; the time before it depends on how fast the program
    // started.
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    ::kill(pid_t(pid), second);
    const Outcome r = finish(process, clock);
    // Closed only after the program has ended. Closing it earlier would end the input, and the
    // program would go on by itself instead of waiting.
    if (writer >= 0)
        ::close(writer);
    QVERIFY2(sinceSecond.elapsed() < 5000, "the second signal did not end the program");
    const QString errors = QString::fromUtf8(said) + r.errors;
    // The exit code follows the second signal: 130 for SIGINT (128 + 2) and 143 for SIGTERM (128 +
    // 15), so the mixed cases show which of the two counted.
    QVERIFY2(r.exitCode == 128 + second, qPrintable(QString::number(r.exitCode) + u' ' + errors));
    QCOMPARE(errors, QString::fromUtf8(stopping) +
                         QStringLiteral("orvanto-run: interrupted again, ending at once\n"));
    // Even an end at once has to clear away the temporary file.
    QCOMPARE(leftBeside(folder.path()), QStringList());
    // Only a complete run makes the file; nothing had been read to keep beside it.
    QVERIFY(!QFile::exists(output));
    QVERIFY(!QFile::exists(output + QStringLiteral(".partial")));
}

// The graph's bytes as another tool may have stored them: its declared encoding holds, and what
// cannot be read as written ends the program before any connection.
void TestEndToEnd::graphsAsStored_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("message");
    // The byte fc is a ü in Latin-1 but no valid UTF-8, so the same body is right or wrong
    // depending on the declaration in front of it.
    const QByteArray body("<SAPReader password='demo' tableName='ZLAND' outputColumnName='0'>\n"
                          "\t<filter>NAME = 'M\xfcller'</filter>\n</SAPReader>\n");
    const QByteArray latin1 = "<?xml version='1.0' encoding='ISO-8859-1'?>\n" + body;
    // The UTF-16 graph starts with a byte order mark. Its text is first read as Latin-1, so the ü
    // is a real character before it is encoded again.
    QStringEncoder toUtf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray utf16 = toUtf16.encode(
        QString::fromLatin1(QByteArray("<?xml version='1.0' encoding='UTF-16'?>\n") + body));
    QTest::newRow("Latin-1 filter") << latin1 << 0 << 1 << QString();
    QTest::newRow("UTF-16 graph") << utf16 << 0 << 1 << QString();
    QTest::newRow("declared UTF-8, Latin-1 bytes")
        << "<?xml version='1.0' encoding='UTF-8'?>\n" + body << 2 << 0
        << "not XML (line 3, column 19: bytes that are not UTF-8)";
    // Each <g> takes three columns, so the 257th, the first beyond the limit, ends at column 771
    // and the error is placed at 772. The ü is written as UTF-8 here because no encoding is
    // declared, so the depth is the only thing wrong.
    QTest::newRow("30000 levels") << QByteArray("<g>").repeated(30000) +
                                         QByteArray(body).replace("\xfc", "\xc3\xbc") +
                                         QByteArray("</g>").repeated(30000)
                                  << 2 << 0
                                  << "not XML (line 1, column 772: elements nested more than "
                                     "256 levels deep)";
    // once 1.7 GB
    QTest::newRow("a million columns")
        << "<SAPReader password='demo' tableName='ZLAND'><columns>" +
               QByteArray("<s>NAME</s>").repeated(1000000) + "</columns></SAPReader>"
        << 2 << 0
        << "not XML (line 1, column 110058: element 'columns' has more than 10000 child "
           "elements)";
    // The entity is declared nowhere in the graph itself. A filter that cannot be known in full
    // must stop the program, as leaving it out would extract every row.
    QTest::newRow("entity of an external DTD")
        << QByteArray("<!DOCTYPE SAPReader SYSTEM 'x.dtd'>\n"
                      "<SAPReader password='demo' tableName='ZLAND'><filter>&f;</filter>"
                      "</SAPReader>")
        << 2 << 0 << "entity 'f' cannot be resolved";
}

void TestEndToEnd::graphsAsStored()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, exitCode);
    QFETCH(int, rows);
    QFETCH(QString, message);
    Table table{"ZLAND", {{"LAND1", 'C', 3, "Country"}, {"NAME", 'C', 20, "Name"}}, {}};
    // Muller and M?ller are what the name turns into if the ü loses its dots or is replaced by a
    // question mark on its way. A filter damaged like that would find one of those rows instead of
    // the right one.
    for (const char *name : {"M\xc3\xbcller", "Muller", "M?ller", "Dupont"})
        table.rows.push_back({sapsim::Value("DE"), sapsim::Value(name)});
    const TestSystem system = newSystem({table});
    // Written here and not by graph(), which would always encode the text as UTF-8. The bytes must
    // reach the file unchanged.
    const QString graphFile = dir.filePath(QStringLiteral("graph%1.xml").arg(++files));
    QFile file(graphFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const Outcome r = run(system, graphFile);
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.csv.rows.size(), rows);
    if (rows)
        QCOMPARE(r.csv.rows.first(), QStringList({"DE", QString::fromUtf8("M\xc3\xbcller")}));
    QVERIFY2(r.errors.contains(message), qPrintable(r.errors));
}

// Typos and extreme values once extracted the whole table, repeated rows without end or
// opened thousands of connections, all without a word.
void TestEndToEnd::settingsThatMakeNoSense_data()
{
    QTest::addColumn<QStringList>("attributes");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("message");
    // Both %1 are filled by a single arg(), which replaces every place with the same number.
    const QString tooManySkips =
        QStringLiteral("error: Error: rowSkips '%1' asks to skip %1 rows, more than the "
                       "table-reading function can skip (ROWSKIPS is at most 2147483647).\n");
    QTest::newRow("rowSkips 2^31") << QStringList{"rowSkips=2147483648"} << QString() << 1 << 0
                                   << tooManySkips.arg("2147483648");
    // Above 2^31 but still within 32 unsigned bits: read as a signed number it would be -296. It
    // must be refused like the others, not taken as a negative skip.
    QTest::newRow("rowSkips just below 2^32") << QStringList{"rowSkips=4294967000"} << QString()
                                              << 1 << 0 << tooManySkips.arg("4294967000");
    QTest::newRow("rowSkips beyond 64 bits")
        << QStringList{"rowSkips=99999999999999999999999"} << QString() << 1 << 0
        << tooManySkips.arg("99999999999999999999999");
    QTest::newRow("the largest skip")
        << QStringList{"rowSkips=2147483647"} << QString() << 0 << 0 << QString();
    QTest::newRow("rowCount with a letter O")
        << QStringList{"rowCount=1O0"} << QString() << 0 << 40
        << "warning: Warning: rowCount '1O0' is not a number: it is read as 0 (no limit).\n";
    QTest::newRow("negative rowSkips")
        << QStringList{"rowSkips=-5"} << QString() << 0 << 40
        << "warning: Warning: rowSkips '-5' is negative: it is read as 0 (no row skipped).\n";
    QTest::newRow("sleepTime2 with a unit")
        << QStringList{"sleepTime2=1s"} << QString() << 0 << 40
        << "warning: Warning: sleepTime2 '1s' is not a number: it is read as 0 (no wait).\n";
    // Here the negative value is kept and the warning explains its meaning, while a negative
    // rowSkips is read as 0.
    QTest::newRow("negative nRetry")
        << QStringList{"nRetry=-1"} << QString() << 0 << 40
        << "warning: Warning: nRetry '-1' is negative: it is read as -1 (no retry).\n";
    // Once read without a word as blocks of one row, everything at once, or no limit.
    QTest::newRow("negative maxExtractSize")
        << QStringList{"maxExtractSize=-5"} << QString() << 0 << 40
        << "warning: Warning: maxExtractSize '-5' is negative: it is read as -5 (every row in one "
           "block).\n";
    // The values around 2^32 show what remains of the lowest 32 bits: 2^32 + 1 gives 1, 2^32 - 1
    // gives -1 and 2^32 gives 0. All 40 rows must come in each case, together with a warning.
    QTest::newRow("maxExtractSize 2^32 + 1")
        << QStringList{"maxExtractSize=4294967297"} << QString() << 0 << 40
        << "warning: Warning: maxExtractSize '4294967297' does not fit in 32 bits: it is read as "
           "1.\n";
    QTest::newRow("maxExtractSize 2^32 - 1")
        << QStringList{"maxExtractSize=4294967295"} << QString() << 0 << 40
        << "warning: Warning: maxExtractSize '4294967295' does not fit in 32 bits: it is read as "
           "-1 (every row in one block).\n";
    QTest::newRow("rowCount 2^32")
        << QStringList{"rowCount=4294967296"} << QString() << 0 << 40
        << "warning: Warning: rowCount '4294967296' does not fit in 32 bits: it is read as 0 (no "
           "limit).\n";
    QTest::newRow("sleepTime2 2^32")
        << QStringList{"sleepTime2=4294967296"} << QString() << 0 << 40
        << "warning: Warning: sleepTime2 '4294967296' does not fit in 32 bits: it is read as 0 "
           "(no wait).\n";
    // 77 zeros and 100 make 80 digits. The value is a plain 100, but the token does not fit in a
    // row of 72 characters, and cut short it would be another number.
    const QString number = QString(77, u'0') + QStringLiteral("100");
    QTest::newRow("a token wider than an OPTIONS row")
        << QStringList() << QStringLiteral("ID >= ") + number << 1 << 0
        << "error: Error: the row filter holds a token of 80 characters, more than the 72 of an "
           "OPTIONS row, which the SAP system would cut: " +
               number + "\n";
    // The numbers 1 to 30 have 51 digits, and with 29 commas, ID IN ( and the closing bracket the
    // filter is 88 characters long. It does not fit in one row of 72 and has no blank inside the
    // list, so it has to be divided at the commas.
    QStringList ids;
    for (int i = 1; i <= 30; ++i)
        ids.append(QString::number(i));
    QTest::newRow("an IN list without blanks")
        << QStringList() << "ID IN (" + ids.join(u',') + ")" << 0 << 30 << QString();
    // Every column is 10 characters wide and so is the longest row allowed, so each column needs a
    // connection of its own. 64 is the largest number allowed, and the next case goes one beyond
    // it.
    QTest::newRow("64 column groups")
        << QStringList{"tableName=Z64", "maxCharOneRow=10"} << QString() << 0 << 3 << QString();
    QTest::newRow("65 column groups")
        << QStringList{"tableName=Z65", "maxCharOneRow=10"} << QString() << 1 << 0
        << "error: Error: the 65 columns (650 characters a row) would need 65 connections with "
           "maxCharOneRow 10; at most 64 are opened. Set maxCharOneRow to the DATA line width of "
           "the function 'BBP_RFC_READ_TABLE' (512 for the standard readers, up to 4096), or "
           "extract fewer columns.\n";
}

void TestEndToEnd::settingsThatMakeNoSense()
{
    QFETCH(QStringList, attributes);
    QFETCH(QString, filter);
    QFETCH(int, exitCode);
    QFETCH(int, rows);
    QFETCH(QString, message);
    const Table awkward = awkwardTable("ZAWK", 40);
    // Static, so the system is built for the first row of data only and serves the others. No case
    // may change it.
    static const TestSystem system =
        newSystem({awkward, wideTable("Z64", std::vector<int>(64, 10), 3),
                   wideTable("Z65", std::vector<int>(65, 10), 3)});
    // The small block makes the 40 rows come in six blocks, five of 7 and one of 5, so a wrong
    // limit or skip would also show in the later ones.
    QList<QPair<QString, QString>> pairs{{"tableName", "ZAWK"}, {"maxExtractSize", "7"}};
    for (const QString &a : attributes) {
        const qsizetype eq = a.indexOf(u'=');
        // A given attribute replaces a preset one of the same name and is added otherwise. Adding
        // it in any case would repeat the name in one element, which is not well-formed XML.
        const auto given = std::find_if(pairs.begin(), pairs.end(),
                                        [&](const auto &p) { return p.first == a.left(eq); });
        if (given != pairs.end())
            given->second = a.mid(eq + 1);
        else
            pairs.append({a.left(eq), a.mid(eq + 1)});
    }
    const Outcome r = run(system, graph(pairs, {}, filter));
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.csv.rows.size(), rows);
    if (message.isEmpty())
        QVERIFY2(!r.errors.contains(QStringLiteral("error:")), qPrintable(r.errors));
    else
        QVERIFY2(r.errors.contains(message), qPrintable(r.errors));
    // A failed run says so once.
    QVERIFY2(r.errors.count(QStringLiteral("error:")) <= 1, qPrintable(r.errors));
    // New pairs go to the end, so the first is still the table name. The values are compared for
    // ZAWK only; for the wide table the row count has to do. The IN list selects the IDs 1 to 30,
    // which are the first 30 rows.
    if (pairs.first().second == u"ZAWK" && rows > 0)
        QCOMPARE(firstDifference(r.csv.rows, asCsvCells(expectedRows(awkward, allColumns(awkward),
                                                                     false, 0, rows))),
                 -1);
}

// The exceptions of the table reader say what is wrong, not with what: a notice after the error
// names it, and the error itself stays as it was.
void TestEndToEnd::errorsNameWhatWasAsked_data()
{
    QTest::addColumn<QStringList>("attributes");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("notice");
    QTest::newRow("no such table")
        << QStringList{"tableName=ZNONE"} << QStringList() << "TABLE_NOT_AVAILABLE"
        << "SAP Extraction: the table asked for is 'ZNONE'; the SAP system has no table of that "
           "name that the function can read.";
    QTest::newRow("not authorised")
        << QStringList{"login=nosy"} << QStringList() << "NOT_AUTHORIZED"
        << "SAP Extraction: the user 'nosy' may not read the table "
           "'ZAWK'.";
    // With one unknown field the notice can name it. With several fields asked for, the system's
    // answer does not tell which is missing, so the next case expects the whole list.
    QTest::newRow("one unknown field")
        << QStringList{"readModeColumns=1"} << QStringList{"NOPE"} << "FIELD_NOT_VALID"
        << "SAP Extraction: the table 'ZAWK' has no field 'NOPE'.";
    QTest::newRow("an unknown field among others")
        << QStringList{"readModeColumns=1"} << QStringList{"ID", "NOPE"} << "FIELD_NOT_VALID"
        << "SAP Extraction: the table 'ZAWK' lacks at least one of the fields asked for: ID, "
           "NOPE.";
}

void TestEndToEnd::errorsNameWhatWasAsked()
{
    QFETCH(QStringList, attributes);
    QFETCH(QStringList, columns);
    QFETCH(QString, key);
    QFETCH(QString, notice);
    // The added user has the password that graph() writes, so the logon succeeds and only the
    // reading of the table is refused.
    static const TestSystem system =
        newSystem({awkwardTable("ZAWK", 5)},
                  [](sapsim::SystemWriter &w) { w.addUser("800", "nosy", "demo"); });
    // Asked for in lower case, while the notices expect ZAWK: they show the name as it was sent to
    // the system.
    QList<QPair<QString, QString>> pairs{{"tableName", "zawk"}};
    for (const QString &a : attributes) {
        const qsizetype eq = a.indexOf(u'=');
        const auto given = std::find_if(pairs.begin(), pairs.end(),
                                        [&](const auto &p) { return p.first == a.left(eq); });
        if (given != pairs.end())
            given->second = a.mid(eq + 1);
        else
            pairs.append({a.left(eq), a.mid(eq + 1)});
    }
    const Outcome r = run(system, graph(pairs, columns));
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.csv.rows.isEmpty());
    const QStringList lines = r.errors.split(u'\n', Qt::SkipEmptyParts);
    const QString error =
        QStringLiteral("error: SAP error calling function 'BBP_RFC_READ_TABLE' (%1:").arg(key);
    // Finds the line of the error, the last one if there were several. The notice must be the very
    // next line, as it says nothing without the error before it.
    qsizetype at = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(error))
            at = i;
    QVERIFY2(at >= 0, qPrintable(r.errors));
    QVERIFY2(at + 1 < lines.size() && lines[at + 1] == "notice: " + notice, qPrintable(r.errors));
    QCOMPARE(r.errors.count(QStringLiteral("error:")), 1);
}

// One time-out or lost partner at the start once failed the run at once.
void TestEndToEnd::startRetried_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("nth");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // Logons: 1 describes the table, 2 and 3 are the started readers; call 1 is the describe.
    QTest::newRow("first logon") << "open" << 1 << "RFC_COMMUNICATION_FAILURE" << 0
                                 << "warning: WARNING: SAP connection error "
                                    "(RFC_COMMUNICATION_FAILURE:lost)";
    // The first call reads the table's description, before any reader has started, so this case
    // covers a retry outside the reading of blocks.
    QTest::newRow("describe call") << "invoke" << 1 << "RFC_TIME_OUT" << 0
                                   << "warning: Warning: SAP RFC_TIME_OUT calling function "
                                      "'BBP_RFC_READ_TABLE'. Waiting 0 seconds";
    QTest::newRow("a started reader's logon")
        << "open" << 3 << "RFC_COMMUNICATION_FAILURE" << 0
        << "warning: WARNING: SAP connection error (RFC_COMMUNICATION_FAILURE:lost)";
    QTest::newRow("a refused first logon") << "open" << 1 << "RFC_LOGON_FAILURE" << 1
                                           << "error: SAP connection error "
                                              "(RFC_LOGON_FAILURE:lost)";
}

void TestEndToEnd::startRetried()
{
    QFETCH(QString, op);
    QFETCH(int, nth);
    QFETCH(QString, key);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const Table table = awkwardTable("ZAWK", 30);
    // Only the call or logon numbered nth is to fail, so a second try succeeds. Whether the
    // program makes that second try depends on the kind of failure, which the key and the numbers
    // here set.
    const TestSystem system = newSystem({table}, [&](sapsim::SystemWriter &w) {
        const bool refused = key == u"RFC_LOGON_FAILURE";
        const bool timeOut = key == u"RFC_TIME_OUT";
        w.addFault(op.toStdString(), std::nullopt, nth, 1, refused ? 2 : 1,
                   refused   ? 3
                   : timeOut ? 4
                             : 1,
                   key.toStdString(), "lost");
    });
    const Outcome r = run(system, graph({{"tableName", "ZAWK"},
                                         {"maxCharOneRow", "200"},
                                         {"sleepTime", "0"},
                                         {"outputColumnName", "0"}}));
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.errors.contains(message), qPrintable(r.errors));
    if (exitCode == 0) {
        // The warnings of a retry contain the words connection error, but followed by a bracket.
        // The search is for the word with a colon, the mark of a reported error, so a retried
        // failure does not trip it.
        QVERIFY2(!r.errors.contains(QStringLiteral("error:")), qPrintable(r.errors));
        const QList<int> order{5, 0, 1, 2, 4, 6, 3};
        QCOMPARE(firstDifference(r.csv.rows, asCsvCells(expectedRows(table, order, false))), -1);
        QCOMPARE(r.csv.rows.size(), 30);
    } else {
        // Never tried again: no warning, one error.
        QVERIFY2(!r.errors.contains(QStringLiteral("warning:")), qPrintable(r.errors));
        QCOMPARE(r.errors.count(QStringLiteral("error:")), 1);
    }
}

// A signal that stops a run, whatever came before it, leaves -o's file as it was: only a complete
// run replaces it. What the run had read is kept, with the header, in FILE.partial.
void TestEndToEnd::interruptedRunKeepsTheFile_data()
{
    QTest::addColumn<QList<int>>("sent");
    QTest::addColumn<bool>("duringFirstCall");
    QTest::addColumn<bool>("beforeTheRun"); // held while it reads its input
    QTest::addColumn<int>("exitCode");
    QTest::newRow("SIGINT in a wait") << QList<int>{SIGINT} << false << false << 130;
    QTest::newRow("SIGTERM in a wait") << QList<int>{SIGTERM} << false << false << 143;
    // SIGUSR1 ends a program that does not handle it. Here it must neither do that nor decide the
    // exit code: the SIGTERM after it does, with 143.
    QTest::newRow("SIGUSR1, then SIGTERM") << QList<int>{SIGUSR1, SIGTERM} << false << false << 143;
    QTest::newRow("SIGINT in the first call") << QList<int>{SIGINT} << true << false << 130;
    QTest::newRow("SIGTERM in the first call") << QList<int>{SIGTERM} << true << false << 143;
    QTest::newRow("SIGUSR1, then SIGINT in the first call")
        << QList<int>{SIGUSR1, SIGINT} << true << false << 130;
    // duringFirstCall is set here too, since in both situations no row can have been read and the
    // checks at the end are the same.
    QTest::newRow("SIGTERM before the run starts") << QList<int>{SIGTERM} << true << true << 143;
}

void TestEndToEnd::interruptedRunKeepsTheFile()
{
    QFETCH(QList<int>, sent);
    QFETCH(bool, duringFirstCall);
    QFETCH(bool, beforeTheRun);
    QFETCH(int, exitCode);
    // About 600 KB of CSV in the first block: more than the writer holds back, so that it is
    // seen in the file; then a wait of 30 s. In the first call, a block takes 30 s, and the
    // table's description none: the logon and the description make the connection that the
    // stop cancels.
    const Table table = awkwardTable("ZAWK", 3000);
    const TestSystem system = newSystem({table}, [&](sapsim::SystemWriter &w) {
        if (duringFirstCall)
            w.addLatency("invoke", std::string("BBP_RFC_READ_TABLE"), 0, 25000);
    });
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("out.csv"));
    const QString partial = output + QStringLiteral(".partial");
    const QByteArray before("an older extraction\n");
    {
        // The inner block closes the file, so the old content is on disk before the program
        // starts.
        QFile file(output);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    QStringList options{"-o", output};
    const QByteArray fifo = QFile::encodeName(folder.filePath(QStringLiteral("input")));
    if (beforeTheRun) {
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        options << "--input" << QString::fromLocal8Bit(fifo);
    }
    QElapsedTimer clock;
    clock.start();
    QProcess *process = start(
        system, graph({{"tableName", "ZAWK"}, {"maxExtractSize", "1200"}, {"sleepTime2", "30"}}),
        options);
    int writer = -1;
    // Tells when the signal may be sent. In the first call the temporary file only has to exist,
    // as no rows are due yet; otherwise it must hold some bytes, which shows that rows have been
    // written.
    auto writing = [&] {
        const QStringList beside = leftBeside(folder.path());
        return beside.size() == 1 &&
               (duringFirstCall || QFileInfo(folder.filePath(beside.first())).size() > 0);
    };
    // The writing end opens once the program reads: it is past its signal watcher.
    // (QTRY_VERIFY evaluates its condition once more at the end.)
    auto opened = [&] {
        // Without a reader, a non-blocking open for writing fails at once instead of waiting, so
        // it can be tried again and again. Once it has succeeded the descriptor is kept, and a
        // further call opens nothing.
        if (writer < 0)
            writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        return writer >= 0;
    };
    if (beforeTheRun)
        QTRY_VERIFY_WITH_TIMEOUT(opened(), 30000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(writing(), 30000);
    const qint64 pid = process->processId();
    QVERIFY(pid > 0);
    // Several signals are sent one after the other, and exitCode belongs to the last. That one is
    // not waited for during a run, because the program may already have ended by then.
    for (const int signal : sent) {
        ::kill(pid_t(pid), signal);
        // Each is taken before the next comes, and before the run starts.
        if (signal != sent.last() || beforeTheRun)
            QTRY_VERIFY_WITH_TIMEOUT(!processstate::signalPending(pid, signal), 10000);
    }
    // Closing the last writer ends the program's input and lets it go on to the run. The signal
    // has been taken by now, so the run must not extract anything.
    if (writer >= 0)
        ::close(writer);
    const Outcome r = finish(process, clock);
    QVERIFY2(r.exitCode == exitCode, qPrintable(QString::number(r.exitCode) + u' ' + r.errors));
    // Less than the wait of 30 s between the blocks, so a program that slept through the signal is
    // found out.
    QVERIFY2(r.elapsedMs < 25000, "the run went on after the signal");
    // The old file must be unchanged byte for byte. What was read belongs in the partial file
    // only.
    QCOMPARE(contentsOf(output), before);
    QCOMPARE(leftBeside(folder.path()), QStringList());
    QVERIFY2(r.errors.contains("interrupted: '" + output + "' is left as it was"),
             qPrintable(r.errors));
    const QStringList header = headerOf(table, allColumns(table), true);
    if (duringFirstCall) {
        // Nothing was read: no partial file, or the header alone.
        if (QFile::exists(partial)) {
            const Csv csv = parseCsv(contentsOf(partial));
            QCOMPARE(csv.header, header);
            QCOMPARE(csv.rows.size(), 0);
        }
        return;
    }
    // The file showed rows, so the signal came in the first block or after it: a slow build may
    // still be delivering that block, and then the rows read so far are fewer.
    const Csv csv = parseCsv(contentsOf(partial));
    QCOMPARE(csv.header, header);
    const int rows = int(csv.rows.size());
    // The first block has 1200 rows and the run was stopped before a second one could come, so
    // there cannot be more. Zero is excluded here also because expectedRows() takes a count of 0
    // as no limit.
    QVERIFY2(rows > 0 && rows <= 1200, qPrintable(QString::number(rows)));
    const auto want = asCsvCells(expectedRows(table, allColumns(table), false, 0, rows));
    QCOMPARE(firstDifference(csv.rows, want), -1);
    // The message must give the same number of rows as the file holds.
    QVERIFY2(r.errors.contains(
                 QStringLiteral("the header and the %1 rows read so far are in '").arg(rows) +
                 partial + "'"),
             qPrintable(r.errors));
}

// Temporary files of runs that were killed are removed by the next run of the same output; a
// file of a living process, one still held, or one named otherwise stays.
void TestEndToEnd::leftoversOfEndedRunsRemoved()
{
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"));
    QVERIFY(ended.waitForStarted());
    // The process id is read while the program is known to QProcess, as processId() is 0 after the
    // end. Once waitForFinished() has returned, no process has this number any more.
    const QString gone = QString::number(ended.processId());
    QVERIFY(ended.waitForFinished());
    // The test's own process id: it certainly exists during the run, so a file that carries it
    // must stay.
    const QString living = QString::number(QCoreApplication::applicationPid());
    QTemporaryDir folder;
    // A name is made of a dot, the output's file name, .part-, the process id and a short ending.
    // These two fit completely and belong to a process that has ended, so they must go.
    const QStringList removed{".out.csv.part-" + gone + "-k3x9", ".out.csv.part-" + gone + "-a"};
    const QString held = ".out.csv.part-" + gone + "-held"; // by a process elsewhere, say
    // Each name differs in one point from those to be removed: a living process, no process id,
    // another output, a capital letter in the ending, something after the ending, no dot in front,
    // and a file that is locked.
    const QStringList kept{".out.csv.part-" + living + "-k3x9",
                           ".out.csv.part-k3x9",
                           ".other.csv.part-" + gone + "-k3x9",
                           ".out.csv.part-" + gone + "-K3",
                           ".out.csv.part-" + gone + "-k3x9.bak",
                           "out.csv.part-" + gone + "-k3x9",
                           held};
    for (const QString &name : removed + kept) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("a,b\n1,2\n");
    }
    // The lock belongs to this open descriptor, so it must stay open until the run is over. The
    // program then finds the file locked although the process in its name is gone.
    const int holder = ::open(QFile::encodeName(folder.filePath(held)).constData(), O_RDWR);
    QVERIFY(holder >= 0);
    QCOMPARE(::flock(holder, LOCK_EX), 0);
    const QString output = folder.filePath(QStringLiteral("out.csv"));
    const Outcome r =
        run(newSystem({awkwardTable("ZAWK", 5)}), graph({{"tableName", "ZAWK"}}), {"-o", output});
    ::close(holder);
    QCOMPARE(r.exitCode, 0);
    // Lists hidden files too, since nearly all of these names start with a dot. The new output is
    // taken out, and both lists are sorted because only the set of names matters.
    QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    left.removeOne(QStringLiteral("out.csv"));
    left.sort();
    QStringList want = kept;
    want.sort();
    QCOMPARE(left, want);
    for (const QString &name : removed)
        QVERIFY2(r.errors.contains("removed '" + name + "', left by a run that no longer exists"),
                 qPrintable(r.errors));
    QCOMPARE(parseCsv(contentsOf(output)).rows.size(), 5);
}

// Where -o sends the rows: `-` is standard output; a link, working or dangling, is written
// through and stays a link.
void TestEndToEnd::outputTargets_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("linkTo"); // empty: no link
    QTest::addColumn<bool>("linkTargetExists");
    QTest::addColumn<QString>("rowsIn"); // empty: standard output
    QTest::newRow("-o -") << "-" << QString() << false << QString();
    QTest::newRow("a working link") << "out.csv"
                                    << "real.csv" << true << "real.csv";
    QTest::newRow("a dangling link") << "out.csv"
                                     << "real.csv" << false << "real.csv";
    QTest::newRow("a dangling link into a folder") << "out.csv"
                                                   << "sub/real.csv" << false << "sub/real.csv";
    // Two links in a row: out.csv points to link2 and link2 to real.csv, which does not exist yet.
    // The rows must arrive in real.csv, at the end of the chain.
    QTest::newRow("a link to a dangling link") << "out.csv"
                                               << "link2" << false << "real.csv";
}

void TestEndToEnd::outputTargets()
{
    QFETCH(QString, output);
    QFETCH(QString, linkTo);
    QFETCH(bool, linkTargetExists);
    QFETCH(QString, rowsIn);
    QTemporaryDir folder;
    // Made in every case, though only one writes into it: the program is to create the file that a
    // link points to, in a folder that already exists.
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));
    if (linkTo == u"link2")
        QVERIFY(QFile::link(QStringLiteral("real.csv"), folder.filePath(linkTo)));
    // The link's target is relative, so it is looked up from the folder of the link.
    if (!linkTo.isEmpty())
        QVERIFY(QFile::link(linkTo, folder.filePath(output)));
    if (linkTargetExists) {
        QFile file(folder.filePath(linkTo));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("an older extraction\n");
    }
    const Table table = awkwardTable("ZAWK", 7);
    QElapsedTimer clock;
    clock.start();
    // The program runs inside the folder, so the relative output name is found there. The system
    // is a temporary object that lives until this whole statement is done, which is after finish()
    // has returned; start() in a statement of its own would outlive it.
    const Outcome r = finish(
        start(newSystem({table}), graph({{"tableName", "ZAWK"}}), {"-o", output}, folder.path()),
        clock);
    QVERIFY2(r.exitCode == 0, qPrintable(r.errors));
    const Csv csv = rowsIn.isEmpty() ? r.csv : parseCsv(contentsOf(folder.filePath(rowsIn)));
    QCOMPARE(csv.header, headerOf(table, allColumns(table), true));
    QCOMPARE(firstDifference(csv.rows, asCsvCells(expectedRows(table, allColumns(table), false))),
             -1);
    QCOMPARE(csv.rows.size(), 7);
    // Had the output been renamed over the link, a plain file would stand in its place and
    // symLinkTarget() would be empty.
    if (!linkTo.isEmpty())
        QCOMPARE(QFileInfo(folder.filePath(output)).symLinkTarget(),
                 QFileInfo(folder.filePath(linkTo)).absoluteFilePath());
    QStringList files = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    if (rowsIn.isEmpty())
        QCOMPARE(files, QStringList()); // no file named -
    QCOMPARE(leftBeside(folder.path()), QStringList());
}

// A graph path that names no file says what it names.
void TestEndToEnd::graphThatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "missing"
                             << "no such file";
    QTest::newRow("a folder") << "folder"
                              << "it is a folder, not a file";
    QTest::newRow("a device") << "/dev/null"
                              << "it is a device, not a file";
    QTest::newRow("a pipe") << "pipe"
                            << "it is a pipe, not a file";
}

void TestEndToEnd::graphThatIsNoFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir folder;
    // A kind that begins with a slash is itself the path. The others are names in the folder, and
    // for missing nothing is made there.
    QString path = kind.startsWith(u'/') ? kind : folder.filePath(kind);
    if (kind == u"folder")
        QVERIFY(QDir(folder.path()).mkdir(kind));
    // Nobody writes to this FIFO, so a program that simply opened it for reading would hang. It
    // has to see what the path is before it opens it.
    if (kind == u"pipe")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const Outcome r = run(newSystem({awkwardTable("ZAWK", 1)}), path);
    QCOMPARE(r.exitCode, 2);
    // The whole of standard error is compared, so the message must be the only one.
    QCOMPARE(r.errors,
             QStringLiteral("orvanto-run: cannot read graph '%1': %2\n").arg(path, message));
}

// Each program names its version and the library it is built on, and needs no display for it.
void TestEndToEnd::versions_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("library");
    // qVersion() gives the version of the library loaded at run time, so the programs must use the
    // same Qt as this test.
    const QString qt = QStringLiteral("Qt ") + QString::fromLatin1(qVersion());
    QTest::newRow("orvanto-run") << "orvanto-run" << qt;
    QTest::newRow("orvanto-studio") << "orvanto-studio" << qt;
    // The version is left open after the 3, because this test does not link to SQLite and cannot
    // know the rest.
    QTest::newRow("sapsim") << "sapsim/sapsim"
                            << "SQLite 3.";
}

void TestEndToEnd::versions()
{
    QFETCH(QString, program);
    QFETCH(QString, library);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.start(qEnvironmentVariable("ORVANTO_BIN_DIR") + u'/' + program, {"--version"});
    QVERIFY(process.waitForFinished(30000));
    const QString said = QString::fromUtf8(process.readAllStandardOutput());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, qPrintable(said + process.readAllStandardError()));
    // Takes the part after the last slash, as sapsim lies in a folder of its own but calls itself
    // by its plain name.
    const QString name = program.section(u'/', -1);
    // The pattern covers the complete output: name, version of two numbers, library in brackets
    // and one line end. Both inserted texts are escaped, so the dots in a version match only dots.
    const QRegularExpression line(
        QStringLiteral("^%1 \\d+\\.\\d+ \\(%2[\\d.]*\\)\n$")
            .arg(QRegularExpression::escape(name), QRegularExpression::escape(library)));
    QVERIFY2(line.match(said).hasMatch(), qPrintable(said));
}

// Sets up a QCoreApplication without any GUI, so the tests run without a display, while qWait()
// and the QTRY macros still have an event loop to work with.
QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_e2e_orvantorun.moc"
