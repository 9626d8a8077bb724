// Runs that read changed rows only, against a simulated system whose clock is 9 hours ahead
// of UTC: the rows of the window and no other, both ends included, and the mark that moves the
// next run's window.
#include "extracttestsystem.h"
#include "runharness.h"
#include "sap/saprfclibrary.h"

#include <QTest>

using namespace extracttest;
using sapsim::fixture::TestSystem;

namespace {

// The text names no zone, so Qt parses it as local time; setTimeSpec then relabels the same clock
// reading as UTC without converting it.
QDateTime utc(const char *text)
{
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    t.setTimeSpec(Qt::UTC);
    return t;
}

// With an overlap of 60 minutes, hi lies 15 minutes behind the clock: the first run's hi is
// 11:55:30 server time (02:55:30 UTC), the second's 12:55:30, and its lo 10:55:30.
const char *const firstClock = "2026-12-26T03:10:30";
const char *const secondClock = "2026-12-26T04:10:30";

// ID, CPUDT and CPUTM in server time, TS the same moment in UTC, ERDAT, AEDAT (blank: never
// changed).
Table changes()
{
    // Each row carries its moment twice, as CPUDT with CPUTM and, nine hours earlier, as TS, so a
    // window over either must pick the same rows: row 4 is 11:55:30 and 02:55:30.
    Table t{"ZDELTA",
            {{"ID", 'N', 4, "Row"},
             {"CPUDT", 'D', 8, "Entry date"},
             {"CPUTM", 'T', 6, "Entry time"},
             {"TS", 'P', 15, "Changed at (UTC)"},
             {"ERDAT", 'D', 8, "Created on"},
             {"AEDAT", 'D', 8, "Changed on"},
             {"MENGE", 'P', 13, "Quantity"}},
            {}};
    auto row = [&t](int id, const char *date, const char *time, long long ts, const char *erdat,
                    const char *aedat) {
        t.rows.push_back(
            {id, date, time, ts, erdat, *aedat ? sapsim::Value(aedat) : sapsim::Value(), id * 10});
    };
    // A day before the second run's lo: only a run without a lower end reads it.
    row(1, "20261225", "230000", 20261225140000LL, "20261201", "20261225");
    row(2, "20261226", "105529", 20261226015529LL, "20261226", "");         // just below lo
    row(3, "20261226", "105530", 20261226015530LL, "20261201", "20261226"); // at lo
    row(4, "20261226", "115530", 20261226025530LL, "20261201", "20261226"); // at the first hi
    row(5, "20261226", "115531", 20261226025531LL, "20261201", "20261226");
    row(6, "20261226", "125530", 20261226035530LL, "20261201", "20261226"); // at the second hi
    // One second past the second hi, so neither run reads it by time; by date alone it shares the
    // day 20261226 and is read.
    row(7, "20261226", "125531", 20261226035531LL, "20261201", "20261226");
    // Already the next day for the server, though still 26 December in UTC. Its AEDAT lies past
    // both windows, yet its ERDAT lets a first run over ERDAT;AEDAT take it.
    row(8, "20261227", "000100", 20261226150100LL, "20261201", "20261227");
    return t;
}

TestSystem::Build nineHoursAhead()
{
    return withTables({changes()}, [](sapsim::SystemWriter &w) {
        w.setSystem("timezone_offset_minutes", "540");
    });
}

// Turns the first column into a number and back, so leading zeros do not matter: 0003 and 3 both
// give 3. The rows keep their order, so the comparisons below check the order as well.
QStringList ids(const RunResult &r)
{
    QStringList out;
    for (const QStringList &row : r.rows)
        out.append(QString::number(row.value(0).toInt()));
    return out;
}

// An action on ZDELTA that a test can run more than once. The watermark and the overlap, in
// minutes, stay from one runAt to the next; the clock and the start are replaced each time.
struct DeltaAction : TestAction
{
    explicit DeltaAction(const QString &fields) : TestAction(QStringLiteral("ZDELTA"))
    {
        reader->deltaFields = fields;
        reader->deltaOverlap = 60;
        // Only the row's number: the watermark need not be among the columns.
        reader->readModeColumns = 1;
        reader->columns = QStringList{QStringLiteral("ID")};
        reader->outputColumnName = 0;
    }
    // Sets the clock and the start before calling run. The clock gives the same instant however
    // often it is asked, so hi can be worked out to the second. An empty previous stands for a
    // first run.
    RunResult runAt(const char *clock, bool markKept, const QJsonObject &previous)
    {
        const QDateTime now = utc(clock);
        reader->utcClock = [now] { return now; };
        reader->setIncrementalStart(IncrementalStart{markKept, previous, false});
        return run(*this);
    }
};

} // namespace

