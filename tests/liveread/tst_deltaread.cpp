// What a run of changed rows only gives a host beside its rows: every key the table has under
// the user's filter, for the host to find the deleted rows, read while a second user may write.
#include "extracttestsystem.h"
#include "live_writer.h"
#include "testsystem.h"

#include "plugin/sapreader.h"

#include <actionrunner.h>
#include <globalparameters.h>
#include <mainui.h>
#include <onerow.h>
#include <rowsink.h>

#include <QSet>
#include <QTest>

#include <sqlite3.h>

#include <functional>
#include <string>

using namespace extracttest;
using sapsim::fixture::TestSystem;

namespace {

constexpr int kRows = 300;
const QStringList keyNames{QStringLiteral("BUKRS"), QStringLiteral("BUDAT"),
                           QStringLiteral("DOCNR")};

QString twoDigits(int n)
{
    return QString::number(n).rightJustified(2, u'0');
}

// BUKRS, BUDAT and DOCNR (the key: a text, a date and an integer, so that typed values change
// how it is written), the watermarks AEDAT/AETIM and TSTMP, and three fields of 40 characters:
// with maxCharOneRow 60 or 80, three column groups or more.
struct DeltaTable
{
    struct Row
    {
        QString company;
        int day;
        int document;
        int month; // of AEDAT
    };
    QList<Row> rows;

    explicit DeltaTable(int n)
    {
        for (int r = 0; r < n; ++r)
            rows.append({QString::number(1000 * (1 + r % 4)), 1 + r % 28, r + 1, 1 + r % 12});
    }

    TestSystem::Build build(const TestSystem::Build &extra = {}) const
    {
        return [rows = rows, extra](sapsim::SystemWriter &w) {
            sapsim::addStandardLogon(w);
            sapsim::addStandardReaders(w);
            w.setSystem("row_order", "shuffled");
            w.addTable("ZDELK", {{"BUKRS", 'C', 4, 0, "Company", true},
                                 {"BUDAT", 'D', 8, 0, "Posting date", true},
                                 {"DOCNR", 'I', 10, 0, "Document", true},
                                 {"AEDAT", 'D', 8, 0, "Changed on"},
                                 {"AETIM", 'T', 6, 0, "Changed at"},
                                 {"TSTMP", 'P', 15, 0, "Changed (UTC)"},
                                 {"A", 'C', 40, 0, "Field A"},
                                 {"B", 'C', 40, 0, "Field B"},
                                 {"C", 'C', 40, 0, "Field C"}});
            for (const Row &row : rows) {
                const std::string n = std::to_string(row.document);
                w.addRow("ZDELK",
                         {row.company.toStdString(), ("202601" + twoDigits(row.day)).toStdString(),
                          row.document, ("2026" + twoDigits(row.month) + "15").toStdString(),
                          "120000", 20260115120000LL, "a " + n, "b " + n, "c " + n});
            }
            if (extra)
                extra(w);
        };
    }

    // The key as the run writes the cells of its fields.
    static QStringList key(const Row &row, bool typed)
    {
        const QString day = twoDigits(row.day);
        return {row.company,
                typed ? QStringLiteral("2026-01-") + day : QStringLiteral("202601") + day,
                QString::number(row.document)};
    }
};

// A host's window of changed rows, as the action adds it to the user's filter.
class WindowedReader : public SAPReader
{
public:
    using SAPReader::SAPReader;
    QString window;
    RunPlan runPlan() const override
    {
        RunPlan plan = SAPReader::runPlan();
        if (!window.isEmpty())
            plan.filter = plan.filter.trimmed().isEmpty() ? window
                                                          : QStringLiteral("( ") + plan.filter +
                                                                QStringLiteral(" ) AND ") + window;
        return plan;
    }
};

struct KeysAction
{
    KeysAction()
    {
        globals.plainPasswords = true;
        reader = std::make_unique<WindowedReader>(XMLNode(), &globals);
        reader->tableName = QStringLiteral("ZDELK");
        reader->password = QStringLiteral("demo");
        reader->keyRanges = true;
        reader->maxCharOneRow = 60;
        reader->maxExtractSize = QStringLiteral("40");
        reader->nRetry = 2;
        reader->sleepTime = 0;
        IncrementalStart start;
        start.markKept = true;
        start.wantKeys = true;
        reader->setIncrementalStart(start);
    }
    GlobalParameters globals;
    std::unique_ptr<WindowedReader> reader;
};

// Keeps the rows and the keys, with where the keys began.
class KeySink : public RowSink
{
public:
    void rowReady(int, const OneRow &row) override
    {
        QStringList cells;
        auto &writable = const_cast<OneRow &>(row);
        for (int i = 0; i < row.numberOfColumns(); ++i)
            cells.append(OneRow::decodeCell(writable.getAllColForWrite()[i]));
        rows.append(cells);
        rowsAfterKeys += keysBegun > 0 ? 1 : 0;
    }
    void keysBegin(const QStringList &fieldNames) override
    {
        ++keysBegun;
        names = fieldNames;
        if (onKeysBegin)
            onKeysBegin();
    }
    void keyReady(const QStringList &values) override
    {
        keys.append(values);
        if (onKey)
            onKey();
    }
    void rowsEnded(bool isComplete) override
    {
        complete = isComplete;
        keysBeforeEnd = int(keys.size());
    }

