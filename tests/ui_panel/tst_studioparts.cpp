// Parts of orvanto-studio on their own: the time left of a run, what its log says about its
// outcome, and the host's stand-in column list.
#include <ratewindow.h>
#include <runlog.h>
#include <runworker.h>

#include <actionitem.h>
#include <columnchooserdialog.h>
#include <globalparameters.h>
#include <runevent.h>

#include <QLabel>
#include <QListWidget>
#include <QtTest>

#include <cmath>
#include <functional>

namespace {

// A run of `total` rows delivered in blocks at `rowsPerSecond(rowsSoFar)`, sampled as the
// window does: a sample at the end of each block. Returns the estimates (ms left, or -1) seen
// at each block with the true time left beside them.
struct Seen
{
    qint64 atMs;
    qint64 estimate;
    qint64 truth;
};

QList<Seen> simulate(quint64 total, quint64 block, const std::function<double(quint64)> &rate)
{
    QList<qint64> ends;
    double ms = 0.0;
    for (quint64 rows = block; rows <= total; rows += block) {
        ms += double(block) * 1000.0 / rate(rows - block);
        ends.append(qint64(ms));
    }
    RateWindow window;
    QList<Seen> seen;
    quint64 rows = 0;
    for (qint64 end : ends) {
        rows += block;
        window.add(end, rows);
        seen.append({end, window.msLeft(qint64(total), end), ends.last() - end});
    }
    return seen;
}

// An action that tells of a retry and then of its failure, as a reader that cannot log on.
class RetryingAction : public ActionItem
{
public:
    explicit RetryingAction(GlobalParameters *globals) : ActionItem(XMLNode(), globals) {}
    const char *getTypeName() override { return "RetryingAction"; }
    ActionItem *createFromXML(XMLNode, GlobalParameters *) override { return nullptr; }
    void initRun() override
    {
        rowProducer = [](ActionItem *self) {
            self->runEvent(RunEvent{RunEvent::Kind::Retry, 2, 3, 5, {}});
            self->runEvent(RunEvent{RunEvent::Kind::Failed, 0, 0, 0,
                                    "SAP connection error (RFC_LOGON_FAILURE:locked)"});
            self->errorFlag = true;
            return true;
        };
    }
};

} // namespace

class TestStudioParts : public QObject
{
    Q_OBJECT

private slots:
    void steadyRateGivesTheTimeLeft_data()
    {
        QTest::addColumn<quint64>("block");
        QTest::newRow("small blocks") << quint64(500);
        // one block every 0.4 s: the samples at the blocks' ends keep the rate exact
        QTest::newRow("large blocks") << quint64(20000);
    }

    void steadyRateGivesTheTimeLeft()
    {
        QFETCH(quint64, block);
        const QList<Seen> seen = simulate(1000000, block, [](quint64) { return 50000.0; });
        int estimates = 0;
        for (const Seen &s : seen) {
            // too early to know the trend: nothing
            if (s.atMs < 4000) {
                QCOMPARE(s.estimate, qint64(-1));
                continue;
            }
            // judged once two windows are there
            if (s.truth == 0 || s.atMs < 5000)
                continue;
            ++estimates;
            QVERIFY2(std::abs(s.estimate - s.truth) <= 100,
                     qPrintable(QStringLiteral("at %1 ms: %2 for %3")
                                    .arg(s.atMs)
                                    .arg(s.estimate)
                                    .arg(s.truth)));
        }
        QVERIFY(estimates > 0);
    }

    void fallingRateGivesNoEstimate()
    {
        // row-number paging: the server walks the skipped rows again for every block, so the
        // rate falls as the run goes (61,000 rows/s at the start, 20,000 at the end)
        const double k = 300000.0 / (61000.0 / 20000.0 - 1.0);
        const QList<Seen> seen = simulate(
            300000, 5000, [k](quint64 rows) { return 61000.0 / (1.0 + double(rows) / k); });
        QVERIFY(seen.last().atMs > 8000);
        for (const Seen &s : seen)
            QVERIFY2(s.estimate == -1, qPrintable(QStringLiteral("at %1 ms: %2 for %3")
                                                      .arg(s.atMs)
                                                      .arg(s.estimate)
                                                      .arg(s.truth)));
    }

    void rateThatSettlesGivesAnEstimateAgain()
    {
        // a slower stretch, then steady again: the estimate comes back with the new rate
        const QList<Seen> seen =
            simulate(800000, 2000, [](quint64 rows) { return rows < 300000 ? 60000.0 : 30000.0; });
        const Seen &late = seen.at(seen.size() * 3 / 4);
        QVERIFY2(late.estimate >= 0, qPrintable(QString::number(late.atMs)));
        QVERIFY(std::abs(late.estimate - late.truth) <= 200);
    }

    void stalledRunGivesNoEstimate()
    {
        RateWindow window;
        for (int i = 1; i <= 100; ++i)
            window.add(i * 100, quint64(i) * 1000);
        QVERIFY(window.msLeft(200000, 10000) >= 0);
        // no row for longer than the window
        QCOMPARE(window.msLeft(200000, 13000), qint64(-1));
    }