class TestDeltaRun : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, also after a failed check, so
    // no simulated system is left over for the next one.
    void cleanup() { system.reset(); }
    void twoRuns_data();
    void twoRuns();
    void noMarkKept();
    void refused_data();
    void refused();
    void libraryWithoutStructures();
    void job();

private:
    std::optional<TestSystem> system;
};

// Lists the rows expected from two runs an hour apart. The first has no lower end; the second
// starts 60 minutes before the first hi, so a row close to that hi can appear in both lists.
void TestDeltaRun::twoRuns_data()
{
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    const QStringList upToFirstHi{"1", "2", "3", "4"};
    // From 10:55:30 to 12:55:30: row 2 is one second early, row 7 one second late, and rows 3 and
    // 4 are read a second time.
    const QStringList secondWindow{"3", "4", "5", "6"};
    QTest::newRow("date and time") << "CPUDT CPUTM"
                                   << "" << upToFirstHi << secondWindow;
    QTest::newRow("timestamp in UTC") << "TS"
                                      << "" << upToFirstHi << secondWindow;
    // A date reads whole days: the blank AEDAT of row 2 is below any date.
    QTest::newRow("date only") << "AEDAT"
                               << "" << QStringList{"1", "2", "3", "4", "5", "6", "7"}
                               << QStringList{"3", "4", "5", "6", "7"};
    // The second run takes row 2 by its ERDAT, since its AEDAT is blank. Row 8 drops out there:
    // created on 1 December and changed on the 27th, it has no date in a window that holds only
    // the 26th.
    QTest::newRow("created or changed") << "ERDAT;AEDAT"
                                        << "" << QStringList{"1", "2", "3", "4", "5", "6", "7", "8"}
                                        << QStringList{"2", "3", "4", "5", "6", "7"};
    // The filter narrows the window and does not replace it: the second run's 3, 4, 5, 6 becomes
    // 4, 6.
    QTest::newRow("with a filter of the user's")
        << "CPUDT CPUTM"
        << "ID <> '0003' AND ID <> '0005'" << QStringList{"1", "2", "4"} << QStringList{"4", "6"};
}

// Runs one action twice, handing the mark of the first run to the second. The mark has to be taken
// between the runs, because the second run leaves its own in its place.
void TestDeltaRun::twoRuns()
{
    QFETCH(QString, fields);
    QFETCH(QString, filter);
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    system.emplace("delta", nineHoursAhead());
    DeltaAction action(fields);
    action.reader->filter = filter;

    const RunResult one = action.runAt(firstClock, true, {});
    QCOMPARE(one.outcome, ActionRunner::Finished);
    QCOMPARE(ids(one), first);
    QVERIFY2(one.logged(QStringLiteral("this first run reads every row up to")),
             qPrintable(one.logTexts().join(u'\n')));
    QCOMPARE(action.reader->getExpectedRowCount(), qint64(-1));
    const QJsonObject mark = action.reader->getIncrementalMark();
    QCOMPARE(mark.value(QLatin1String("lo")).toString(), QString());
    // A timestamp alone needs no server time.
    const bool utcOnly = fields == u"TS";
    QCOMPARE(mark.value(QLatin1String("hiLocal")).toString(),
             utcOnly ? QString() : QStringLiteral("20261226115530"));
    QCOMPARE(mark.value(QLatin1String("hiUtc")).toString(), QStringLiteral("20261226025530"));

    // The new lo comes from the mark, not from the second clock: 11:55:30 less the overlap of 60
    // minutes is 10:55:30.
    const RunResult two = action.runAt(secondClock, true, mark);
    QCOMPARE(two.outcome, ActionRunner::Finished);
    QCOMPARE(ids(two), second);
    QVERIFY2(two.logged(utcOnly ? QStringLiteral("changed from 2026-12-26 01:55:30 UTC to "
                                                 "2026-12-26 03:55:30 UTC.")
                                : QStringLiteral("changed from 2026-12-26 10:55:30 to 2026-12-26 "
                                                 "12:55:30 (the server's time, UTC+09:00).")),
             qPrintable(two.logTexts().join(u'\n')));
    QCOMPARE(action.reader->getIncrementalMark().value(QLatin1String("hiUtc")).toString(),
             QStringLiteral("20261226035530"));
}