    QList<QStringList> rows;
    QStringList names;
    QList<QStringList> keys;
    int keysBegun = 0;
    int rowsAfterKeys = 0;
    int keysBeforeEnd = -1;
    bool complete = false;
    std::function<void()> onKeysBegin;
    std::function<void()> onKey;
};

struct KeysRun
{
    ActionRunner::Outcome outcome = ActionRunner::Finished;
    QStringList errors;
    QString log;
};

KeysRun runFor(KeysAction &action, KeySink &sink, ActionRunner **runner = nullptr)
{
    RecordingMainUI recorder;
    MainUI::setBackend(&recorder);
    ActionRunner running(action.reader.get(), &sink);
    if (runner)
        *runner = &running;
    KeysRun result;
    result.outcome = running.run();
    MainUI::setBackend(nullptr);
    result.errors = recorder.texts(1);
    result.log = recorder.texts().join(u'\n');
    return result;
}

// The keys that are the first three cells of each row.
QList<QStringList> keyCells(const QList<QStringList> &rows)
{
    QList<QStringList> keys;
    for (const QStringList &row : rows)
        keys.append(row.mid(0, 3));
    return keys;
}

// Every later call of the table reader fails, as a server that went away in the middle would
// make it; the system file is read at each call.
void failEveryCallFromNow(const std::string &path)
{
    sqlite3 *db = nullptr;
    QVERIFY(sqlite3_open(path.c_str(), &db) == SQLITE_OK);
    char *error = nullptr;
    const int rc = sqlite3_exec(
        db,
        "INSERT INTO sim_faults (op, function, nth, count, code, grp, key, message) VALUES "
        "('invoke', NULL, 1, 1000000000, 5, 1, 'KEYS_BROKEN', 'the keys broke')",
        nullptr, nullptr, &error);
    const QString message = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

} // namespace

class TestDeltaRead : public QObject
{
    Q_OBJECT

private slots:
    void keysAreTheTablesUnderTheFilter_data();
    void keysAreTheTablesUnderTheFilter();
    void keysBesideASecondUser();
    void keyReadStoppedOrFailedIsNoCompleteRun_data();
    void keyReadStoppedOrFailedIsNoCompleteRun();
    void keysNeedKeyRanges();
    void watermarkComparedAcrossGroups_data();
    void watermarkComparedAcrossGroups();
};

// The rows are those of the window; the keys every key under the user's filter, written as the
// key cells of the rows are, whatever the window, the groups or the parallel reads.
void TestDeltaRead::keysAreTheTablesUnderTheFilter_data()
{
    QTest::addColumn<bool>("typed");
    QTest::addColumn<int>("maxCharOneRow");
    QTest::addColumn<int>("parallelReads");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("fromMonth"); // the window: AEDAT from the 15th of that month; 0: none
    QTest::addColumn<bool>("changedRowsOnly"); // the window is the action's, after a kept mark
    QTest::newRow("one group, whole table") << false << 512 << 1 << "" << 0 << false;
    QTest::newRow("typed, three groups, four reads") << true << 60 << 4 << "" << 0 << false;
    QTest::newRow("typed, filter, window") << true << 60 << 4 << "BUKRS <> '3000'" << 10 << false;
    QTest::newRow("untyped, filter, window, one read")
        << false << 60 << 1 << "BUKRS <> '1000'" << 7 << false;
    QTest::newRow("window that holds no row") << true << 60 << 2 << "" << 13 << false;
    QTest::newRow("changed rows only after a kept mark")
        << true << 60 << 4 << "BUKRS <> '4000'" << 9 << true;
}

void TestDeltaRead::keysAreTheTablesUnderTheFilter()
{
    QFETCH(bool, typed);
    QFETCH(int, maxCharOneRow);
    QFETCH(int, parallelReads);
    QFETCH(QString, filter);
    QFETCH(int, fromMonth);
    QFETCH(bool, changedRowsOnly);
    const DeltaTable table(kRows);
    const TestSystem system("keys", table.build());
    KeysAction action;
    action.reader->typedValues = typed;
    action.reader->maxCharOneRow = maxCharOneRow;
    action.reader->parallelReads = parallelReads;
    action.reader->filter = filter;
    if (changedRowsOnly) {
        // A date alone reads the last mark's day again: from the 15th on.
        const QString hi =
            QStringLiteral("2026") + twoDigits(fromMonth) + QStringLiteral("15010000");
        action.reader->deltaFields = QStringLiteral("AEDAT");
        IncrementalStart start;
        start.markKept = true;
        start.wantKeys = true;
        start.previousMark = {{"lo", ""}, {"hi", hi}, {"hiLocal", hi}, {"hiUtc", hi}};
        action.reader->setIncrementalStart(start);
    } else if (fromMonth > 0)
        action.reader->window =
            QStringLiteral("AEDAT >= '2026%1%2'").arg(twoDigits(fromMonth), QStringLiteral("15"));
    KeySink sink;
    const KeysRun r = runFor(action, sink);
    QVERIFY2(r.outcome == ActionRunner::Finished, qPrintable(r.log));
    QVERIFY(sink.complete);

    QList<QStringList> wantKeys, wantRowKeys;
    const QString excluded = filter.isEmpty() ? QString() : filter.section(u'\'', 1, 1);
    for (const DeltaTable::Row &row : table.rows) {
        if (row.company == excluded)
            continue;
        wantKeys.append(DeltaTable::key(row, typed));
        if (row.month >= fromMonth)
            wantRowKeys.append(DeltaTable::key(row, typed));
    }
    const auto byKey = [](const QStringList &a, const QStringList &b) {
        return a[0] != b[0]   ? a[0] < b[0]
               : a[1] != b[1] ? a[1] < b[1]
                              : a[2].toInt() < b[2].toInt();
    };
    std::sort(wantKeys.begin(), wantKeys.end(), byKey);
    std::sort(wantRowKeys.begin(), wantRowKeys.end(), byKey);
    QCOMPARE(sink.keysBegun, 1);
    QCOMPARE(sink.names, keyNames);
    QCOMPARE(sink.rowsAfterKeys, 0);
    QCOMPARE(sink.keysBeforeEnd, int(sink.keys.size()));
    QCOMPARE(keyCells(sink.rows).size(), wantRowKeys.size());
    QCOMPARE(firstDifference(keyCells(sink.rows), wantRowKeys), -1);
    QCOMPARE(sink.keys.size(), wantKeys.size());
    QCOMPARE(firstDifference(sink.keys, wantKeys), -1);
}

// A second user inserts, deletes and changes rows while the run reads rows and keys: every key
// the writer left alone is there once, no key twice, every key in order and under the filter.
void TestDeltaRead::keysBesideASecondUser()
{
    const DeltaTable table(4000);
    const TestSystem system("keyslive", table.build([](sapsim::SystemWriter &w) {
        w.addLatency("invoke", std::nullopt, 2, 0);
    }));
    KeysAction action;
    action.reader->parallelReads = 4;
    action.reader->filter = QStringLiteral("BUKRS <> '2000'");
    action.reader->maxExtractSize = QStringLiteral("200");
    sapsim::LiveWriteOptions options;
    options.table = "ZDELK";
    options.every = std::chrono::milliseconds(3);
    options.inserts = 2;
    options.deletes = 2;
    options.changes = 2;
    options.commits = 1000000;
    options.duration = std::chrono::milliseconds(60000);
    options.seed = 11;
    sapsim::LiveWriter writer(system.path(), options);
    KeySink sink;
    const KeysRun r = runFor(action, sink);
    const sapsim::LiveWriteLog log = writer.finish();
    QVERIFY2(log.error.empty(), log.error.c_str());
    QVERIFY2(log.commits > 5, qPrintable(QString::number(log.commits)));
    QVERIFY2(r.outcome == ActionRunner::Finished, qPrintable(r.log));

    QSet<QString> touched;
    for (const sapsim::LiveWriteEvent &e : log.events)
        touched.insert(QString::fromStdString(e.key.at(0)).trimmed() + u'|' +
                       QString::fromStdString(e.key.at(1)) + u'|' +
                       QString::fromStdString(e.key.at(2)).trimmed());
    QSet<QString> seen;
    QStringList previous;
    int outOfOrder = 0, doubled = 0, outsideFilter = 0;
    for (const QStringList &key : std::as_const(sink.keys)) {
        const QString id = key.join(u'|');
        doubled += seen.contains(id) ? 1 : 0;
        seen.insert(id);
        outsideFilter += key[0] == u"2000" ? 1 : 0;
        if (!previous.isEmpty() &&
            (previous[0] > key[0] ||
             (previous[0] == key[0] &&
              (previous[1] > key[1] ||
               (previous[1] == key[1] && previous[2].toInt() >= key[2].toInt())))))
            ++outOfOrder;
        previous = key;
    }
    int lost = 0;
    for (const DeltaTable::Row &row : table.rows) {
        const QString id = DeltaTable::key(row, false).join(u'|');
        if (row.company != u"2000" && !touched.contains(id) && !seen.contains(id))
            ++lost;
    }
    qInfo("%lld commits, %lld keys", log.commits, qint64(sink.keys.size()));
    QCOMPARE(doubled, 0);
    QCOMPARE(outOfOrder, 0);
    QCOMPARE(outsideFilter, 0);
    QCOMPARE(lost, 0);
}

// A stop while the keys are read stops the run, and a failure fails it: either way the host
// is told that the run is not complete, so it deletes nothing.
void TestDeltaRead::keyReadStoppedOrFailedIsNoCompleteRun_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("stopped") << true;
    QTest::newRow("failed") << false;
}