    void runLogKeepsTheCause_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("firstError");
        QTest::newRow("retried logon") << QStringList{"2 WARNING: SAP connection error "
                                                      "(RFC_COMMUNICATION_FAILURE:partner "
                                                      "'127.0.0.1:3350' not reached)",
                                                      "1 ReadSAP: Too many CONNECTION errors: "
                                                      "aborting..."}
                                       << "SAP connection error (RFC_COMMUNICATION_FAILURE:"
                                          "partner '127.0.0.1:3350' not reached)"
                                       << "ReadSAP: Too many CONNECTION errors: aborting...";
        QTest::newRow("error itself") << QStringList{"2 variable X is not defined",
                                                     "1 SAP error calling function 'F' "
                                                     "(TABLE_NOT_AVAILABLE:TABLE_NOT_AVAILABLE)"}
                                      << "SAP error calling function 'F' "
                                         "(TABLE_NOT_AVAILABLE:TABLE_NOT_AVAILABLE)"
                                      << "SAP error calling function 'F' "
                                         "(TABLE_NOT_AVAILABLE:TABLE_NOT_AVAILABLE)";
        QTest::newRow("no SAP error")
            << QStringList{"4 notice", "1 Error: MaxExtract size is zero?"}
            << "Error: MaxExtract size is zero?"
            << "Error: MaxExtract size is zero?";
    }

    void runLogKeepsTheCause()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, cause);
        QFETCH(QString, firstError);
        RunLog log;
        log.note(1, "(OLD_RUN:not collected)");
        log.begin(3, 5000);
        for (const QString &line : lines)
            log.note(line.left(1).toInt(), line.mid(2));
        QCOMPARE(log.cause(), cause);
        QCOMPARE(log.firstError(), firstError);
    }

    void runLogCountsDownToTheRetry()
    {
        RunLog log;
        log.begin(3, 5000);
        QVERIFY(!log.pendingRetry(log.elapsedMs()));
        const QString failure = "WARNING: SAP connection error (RFC_COMMUNICATION_FAILURE:x)";
        log.note(2, failure);
        auto retry = log.pendingRetry(log.elapsedMs());
        QVERIFY(retry);
        QCOMPARE(RunLog::countdown(*retry, retry->startedMs),
                 QStringLiteral("retry 1 of 3 in 5 s…"));
        QCOMPARE(RunLog::countdown(*retry, retry->startedMs + 3200),
                 QStringLiteral("retry 1 of 3 in 2 s…"));
        QVERIFY(!log.pendingRetry(retry->startedMs + 5000));
        // the retry is under way once the run says it tries again
        log.note(2, "Warning: SAP CONNECTION Error. Waiting 5 seconds before attempting again...");
        QVERIFY(!log.pendingRetry(log.elapsedMs()));
        for (int i = 2; i <= 4; ++i)
            log.note(2, failure);
        retry = log.pendingRetry(log.elapsedMs());
        QVERIFY(retry);
        QCOMPARE(retry->number, 4);
        QVERIFY(RunLog::countdown(*retry, retry->startedMs).startsWith("no retry left"));
        // the engine's own word replaces what the lines tell
        log.noteRetry(2, 5, 8000);
        log.note(2, failure);
        retry = log.pendingRetry(log.elapsedMs());
        QVERIFY(retry);
        QCOMPARE(RunLog::countdown(*retry, retry->startedMs),
                 QStringLiteral("retry 2 of 5 in 8 s…"));
        log.end();
        QVERIFY(!log.pendingRetry(log.elapsedMs()));
    }

    void runEventsReachTheRunLog()
    {
        GlobalParameters globals;
        RetryingAction action(&globals);
        RunLog log;
        log.begin(9, 1000);
        RunWorker worker(&action, 10, 0, &log);
        worker.start();
        QVERIFY(worker.wait(10000));
        QCOMPARE(worker.outcome(), ActionRunner::Failed);
        // the action's own word, not the defaults the log began with
        const auto retry = log.pendingRetry(log.elapsedMs());
        QVERIFY(retry);
        QCOMPARE(RunLog::countdown(*retry, retry->startedMs),
                 QStringLiteral("retry 2 of 3 in 5 s…"));
        QCOMPARE(log.cause(), QStringLiteral("SAP connection error (RFC_LOGON_FAILURE:locked)"));
    }

    void columnListIsSizedToItsContent()
    {
        QStringList columns;
        for (int i = 1; i <= 12; ++i)
            columns.append(QStringLiteral("COLUMN_%1").arg(i));
        const QString reason =
            "The fields of the table could not be read from SAP, so this list offers the columns "
            "of the graph instead.\n\nSAP connection error (RFC_COMMUNICATION_FAILURE:partner "
            "'10.255.255.1:3300' not reached)";
        ColumnChooserDialog dialog(columns, {"COLUMN_3"}, nullptr, reason);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *why = dialog.findChild<QLabel *>("lblReason");
        auto *list = dialog.findChild<QListWidget *>("lwColumns");
        QVERIFY(why && list);
        // the explanation whole, every name in sight
        QVERIFY2(why->height() >= why->heightForWidth(why->width()),
                 qPrintable(QStringLiteral("%1 for %2")
                                .arg(why->height())
                                .arg(why->heightForWidth(why->width()))));
        for (int i = 0; i < list->count(); ++i)
            QVERIFY2(list->viewport()->rect().contains(list->visualItemRect(list->item(i))),
                     qPrintable(list->item(i)->text()));
    }
};

QTEST_MAIN(TestStudioParts)
#include "tst_studioparts.moc"