// The studio keeps no mark: every run reads up to hi, whatever mark it was handed, and says so.
void TestDeltaRun::noMarkKept()
{
    // Had the stale mark been used, lo would be 10:55:30 and rows 1 and 2 would be missing.
    system.emplace("delta", nineHoursAhead());
    DeltaAction action(QStringLiteral("CPUDT CPUTM"));
    QJsonObject stale;
    stale.insert(QLatin1String("hiLocal"), QStringLiteral("20261226115530"));
    stale.insert(QLatin1String("hiUtc"), QStringLiteral("20261226025530"));
    const RunResult r = action.runAt(secondClock, false, stale);
    QCOMPARE(r.outcome, ActionRunner::Finished);
    QCOMPARE(ids(r), (QStringList{"1", "2", "3", "4", "5", "6"}));
    QCOMPARE(r.logTexts(4).filter(QStringLiteral("no mark")),
             QStringList{QStringLiteral("SAP Extraction: no mark of changed rows is kept for this "
                                        "run (its host keeps none), so it reads every row up to "
                                        "2026-12-26 12:55:30 (the server's time, UTC+09:00).")});
}

// Each row runs with the hiLocal 20261226020000 set in refused() and varies the fields and hiUtc.
// Rows that test the fields use the hiUtc 20261226010000, which lies before the clock and within a
// day of hiLocal, so the mark is not what fails.
void TestDeltaRun::refused_data()
{
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QString>("hiUtc");
    QTest::addColumn<QString>("error");
    // Well formed and two hours from hiLocal, so it passes the check for a usable pair and fails
    // because 04:00:00 is later than the clock's 03:10:30.
    QTest::newRow("mark in the future")
        << "CPUDT CPUTM"
        << "20261226040000"
        << "SAP Extraction: the mark of the previous run cannot be used: its hi 2026-12-26 "
           "04:00:00 UTC is in the future of the server's clock (2026-12-26 03:10:30 UTC).";
    QTest::newRow("damaged mark") << "AEDAT"
                                  << "2026-12-26"
                                  << "SAP Extraction: the mark of the previous run cannot be "
                                     "used: it holds no hiLocal and hiUtc as YYYYMMDDHHMMSS less "
                                     "than a day apart (hiLocal '20261226020000', hiUtc "
                                     "'2026-12-26').";
    // Thirteen digits, one short. For a timestamp alone the message speaks of hiUtc only, as no
    // server time is needed.
    QTest::newRow("damaged mark of a timestamp")
        << "TS"
        << "2026122602000"
        << "SAP Extraction: the mark of the previous run cannot be used: it holds no hiUtc as "
           "YYYYMMDDHHMMSS (hiUtc '2026122602000').";
    QTest::newRow("no such field") << "CPUDT CPUTX"
                                   << "20261226010000"
                                   << "SAP Extraction: deltaFields names CPUTX, which table "
                                      "ZDELTA does not have.";
    // Asked of the dictionary: a table reader may describe a packed field wider than its digits.
    QTest::newRow("a packed number")
        << "ERDAT;MENGE"
        << "20261226010000"
        << "SAP Extraction: deltaFields names MENGE (type P, 13 characters), which is neither a "
           "date nor a 15-digit timestamp; a time goes after its date, as in 'CPUDT CPUTM'.";
    QTest::newRow("a number") << "ID"
                              << "20261226010000"
                              << "SAP Extraction: deltaFields names ID (type N, 4 characters), "
                                 "which is neither a date nor a 15-digit timestamp; a time goes "
                                 "after its date, as in 'CPUDT CPUTM'.";
}