void TestDeltaRead::keyReadStoppedOrFailedIsNoCompleteRun()
{
    QFETCH(bool, stop);
    const DeltaTable table(kRows);
    const TestSystem system("keysend", table.build());
    KeysAction action;
    action.reader->parallelReads = 2;
    action.reader->maxExtractSize = QStringLiteral("10");
    action.reader->nRetry = 0;
    KeySink sink;
    ActionRunner *runner = nullptr;
    if (stop)
        sink.onKey = [&runner] { runner->interrupt(); };
    else
        sink.onKeysBegin = [&system] { failEveryCallFromNow(system.path()); };
    const KeysRun r = runFor(action, sink, &runner);
    QCOMPARE(r.outcome, stop ? ActionRunner::Interrupted : ActionRunner::Failed);
    QVERIFY(!sink.complete);
    QCOMPARE(sink.rows.size(), kRows);
    QVERIFY2(sink.keys.size() < kRows, qPrintable(QString::number(sink.keys.size())));
    if (!stop) {
        QCOMPARE(r.errors.size(), 1);
        QVERIFY2(r.errors.constFirst().contains(u"KEYS_BROKEN"), qPrintable(r.errors.join(u'\n')));
    } else {
        QCOMPARE(r.errors, QStringList());
    }
}

void TestDeltaRead::keysNeedKeyRanges()
{
    const DeltaTable table(10);
    const TestSystem system("keysrows", table.build());
    KeysAction action;
    action.reader->keyRanges = false;
    KeySink sink;
    const KeysRun r = runFor(action, sink);
    QCOMPARE(r.outcome, ActionRunner::Failed);
    QCOMPARE(r.errors.size(), 1);
    QVERIFY2(r.errors.constFirst().contains(u"Read by key ranges"),
             qPrintable(r.errors.join(u'\n')));
    QVERIFY(sink.rows.isEmpty());
    QCOMPARE(sink.keysBegun, 0);
}

