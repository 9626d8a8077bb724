// The parts of an incremental run that need no server: the kept state's JSON and the check that
// it belongs to this job, the state file with its lock, which keys can carry a merge, and the
// options that make no sense together.
#include "commandline.h"
#include "keptstate.h"
#include "pgmerge.h"
#include "statefile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The job the cases start from. A case that needs a difference changes, adds or removes keys in a
// copy, so the rest stays equal and the key to be reported is known.
QJsonObject job(const QString &table = QStringLiteral("ZSALES"))
{
    return QJsonObject{{"system", "sap.example.com/00"},
                       {"client", "800"},
                       {"table", table},
                       {"filter", "BUKRS = '1000'"},
                       {"deltaFields", "CPUDT CPUTM"}};
}

// A filled mark for the state file tests. They compare it as a whole object and do not interpret
// its times.
QJsonObject mark()
{
    return QJsonObject{{"lo", "2026-12-25 02:00:00"},
                       {"hi", "2026-12-26 03:00:00"},
                       {"hiLocal", "20261226030000"}};
}

// True when the open succeeds and the byte count matches. Empty data succeeds too: write returns
// 0, which equals the size, and the open has already created the file. The case of an empty state
// file depends on that.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

// Qt Test fills a test's table from the slot of the same name ending in _data, so the two names
// must stay a pair, and the columns added there must match the QFETCH calls in name and type.
class TestIncrementalUnits : public QObject
{
    Q_OBJECT

private slots:
    void stateJson_data();
    void stateJson();
    void jobDifference_data();
    void jobDifference();
    void stateFileRoundTripAndFirstRun();
    void damagedOrForeignStateFails_data();
    void damagedOrForeignStateFails();
    void secondRunOfAStateIsRefused();
    void keyForAMerge_data();
    void keyForAMerge();
    void optionCombinations_data();
    void optionCombinations();
    void optionsNeedAGraphReadingChangedRows();
};

void TestIncrementalUnits::stateJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("why"); // empty: read
    QTest::newRow("job and mark") << QByteArray(R"({"job": {"table": "T"}, "mark": {"hi": "x"}})")
                                  << QString();
    // The text ends after 35 bytes, inside a key. The expected position is one past that end, 36.
    QTest::newRow("cut off") << QByteArray(R"({"job": {"table": "T"}, "mark": {"h)")
                             << "not JSON: unterminated string at byte 36";
    QTest::newRow("empty file") << QByteArray() << "not JSON: illegal value at byte 0";
    QTest::newRow("an array") << QByteArray("[1, 2]") << "not a JSON object";
    QTest::newRow("no mark") << QByteArray(R"({"job": {"table": "T"}})") << "no object \"mark\"";
    QTest::newRow("a mark that is a text")
        << QByteArray(R"({"job": {"table": "T"}, "mark": "x"})") << "no object \"mark\"";
    // Both objects are there, but a job without keys is refused: it would leave nothing to compare
    // a later run with.
    QTest::newRow("an empty job") << QByteArray(R"({"job": {}, "mark": {"hi": "x"}})")
                                  << "an empty job or mark";
}

void TestIncrementalUnits::stateJson()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, why);
    KeptState state;
    QString error;
    QCOMPARE(keptstate::parse(json, &state, &error), why.isEmpty());
    // Compared on success as well, so a parse that works must leave the error empty.
    QCOMPARE(error, why);
    if (!why.isEmpty())
        return;
    // What is written reads back as it was.
    KeptState again;
    QVERIFY(keptstate::parse(keptstate::toJson(state), &again, &error));
    QCOMPARE(again.job, state.job);
    QCOMPARE(again.mark, state.mark);
}

// key is what firstDifference must return and text is what differenceText makes of it. The kept
// job goes first and this run's second; swapping them would swap the two values in the message.
void TestIncrementalUnits::jobDifference_data()
{
    QTest::addColumn<QJsonObject>("kept");
    QTest::addColumn<QJsonObject>("current");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("the same job") << job() << job() << QString() << QString();
    QJsonObject otherFilter = job();
    otherFilter.insert("filter", "BUKRS = '2000'");
    QTest::newRow("another filter") << job() << otherFilter << "filter"
                                    << "its filter is \"BUKRS = '1000'\", this run's is "
                                       "\"BUKRS = '2000'\"";
    // Several keys differ: the one the contract names first is named.
    QJsonObject otherSystem = job(QStringLiteral("ZOTHER"));
    otherSystem.insert("system", "other/01");
    QTest::newRow("system before table")
        << job() << otherSystem << "system"
        << "its system is \"sap.example.com/00\", this run's is \"other/01\"";
    QJsonObject fewer = job();
    fewer.remove("deltaFields");
    // The key is in this run's job but not in the kept one, and the next case is the reverse, so
    // the comparison has to cover the keys of both sides.
    QTest::newRow("a key the kept job lacks") << fewer << job() << "deltaFields"
                                              << "its deltaFields is not given, this run's is "
                                                 "\"CPUDT CPUTM\"";
    QJsonObject more = job();
    // A number under a key that job() does not set: the expected text shows 60 bare, while texts
    // are quoted.
    more.insert("overlap", 60);
    QTest::newRow("a key beyond the known ones") << more << job() << "overlap"
                                                 << "its overlap is 60, this run's is not given";
}