// What cannot give a window fails the run before a row is read, and says why.
void TestDeltaRun::refused()
{
    QFETCH(QString, fields);
    QFETCH(QString, hiUtc);
    QFETCH(QString, error);
    system.emplace("delta", nineHoursAhead());
    DeltaAction action(fields);
    QJsonObject previous;
    previous.insert(QLatin1String("hiLocal"), QStringLiteral("20261226020000"));
    previous.insert(QLatin1String("hiUtc"), hiUtc);
    const RunResult r = action.runAt(firstClock, true, previous);
    QCOMPARE(r.outcome, ActionRunner::Failed);
    QVERIFY(r.rows.isEmpty());
    QCOMPARE(r.logTexts(1), QStringList{error});
    // A failed run leaves no mark, so there is nothing to keep that would move the next window
    // past rows not yet read.
    QVERIFY(action.reader->getIncrementalMark().isEmpty());
}

// An old library cannot read the server's zone: a date needs it, a timestamp does not.
void TestDeltaRun::libraryWithoutStructures()
{
    system.emplace("delta", nineHoursAhead());
    QVERIFY(ensureRfcLibrary().goesOn());
    SAPRfcLibrary &rfc = sapRfcLibrary();
    const RfcGetStructureFn kept = rfc.RfcGetStructure;
    // rfc refers to the library object the runs use, so with the pointer cleared both runs meet a
    // library that lacks the function.
    rfc.RfcGetStructure = nullptr;

    DeltaAction dates(QStringLiteral("CPUDT CPUTM"));
    const RunResult r = dates.runAt(firstClock, true, {});
    DeltaAction stamps(QStringLiteral("TS"));
    const RunResult s = stamps.runAt(firstClock, true, {});
    // Restored before the first check on the results: a failing QCOMPARE returns from the test at
    // once and would leave the pointer null for whatever runs later in this process.
    rfc.RfcGetStructure = kept;

    QCOMPARE(r.outcome, ActionRunner::Failed);
    QCOMPARE(r.logTexts(1),
             QStringList{QStringLiteral("SAP Extraction: A run that reads changed rows only "
                                        "(deltaFields) needs the server's time zone, which the "
                                        "SAP library at '%1' cannot read: it lacks "
                                        "RfcGetStructure. Please install a newer SAP NetWeaver "
                                        "RFC library.")
                             .arg(rfcLibraryPath())});
    QCOMPARE(s.outcome, ActionRunner::Finished);
    QCOMPARE(ids(s), (QStringList{"1", "2", "3", "4"}));
}

// What a kept mark must match: the expanded logon's system, the client, the table, the filter
// and the watermark as set; nothing for an action that reads every row.
void TestDeltaRun::job()
{
    TestAction action(QStringLiteral("${T}"));
    action.globals.setVariable(QStringLiteral("T"), QStringLiteral("zdelta"));
    action.globals.setVariable(QStringLiteral("H"), QStringLiteral("sap01"));
    SAPReader &r = *action.reader;
    r.hostName = QStringLiteral("${H}");
    r.sysnr = QStringLiteral("00");
    r.client = QStringLiteral("100");
    r.filter = QStringLiteral("  BUKRS = '${T}'\n");
    // deltaFields is still unset here, so the action counts as one that reads every row.
    QVERIFY(r.getIncrementalJob().isEmpty());

    r.deltaFields = QStringLiteral("ERDAT;AEDAT");
    // Variables are expanded first, so the host and the system number give sap01/00. The table
    // name is put in upper case, while the filter only loses its outer blanks and newline: its
    // literal stays 'zdelta'.
    const QJsonObject job{{QStringLiteral("system"), QStringLiteral("sap01/00")},
                          {QStringLiteral("client"), QStringLiteral("100")},
                          {QStringLiteral("table"), QStringLiteral("ZDELTA")},
                          {QStringLiteral("filter"), QStringLiteral("BUKRS = 'zdelta'")},
                          {QStringLiteral("deltaFields"), QStringLiteral("ERDAT;AEDAT")}};
    QCOMPARE(r.getIncrementalJob(), job);
    // With load balancing sysid names the system; the host and number, though still set, no longer
    // count.
    r.loadBalancing = true;
    r.sysid = QStringLiteral("PRD");
    QCOMPARE(r.getIncrementalJob().value(QLatin1String("system")).toString(),
             QStringLiteral("PRD"));
}

QTEST_GUILESS_MAIN(TestDeltaRun)
#include "tst_deltarun.moc"