// Row 17 changes once, between the calls of group 0 and group 1 of its range. With a date and a
// time or a timestamp, the groups carry the watermark instead of being read twice: a change
// that moves it is read again and comes from one moment; one that leaves it alone goes unseen,
// which is why a date alone, the same for a whole day's changes, keeps the full check.
void TestDeltaRead::watermarkComparedAcrossGroups_data()
{
    QTest::addColumn<QString>("deltaFields");
    QTest::addColumn<QString>("newMark"); // the watermark the change writes; empty: left alone
    QTest::addColumn<bool>("markOutput");
    QTest::addColumn<bool>("oneMoment");
    QTest::addColumn<int>("maxCharOneRow");
    QTest::addColumn<int>("maxConnections");
    QTest::newRow("date and time, moved") << "AEDAT AETIM"
                                          << "AETIM = '130000'" << true << true << 100 << 200;
    QTest::newRow("timestamp, moved") << "TSTMP"
                                      << "TSTMP = 20260115130000" << true << true << 100 << 200;
    QTest::newRow("date and time not output, moved")
        << "aedat  aetim"
        << "AETIM = '130000'" << false << true << 100 << 200;
    QTest::newRow("timestamp or date and time, moved")
        << "TSTMP;AEDAT AETIM"
        << "AETIM = '130000'" << true << true << 100 << 200;
    QTest::newRow("date and time, left alone") << "AEDAT AETIM"
                                               << "" << true << false << 100 << 200;
    QTest::newRow("date alone, left alone") << "AEDAT"
                                            << "" << true << true << 100 << 200;
    QTest::newRow("date or timestamp, left alone") << "AEDAT;TSTMP"
                                                   << "" << false << true << 100 << 200;
    // With maxCharOneRow 80 the watermark takes a fourth group, one more than the budget.
    QTest::newRow("date and time, a group more than the budget: full check")
        << "AEDAT AETIM"
        << "" << true << true << 80 << 3;
    QTest::newRow("no watermark, left alone") << ""
                                              << "" << true << true << 100 << 200;
}