void TestIncrementalUnits::jobDifference()
{
    QFETCH(QJsonObject, kept);
    QFETCH(QJsonObject, current);
    QFETCH(QString, key);
    QFETCH(QString, text);
    QCOMPARE(keptstate::firstDifference(kept, current), key);
    if (!key.isEmpty())
        QCOMPARE(keptstate::differenceText(key, kept, current), text);
}

// Goes through the whole sequence on one path: startRun, write, release, startRun again. The
// braces matter, since destroying the first StateFile gives up its lock; without them the second
// startRun would be refused. The listing includes hidden files, so a temporary file left behind by
// write would show up.
void TestIncrementalUnits::stateFileRoundTripAndFirstRun()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sales.json"));
    IncrementalStart start;
    QString error;
    {
        StateFile state(path);
        QVERIFY2(state.startRun(job(), &start, &error), qPrintable(error));
        // With no state file yet, startRun succeeds and markKept is true although there is no
        // earlier mark. The empty previousMark is what shows a first run.
        QVERIFY(start.markKept);
        QVERIFY(start.previousMark.isEmpty());
        QVERIFY2(state.write({job(), mark()}, &error), qPrintable(error));
    }
    // Nothing is left beside it but the lock file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"sales.json", "sales.json.lock"}));
    StateFile again(path);
    IncrementalStart next;
    QVERIFY2(again.startRun(job(), &next, &error), qPrintable(error));
    QVERIFY(next.markKept);
    QCOMPARE(next.previousMark, mark());
}

// The messages keep %1 for the path, which is not known until the test has made its temporary
// directory.
void TestIncrementalUnits::damagedOrForeignStateFails_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    // The content is 41 bytes long, so the position is again one past its end, 42.
    QTest::newRow("cut off") << QByteArray(R"({"job": {"table": "ZSALES"}, "mark": {"hi)")
                             << "the state file '%1' is damaged (not JSON: unterminated string "
                                "at byte 42); it is not taken as a first run: remove it to read "
                                "everything again";
    // A file that exists but is empty is an error, unlike a file that is not there, which means a
    // first run.
    QTest::newRow("empty") << QByteArray()
                           << "the state file '%1' is damaged (not JSON: illegal value at byte "
                              "0); it is not taken as a first run: remove it to read everything "
                              "again";
    // toJson makes a well-formed state here, so the refusal comes from comparing the jobs, which
    // differ in the table.
    QTest::newRow("of another table")
        << keptstate::toJson({job(QStringLiteral("ZOTHER")), mark()})
        << "the state file '%1' belongs to another job (its table is \"ZOTHER\", this run's is "
           "\"ZSALES\"); give another --state, or remove it to read everything again";
}

void TestIncrementalUnits::damagedOrForeignStateFails()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    QVERIFY(writeFile(path, content));
    StateFile state(path);
    IncrementalStart start;
    QString error;
    QVERIFY(!state.startRun(job(), &start, &error));
    QCOMPARE(error, message.arg(path));
    // No mark may come out of a failed start, or a caller could go on from a point that belongs to
    // another job.
    QVERIFY(start.previousMark.isEmpty());
    // The file is left for the user to look at.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

void TestIncrementalUnits::secondRunOfAStateIsRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    QString error;
    IncrementalStart start;
    // Held by pointer so that the test can destroy it midway and so release its lock.
    auto first = std::make_unique<StateFile>(path);
    QVERIFY2(first->startRun(job(), &start, &error), qPrintable(error));
    StateFile second(path);
    // The lock also holds between two objects of one process, so the test needs no second program.
    QVERIFY(!second.startRun(job(), &start, &error));
    QCOMPARE(
        error,
        QStringLiteral("another run of the state '%1' is going (it holds '%1.lock')").arg(path));
    // Once the first is done, the next may go.
    first.reset();
    // The refused object is still alive at this point, so a failed startRun must not keep the lock
    // either.
    StateFile third(path);
    QVERIFY2(third.startRun(job(), &start, &error), qPrintable(error));
}

// Positions count the table's fields from 1. The check looks for a gap in the key positions, and
// the expected problem names the position that is missing.
void TestIncrementalUnits::keyForAMerge_data()
{
    QTest::addColumn<QList<int>>("keyPositions");
    QTest::addColumn<QList<int>>("otherPositions");
    QTest::addColumn<QString>("problem");
    // 2 and 1 together leave no gap, whatever their order. The gap between the other fields, 3 and
    // 7, does not matter.
    QTest::newRow("the whole key, in another order")
        << QList<int>{2, 1} << QList<int>{3, 7} << QString();
    QTest::newRow("no key field")
        << QList<int>{} << QList<int>{3, 4}
        << "its columns hold no key field (the key fields were not chosen, or the dictionary "
           "could not be read)";
    QTest::newRow("the client not chosen")
        << QList<int>{2, 3} << QList<int>{5}
        << "the key field at position 1 of the table is not among the columns; choose every key "
           "field";
    // 1 and 3 are there, so 2 is missing. Field 4 is not a key field and plays no part.
    QTest::newRow("a key field in the middle not chosen")
        << QList<int>{1, 3} << QList<int>{4}
        << "the key field at position 2 of the table is not among the columns; choose every key "
           "field";
}

void TestIncrementalUnits::keyForAMerge()
{
    QFETCH(QList<int>, keyPositions);
    QFETCH(QList<int>, otherPositions);
    QFETCH(QString, problem);
    QList<PgColumn> columns;
    for (const QList<int> *list : {&keyPositions, &otherPositions})
        for (int p : *list) {
            PgColumn c;
            c.name = QStringLiteral("f%1").arg(p);
            c.position = p;
            // The loop goes over the two lists by address, so comparing pointers tells which list
            // a column came from, even if both held equal values.
            c.key = list == &keyPositions;
            columns.append(c);
        }
    QCOMPARE(pgmerge::keyProblem(columns), problem);
    if (problem.isEmpty()) {
        QStringList keys;
        for (const PgColumn &c : pgmerge::keyColumns(columns))
            keys.append(c.name);
        // The keys went in as f2, f1 and must come out by position. The expected names are fixed,
        // so another accepted case needs the key positions 1 and 2 as well.
        QCOMPARE(keys, (QStringList{"f1", "f2"}));
    }
}

void TestIncrementalUnits::optionCombinations_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error"); // empty: accepted
    const QString db = QStringLiteral("--database=dbname=x");
    QTest::newRow("merge") << QStringList{db, "--load", "merge", "g"} << QString();
    QTest::newRow("merge with deletes")
        << QStringList{db, "--load=merge", "--deletes", "g"} << QString();
    QTest::newRow("full, said") << QStringList{db, "--load", "full", "g"} << QString();
    QTest::newRow("state with a file")
        << QStringList{"-o", "o.csv", "--state", "s.json", "g"} << QString();
    // --deletes is accepted with a file even when no --state is given.
    QTest::newRow("keys beside a file")
        << QStringList{"-o", "o.csv", "--deletes", "g"} << QString();
    QTest::newRow("another mode") << QStringList{db, "--load", "append", "g"}
                                  << "--load needs full or merge";
    QTest::newRow("merge without a database")
        << QStringList{"-o", "o.csv", "--load", "merge", "g"} << "--load goes with --database";
    QTest::newRow("state on standard output")
        << QStringList{"--state", "s.json", "g"}
        << "--state needs -o FILE: the mark moves only once the file has taken its place";
    QTest::newRow("state with a database")
        << QStringList{db, "--load", "merge", "--state", "s.json", "g"}
        << "--state goes with -o FILE; a load into the database keeps its mark in table "
           "orvanto_state";
    QTest::newRow("state is the output") << QStringList{"-o", "o.csv", "--state", "o.csv", "g"}
                                         << "--state and -o name the same file";
    // No --load is given, and the message speaks of a full load: that is the mode when nothing is
    // said.
    QTest::newRow("deletes with a full load")
        << QStringList{db, "--deletes", "g"}
        << "--deletes goes with --load merge: a full load makes the table anew, without the "
           "deleted rows";
    QTest::newRow("deletes on standard output")
        << QStringList{"--deletes", "g"}
        << "--deletes needs -o FILE (the keys go to FILE.keys.csv) or --database with --load "
           "merge";
}

void TestIncrementalUnits::optionCombinations()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    RunOptions options;
    QString why;
    QCOMPARE(parseCommandLine(args, &options, &why), error.isEmpty());
    QCOMPARE(why, error);
}

// The arguments alone do not tell what the graph reads, so this check is separate from parsing and
// takes the answer as a flag, true for a graph that reads changed rows. It returns the message, or
// an empty text when the options fit.
void TestIncrementalUnits::optionsNeedAGraphReadingChangedRows()
{
    RunOptions options;
    QString why;
    QVERIFY(parseCommandLine({"--database", "dbname=x", "--load", "merge", "--deletes", "g.xml"},
                             &options, &why));
    QCOMPARE(optionsNeedingChangedRows(options, true), QString());
    // Both --load merge and --deletes are set here; the message names the former and takes the
    // graph's name from the parsed options.
    QCOMPARE(optionsNeedingChangedRows(options, false),
             QStringLiteral("--load merge needs a graph that reads changed rows only "
                            "(deltaFields); 'g.xml' reads every row"));
    // Without --load merge or --deletes, a graph that reads every row is accepted.
    RunOptions plain;
    QVERIFY(parseCommandLine({"--database", "dbname=x", "g.xml"}, &plain, &why));
    QCOMPARE(optionsNeedingChangedRows(plain, false), QString());
}

QTEST_GUILESS_MAIN(TestIncrementalUnits)
#include "tst_incremental_units.moc"