void TestDeltaRead::watermarkComparedAcrossGroups()
{
    QFETCH(QString, deltaFields);
    QFETCH(QString, newMark);
    QFETCH(bool, markOutput);
    QFETCH(bool, oneMoment);
    QFETCH(int, maxCharOneRow);
    QFETCH(int, maxConnections);
    const DeltaTable table(60);
    QString change = QStringLiteral("A = 'new a', B = 'new b', C = 'new c'");
    if (!newMark.isEmpty())
        change += QStringLiteral(", ") + newMark;
    const TestSystem system("moment", table.build([change](sapsim::SystemWriter &w) {
        w.addChange(std::nullopt, "ZDELK", 2, 1000000, "DOCNR = 17", change.toStdString());
    }));
    KeysAction action;
    action.reader->setIncrementalStart(IncrementalStart{});
    action.reader->deltaFields = deltaFields;
    action.reader->maxCharOneRow = maxCharOneRow;
    action.reader->maxConnections = maxConnections;
    action.reader->maxExtractSize = QStringLiteral("1000");
    action.reader->parallelReads = 1;
    QStringList columns{QStringLiteral("BUKRS"), QStringLiteral("BUDAT"), QStringLiteral("DOCNR"),
                        QStringLiteral("A"),     QStringLiteral("B"),     QStringLiteral("C")};
    if (markOutput)
        columns << QStringLiteral("AEDAT") << QStringLiteral("AETIM") << QStringLiteral("TSTMP");
    action.reader->readModeColumns = 1;
    action.reader->columns = columns;
    KeySink sink;
    const KeysRun r = runFor(action, sink);
    QVERIFY2(r.outcome == ActionRunner::Finished, qPrintable(r.log));
    QCOMPARE(sink.rows.size(), 60);
    QCOMPARE(sink.keysBegun, 0);
    const QStringList changed{QStringLiteral("new a"), QStringLiteral("new b"),
                              QStringLiteral("new c")};
    int found = 0;
    for (const QStringList &row : std::as_const(sink.rows)) {
        if (row[2] != u"17")
            continue;
        ++found;
        const QStringList cells = row.mid(3, 3);
        if (oneMoment)
            QCOMPARE(cells, changed);
        else
            QVERIFY2(cells != changed && cells.contains(QStringLiteral("new c")),
                     qPrintable(cells.join(u',')));
    }
    QCOMPARE(found, 1);
    QCOMPARE(r.errors, QStringList());
}

QTEST_GUILESS_MAIN(TestDeltaRead)
#include "tst_deltaread.moc"
