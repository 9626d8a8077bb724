// The retry policy of a block read: time-outs and communication failures are retried on a
// fresh connection, reconnections are retried, and every wait ends at once on a release.
#include "saptestsystem.h"

#include <processstate.h>

#include <QElapsedTimer>
#include <QtTest>

#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace saptest;

namespace {

// What the simulated system does wrong in one test. A count or latency of zero leaves that fault
// out, so a default Faults describes a system where everything works.
struct Faults
{
    int invokeCount = 0;
    // Code, group and key describe one failure together. The defaults are a time-out; a test that
    // wants a lost connection has to change all three.
    int invokeCode = RFC_ABAP_RUNTIME_FAILURE;
    int invokeGroup = ABAP_RUNTIME_FAILURE;
    std::string invokeKey = "TIME_OUT";
    int openCount = 0; // failures of the reconnections, from the second logon on
    // Failures from the first logon on, with this key (a refused logon or a lost partner).
    int firstOpenCount = 0;
    std::string firstOpenKey = "RFC_COMMUNICATION_FAILURE";
    int invokeLatencyMs = 0;
};

// Turns the faults into a builder for a TestSystem. Each test row builds its own system, so the
// fault counts start afresh and no row uses up the faults of another.
TestSystem::Build systemWith(const Faults &current)
{
    // The faults are captured by value, so the builder does not depend on the caller's object when
    // it runs.
    return customerSystem([current](sapsim::SystemWriter &w) {
        if (current.invokeCount)
            w.addFault("invoke", std::string("BBP_RFC_READ_TABLE"), 1, current.invokeCount,
                       current.invokeCode, current.invokeGroup, current.invokeKey, "try later");
        // The 2 is the first logon that fails, which leaves the one made by the test itself alone.
        // With an openCount of 2, logons two and three fail and the fourth gets through.
        if (current.openCount)
            w.addFault("open", std::nullopt, 2, current.openCount, RFC_COMMUNICATION_FAILURE,
                       COMMUNICATION_FAILURE, "RFC_COMMUNICATION_FAILURE", "partner down");
        if (current.firstOpenCount) {
            // The key picks code and group: any key but RFC_LOGON_FAILURE is treated as a lost
            // partner. This fault starts at logon 1, so it hits the very first attempt.
            const bool refused = current.firstOpenKey == "RFC_LOGON_FAILURE";
            w.addFault("open", std::nullopt, 1, current.firstOpenCount,
                       refused ? RFC_LOGON_FAILURE : RFC_COMMUNICATION_FAILURE,
                       refused ? LOGON_FAILURE : COMMUNICATION_FAILURE, current.firstOpenKey,
                       refused ? "refused" : "partner down");
        }
        if (current.invokeLatencyMs)
            w.addLatency("invoke", std::string("BBP_RFC_READ_TABLE"), current.invokeLatencyMs, 0);
    });
}

// Joins level and text of each entry, as in "2 Warning: ...", so that one list comparison checks
// levels, texts, order and number of entries.
QStringList levelsAndTexts(const QList<RecordingMainUI::Entry> &entries)
{
    QStringList out;
    for (const RecordingMainUI::Entry &e : entries)
        out << QString::number(e.level) + u' ' + e.text;
    return out;
}

// These texts begin with the level, as levelsAndTexts writes it. Code that looks into the bare log
// has to cut the first two characters off again with mid(2).
const QString callWarning = QStringLiteral("2 Warning: SAP %1 calling function "
                                           "'BBP_RFC_READ_TABLE'. Waiting %2 seconds before "
                                           "attempting again...");
const QString openWarning =
    QStringLiteral("2 WARNING: SAP connection error (RFC_COMMUNICATION_FAILURE:partner down)");
const QString connectionWarning = QStringLiteral(
    "2 Warning: SAP CONNECTION Error. Waiting %1 seconds before attempting again...");

// From another thread, for each step in turn: once the log shows its text for the nth time,
// wake the connection until something more is logged (a wake that comes before the wait does
// not count, so it is repeated). A stopping step requests the action's stop instead, as
// stopping the action does, until the read has returned.
struct WakeStep
{
    QString trigger; // as in levelsAndTexts
    // Counted from 1 over the whole log, which tells apart the waits that follow equal lines.
    int occurrence;
    bool stop;
};

// Runs the steps on a thread of its own, because the read under test blocks the test's thread. It
// has to be created before the read starts and destroyed after the read has returned.
class Waker
{
public:
    Waker(Session &s, QList<WakeStep> steps)
        : thread([this, &s, steps] {
              for (const WakeStep &step : steps) {
                  // The log is polled every two milliseconds until the trigger is there; mid(2)
                  // drops the level, which the texts in log() do not carry.
                  while (!done && s.log().count(step.trigger.mid(2)) < step.occurrence)
                      std::this_thread::sleep_for(std::chrono::milliseconds(2));
                  // Growth beyond this size is the sign that the wait ended and the read went on.
                  const qsizetype seen = s.entries().size();
                  // A read that ends without another log line never changes the size; then the
                  // loop goes on until the destructor sets done. A stopping step ignores the size
                  // altogether and also runs until then.
                  while (!done && (step.stop || s.entries().size() == seen)) {
                      if (step.stop)
                          s.action->stopSignal().request();
                      else
                          s.reader().wake();
                      std::this_thread::sleep_for(std::chrono::milliseconds(20));
                  }
              }
          })
    {}
    ~Waker()
    {
        // The flag has to be set before the join: a stopping step has no other end, so joining
        // first would hang.
        done = true;
        thread.join();
    }

private:
    // Declared before the thread, since members are initialised in this order and the thread reads
    // the flag as soon as it starts.
    std::atomic<bool> done{false};
    std::thread thread;
};

} // namespace

Q_DECLARE_METATYPE(WakeStep)

namespace {

// What the host is told beside the log, one "kind attempt/of seconds text" a line.
class EventRecordingReader : public SAPReader
{
public:
    using SAPReader::SAPReader;
    void runEvent(const RunEvent &event) override
    {
        // Lets events be recorded from more than one thread. The test reads the list without the
        // lock, but only once the read has returned.
        QMutexLocker lock(&mutex);
        const bool retry = event.kind == RunEvent::Kind::Retry;
        // The text is filled in last, so a percent sign in it cannot be taken for a placeholder.
        // With an empty text the line keeps its closing blank, as in "retry 1/2 0 ".
        events << QStringLiteral("%1 %2/%3 %4 %5")
                      .arg(retry ? "retry" : "failed")
                      .arg(event.attempt)
                      .arg(event.of)
                      .arg(event.seconds)
                      .arg(event.text);
    }
    QMutex mutex;
    QStringList events;
};

} // namespace

// Most tests take the same path: Faults become a TestSystem, a Session logs on to it, a read or
// describe meets the faults, and then result, log, run state and flags are compared. The action's
// nRetry and sleepTime have to be set before the call that is to use them.
class TestReadBlockRetry : public QObject
{
    Q_OBJECT
private slots:
    void policy_data();
    void policy();
    void releaseEndsTheWait_data();
    void releaseEndsTheWait();
    void earlierWakesDoNotShortenTheWait_data();
    void earlierWakesDoNotShortenTheWait();
    void connectionsReadInParallel();
    void startRetried_data();
    void startRetried();
    void stopCancelsTheCallInFlight_data();
    void stopCancelsTheCallInFlight();
    void hostSeesRetriesAndFailure_data();
    void hostSeesRetriesAndFailure();
};

void TestReadBlockRetry::policy_data()
{
    // Counts the retries after the first try, so nRetry 2 allows three calls and the third failure
    // in a row aborts.
    QTest::addColumn<int>("nRetry");
    QTest::addColumn<int>("invokeFaults");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("openFaults");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QStringList>("log");

    const QString w0 = callWarning.arg("TIME_OUT", "0");
    QTest::newRow("nRetry 0: the first time-out aborts")
        << 0 << 1 << "TIME_OUT" << 0 << true
        << QStringList{"1 ReadSAP: Too many TIME_OUT errors: aborting..."};
    QTest::newRow("nRetry 2: two time-outs are retried")
        << 2 << 2 << "TIME_OUT" << 0 << false << QStringList{w0, w0};
    QTest::newRow("nRetry 2: the third time-out aborts")
        << 2 << 3 << "TIME_OUT" << 0 << true
        << QStringList{w0, w0, "1 ReadSAP: Too many TIME_OUT errors: aborting..."};
    QTest::newRow("marker in lower case") << 1 << 1 << "rfc_time_out" << 0 << false
                                          << QStringList{callWarning.arg("rfc_time_out", "0")};
    // The key holds both texts that make a failure worth a retry. If each of them cost a retry,
    // the first failure would already exceed nRetry 1; the one warning in the log shows that it
    // cost only one.
    const QString both = QStringLiteral("TIME_OUT_AFTER_COMMUNICATION_FAILURE");
    QTest::newRow("both markers count once per failure")
        << 1 << 2 << both << 0 << true
        << QStringList{callWarning.arg(both, "0"),
                       "1 ReadSAP: Too many " + both + " errors: aborting..."};
    const QString comm = callWarning.arg("RFC_COMMUNICATION_FAILURE", "0");
    QTest::newRow("communication failure: reconnect at once")
        << 2 << 1 << "RFC_COMMUNICATION_FAILURE" << 0 << false << QStringList{comm};
    // The call fails once, then logons two and three fail and logon four succeeds. Each failed
    // logon gives two lines, the error and the wait, and the block is still read in the end.
    QTest::newRow("reconnection episode")
        << 2 << 1 << "RFC_COMMUNICATION_FAILURE" << 2 << false
        << QStringList{comm, openWarning, connectionWarning.arg(0), openWarning,
                       connectionWarning.arg(0)};
    // With 100 faults no reconnection ever succeeds. Failures one and two are each followed by a
    // waiting line; the third exceeds nRetry 2 and is followed by the abort instead.
    QTest::newRow("nRetry + 1 failed reconnections abort after one more wait")
        << 2 << 1 << "RFC_COMMUNICATION_FAILURE" << 100 << true
        << QStringList{comm,
                       openWarning,
                       connectionWarning.arg(0),
                       openWarning,
                       connectionWarning.arg(0),
                       openWarning,
                       "1 ReadSAP: Too many CONNECTION errors: aborting..."};
    // The first failed call uses up the only retry. The failed logon has a count of its own and is
    // still tried again, but the second failed call aborts: a successful reconnection does not
    // give the call its retry back.
    QTest::newRow("the call retries left keep their count over a reconnection")
        << 1 << 2 << "RFC_COMMUNICATION_FAILURE" << 1 << true
        << QStringList{comm, openWarning, connectionWarning.arg(0),
                       "1 ReadSAP: Too many RFC_COMMUNICATION_FAILURE errors: aborting..."};
}

void TestReadBlockRetry::policy()
{
    QFETCH(int, nRetry);
    QFETCH(int, invokeFaults);
    QFETCH(QString, key);
    QFETCH(int, openFaults);
    QFETCH(bool, failed);
    QFETCH(QStringList, log);

    Faults f;
    f.invokeCount = invokeFaults;
    f.invokeKey = key.toStdString();
    // A lost connection differs from a time-out in code and group too. The key with both markers
    // also comes through here.
    if (key.contains(QLatin1String("COMMUNICATION"))) {
        f.invokeCode = RFC_COMMUNICATION_FAILURE;
        f.invokeGroup = COMMUNICATION_FAILURE;
    }
    f.openCount = openFaults;
    const TestSystem system("retry", systemWith(f));
    Session s(system);
    s.action->nRetry = nRetry;
    s.rowCount = 5;
    // This is logon number one. It has to come before the read, so that the faults set for logon
    // two onwards meet reconnections only.
    QVERIFY(s.told(s.reader().openConnection()).goesOn());

    QCOMPARE(s.readBlock().ended(), failed);
    QCOMPARE(levelsAndTexts(s.entries()), log);
    QCOMPARE(s.runState(), int(failed ? GlobalParameters::Failed : GlobalParameters::Running));
    QCOMPARE(bool(s.action->errorFlag), failed);
    // Of the two kinds of level 2 lines only a failed logon raises the warning flag; a failed call
    // that is tried again leaves it down.
    QCOMPARE(bool(s.action->warningFlag), log.contains(openWarning));
    if (!failed) {
        // A retried block must hold each row once: nothing of the failed call may be left over or
        // missing.
        QCOMPARE(kunnrs(s.reader()), (QStringList{"0000000001", "0000000002", "0000000003",
                                                  "0000000004", "0000000005"}));
        // After a reconnection the reader has to be left with a live connection for the next
        // block.
        QVERIFY(s.reader().connectionHandle());
    }
}

void TestReadBlockRetry::releaseEndsTheWait_data()
{
    QTest::addColumn<int>("openFaults");
    QTest::addColumn<QList<WakeStep>>("steps");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QStringList>("log");

    // The 60 seconds are the sleepTime the test sets, so a wait that is not cut short cannot be
    // missed by the time limit.
    const QString call = callWarning.arg("RFC_COMMUNICATION_FAILURE", "60");
    QTest::newRow("stop in the wait after a failed call")
        << 0 << QList<WakeStep>{{call, 1, true}} << true << QStringList{call};
    QTest::newRow("a release alone ends the wait and the block is read")
        << 0 << QList<WakeStep>{{call, 1, false}} << false << QStringList{call};
    // The first step wakes the wait after the failed call, the second stops in the wait after the
    // failed logon. No waiting line is expected for the logon, because for a reconnection that
    // line is logged only once its wait is over.
    QTest::newRow("stop in the wait after a failed reconnection")
        << 100 << QList<WakeStep>{{call, 1, false}, {openWarning, 1, true}} << true
        << QStringList{call, openWarning};
    // Three waits need three steps. The two failed logons log the same text, so the occurrences 1
    // and 2 keep the last two steps apart; without them both would fire in the first of these
    // waits.
    QTest::newRow("each wait of an episode ends on a release")
        << 2 << QList<WakeStep>{{call, 1, false}, {openWarning, 1, false}, {openWarning, 2, false}}
        << false
        << QStringList{call, openWarning, connectionWarning.arg(60), openWarning,
                       connectionWarning.arg(60)};
}

void TestReadBlockRetry::releaseEndsTheWait()
{
    QFETCH(int, openFaults);
    QFETCH(QList<WakeStep>, steps);
    QFETCH(bool, failed);
    QFETCH(QStringList, log);

    Faults f;
    f.invokeCount = 1;
    f.invokeCode = RFC_COMMUNICATION_FAILURE;
    f.invokeGroup = COMMUNICATION_FAILURE;
    f.invokeKey = "RFC_COMMUNICATION_FAILURE";
    f.openCount = openFaults;
    const TestSystem system("retry", systemWith(f));
    Session s(system);
    s.action->sleepTime = 60;
    s.rowCount = 5;
    QVERIFY(s.told(s.reader().openConnection()).goesOn());

    QElapsedTimer timer;
    timer.start();
    bool result;
    {
        // The block ends the Waker, and so joins its thread, before the log and the flags are
        // looked at.
        Waker waker(s, steps);
        result = s.readBlock().ended();
    }
    // Well below a single wait of 60 seconds, so even one that runs its full time fails the test,
    // while a slow machine still has room.
    QVERIFY2(timer.elapsed() < 20000, "the wait lasted its full time");
    QCOMPARE(result, failed);
    QCOMPARE(levelsAndTexts(s.entries()), log);
    // A stop is not a failure.
    QCOMPARE(s.runState(), int(GlobalParameters::Running));
    QVERIFY(!s.action->errorFlag);
    if (!failed)
        QCOMPARE(s.reader().block().rows, 5u);
}

void TestReadBlockRetry::earlierWakesDoNotShortenTheWait_data()
{
    QTest::addColumn<bool>("stopOfAnEarlierRun");
    QTest::newRow("wakes before the wait") << false;
    QTest::newRow("the stop of an earlier run, cleared") << true;
}

// What woke the connection before its wait began must not cut the wait short.
void TestReadBlockRetry::earlierWakesDoNotShortenTheWait()
{
    QFETCH(bool, stopOfAnEarlierRun);
    Faults f;
    // One time-out gives exactly one wait, and with a sleepTime of 1 it has to last a second.
    f.invokeCount = 1;
    const TestSystem system("retry", systemWith(f));
    Session s(system);
    s.action->sleepTime = 1;
    QVERIFY(s.told(s.reader().openConnection()).goesOn());
    // Both ways leave a wake behind without a pending stop: the request wakes whoever waits, and
    // the clear takes the stop back before the read starts.
    if (stopOfAnEarlierRun) {
        s.action->stopSignal().request();
        s.action->stopSignal().clear();
    } else {
        for (int i = 0; i < 5; ++i)
            s.reader().wake();
    }

    QElapsedTimer timer;
    timer.start();
    QVERIFY(s.readBlock().goesOn());
    // The 100 milliseconds below the full second allow for timer inaccuracy; a wait cut by an old
    // wake would end almost at once.
    QVERIFY2(timer.elapsed() >= 900, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(levelsAndTexts(s.entries()), QStringList{callWarning.arg("TIME_OUT", "1")});
}

// Several connections of one owner, each driven by its own thread with its own window; the one
// that meets the time-out waits until a wake of its own ends the wait (a wake counts only once
// the wait has begun, so it is repeated until every reader is done).
void TestReadBlockRetry::connectionsReadInParallel()
{
    Faults f;
    // A single time-out for four connections: whichever call reaches the server first meets it, so
    // the test cannot know which reader will wait.
    f.invokeCount = 1;
    const TestSystem system("retry", systemWith(f));
    Session s(system);
    s.action->sleepTime = 60;
    constexpr int connections = 4;
    std::vector<std::unique_ptr<SapConnection>> readers;
    for (int i = 0; i < connections; ++i)
        readers.push_back(std::make_unique<SapConnection>(s.action.get()));

    // Each thread writes its own element and the test reads them after the joins, so no lock is
    // needed. A std::vector<bool> would pack the flags into shared bytes and break this.
    bool opened[connections] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < connections; ++i) {
        // The index is captured by value, because the loop changes it while the threads run.
        threads.emplace_back([&, i] {
            SapConnection &r = *readers[size_t(i)];
            ReadRequest request = s.action->runPlan().tableRequest();
            // Gives each connection a window that overlaps no other: the one with index 2 skips 20
            // rows and reads 21 to 23. Rows that end up with the wrong reader therefore show.
            request.rowSkip = quint32(i * 10);
            request.rowCount = 3;
            opened[i] = s.told(r.openConnection()).goesOn();
            // The flag stays true only if both the logon and the read succeed.
            if (opened[i])
                opened[i] = s.told(r.readBlock(request)).goesOn();
        });
    }
    // Exactly one call meets the time-out.
    const QString warning = callWarning.arg("TIME_OUT", "60").mid(2);
    // The wakes start only after the warning is logged, which proves that one reader did meet the
    // time-out.
    QTRY_COMPARE_WITH_TIMEOUT(s.log().count(warning), 1, 20000);
    std::atomic<bool> joined{false};
    std::thread waker([&] {
        while (!joined) {
            // All of them are woken, since the waiting one is not known; the repetition covers a
            // wake that comes between the warning and the start of the wait.
            for (auto &r : readers)
                r->wake();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    for (std::thread &t : threads)
        t.join();
    // Set only after the readers are joined: if the waker stopped earlier, the waiting reader
    // could sit out its 60 seconds.
    joined = true;
    waker.join();

    QCOMPARE(s.log(), QStringList{warning});
    for (int i = 0; i < connections; ++i) {
        QVERIFY(opened[i]);
        QStringList expected;
        // Ten digits with leading zeros: index 2 and k 1 give "0000000021".
        for (int k = 1; k <= 3; ++k)
            expected << QStringLiteral("%1").arg(i * 10 + k, 10, 10, QLatin1Char('0'));
        QCOMPARE(kunnrs(*readers[size_t(i)]), expected);
        readers[size_t(i)]->closeConnection();
    }
    QCOMPARE(s.runState(), int(GlobalParameters::Running));
}

// The first logon and the describe call meet time-outs and lost partners as a block does: the
// same retries, warnings and waits. A refused logon is never tried again, and outside a run
// (the panel) nothing waits.
void TestReadBlockRetry::startRetried_data()
{
    QTest::addColumn<int>("nRetry");
    QTest::addColumn<int>("firstOpenFaults");
    QTest::addColumn<QString>("openKey");
    QTest::addColumn<int>("describeTimeOuts");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QStringList>("log");

    const QString tooManyConnections =
        QStringLiteral("1 ReadSAP: Too many CONNECTION errors: aborting...");
    // No line about a failed call is expected: only the logon failed, and its second try succeeds.
    QTest::newRow("a lost partner at the first logon")
        << 2 << 1 << "RFC_COMMUNICATION_FAILURE" << 0 << true << false
        << QStringList{openWarning, connectionWarning.arg(0)};
    QTest::newRow("nRetry + 1 failed first logons abort after one more wait")
        << 1 << 100 << "RFC_COMMUNICATION_FAILURE" << 0 << true << true
        << QStringList{openWarning, connectionWarning.arg(0), openWarning, tooManyConnections};
    // nRetry would allow five more tries, but the failure is logged at once at level 1, in the
    // form without "WARNING:", and ends the run.
    QTest::newRow("a refused logon is never tried again")
        << 5 << 1 << "RFC_LOGON_FAILURE" << 0 << true << true
        << QStringList{"1 SAP connection error (RFC_LOGON_FAILURE:refused)"};
    // The same fault as in the first row; only the run state differs, and with it the outcome.
    QTest::newRow("outside a run a lost partner is shown at once")
        << 5 << 1 << "RFC_COMMUNICATION_FAILURE" << 0 << false << true
        << QStringList{"1 SAP connection error (RFC_COMMUNICATION_FAILURE:partner down)"};
    const QString w0 = callWarning.arg("TIME_OUT", "0");
    // No logon fails here, so the key is left empty and is not used.
    QTest::newRow("a time-out of the describe call")
        << 2 << 0 << QString() << 1 << true << false << QStringList{w0};
    QTest::newRow("nRetry + 1 time-outs of the describe call")
        << 1 << 0 << QString() << 2 << true << true
        << QStringList{w0, "1 ReadSAP: Too many TIME_OUT errors: aborting..."};
}

void TestReadBlockRetry::startRetried()
{
    QFETCH(int, nRetry);
    QFETCH(int, firstOpenFaults);
    QFETCH(QString, openKey);
    QFETCH(int, describeTimeOuts);
    QFETCH(bool, running);
    QFETCH(bool, failed);
    QFETCH(QStringList, log);

    Faults f;
    f.firstOpenCount = firstOpenFaults;
    f.firstOpenKey = openKey.toStdString();
    // The describe call goes through the same function module as a block, so the fault for invoke
    // hits it as well.
    f.invokeCount = describeTimeOuts;
    const TestSystem system("retry", systemWith(f));
    Session s(system);
    s.action->nRetry = nRetry;
    // Has to be set before the describe call, which decides by it whether a failure may wait and
    // be tried again.
    if (!running)
        s.params.runState = GlobalParameters::Idle;

    // No connection is opened beforehand: describe makes the first logon itself, and that is the
    // one under test.
    QCOMPARE(s.describe(Session::Fields::None).ended(), failed);
    QCOMPARE(levelsAndTexts(s.entries()), log);
    QCOMPARE(bool(s.action->errorFlag), failed);
    if (!failed) {
        QCOMPARE(s.action->fields.size(), 4);
        QVERIFY(s.reader().connectionHandle());
        QCOMPARE(s.runState(), int(GlobalParameters::Running));
    }
}

void TestReadBlockRetry::stopCancelsTheCallInFlight_data()
{
    QTest::addColumn<bool>("describe");
    QTest::newRow("a block") << false;
    QTest::newRow("the describe call") << true;
}

// Each call takes the server 20 seconds; a stop ends it at once, without an error.
void TestReadBlockRetry::stopCancelsTheCallInFlight()
{
    QFETCH(bool, describe);
    Faults f;
    f.invokeLatencyMs = 20000;
    const TestSystem system("retry", systemWith(f));
    Session s(system);
    // The logon is done here, so the only thing left to wait for in the thread is the slow call.
    QVERIFY(s.told(s.reader().openConnection()).goesOn());
    QElapsedTimer timer;
    timer.start();
    std::atomic<bool> done{false};
    // Zero until the thread has started and stored its kernel thread id.
    std::atomic<pid_t> caller{0};
    bool ended = false;
    std::thread call([&] {
        caller = gettid();
        // A plain bool is enough, because it is read only after the join. done is set after it, so
        // the loops below end only when the result is there.
        ended = (describe ? s.describe(Session::Fields::None) : s.readBlock()).ended();
        done = true;
    });
    // The stop is meant for a call the server works on: its caller asleep in the server's wait.
    // Nothing else of the call waits. The stop is repeated until the call is over.
    QElapsedTimer waited;
    waited.start();
    bool inFlight = false;
    // Ends on the first of three events: the call is over, it is seen asleep, or ten seconds have
    // passed. The checks after the join tell which one it was.
    while (!done && !inFlight && waited.elapsed() < 10000) {
        // 'S' is the state Linux gives a thread in an interruptible sleep. The id is tested first,
        // so no state is asked for before the thread has stored one.
        inFlight = caller && processstate::threadState(caller) == 'S';
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // This also runs when the call was never seen asleep; otherwise the join could wait for the
    // full latency.
    while (!done) {
        s.action->stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    call.join();
    // Checked only after the join: a failed check returns from the function, and destroying a
    // thread that is not joined would end the whole program.
    QVERIFY2(inFlight, "the call ended before the server took it");
    // Half the latency of the call, so an answer the server gave in the normal way cannot pass for
    // a stop.
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(ended);
    QCOMPARE(s.log(), QStringList());
    QCOMPARE(s.runState(), int(GlobalParameters::Running));
    QVERIFY(!s.action->errorFlag);
    // The connection of a cancelled call is not kept; the next use has to log on again.
    QVERIFY(!s.reader().connectionHandle());
}

void TestReadBlockRetry::hostSeesRetriesAndFailure_data()
{
    QTest::addColumn<int>("invokeFaults");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("openFaults");
    QTest::addColumn<QStringList>("events");
    // Each retry carries its number, the limit and the seconds to wait. The failure has no attempt
    // to count and carries the abort text instead.
    QTest::newRow("two time-outs retried, the third fails the run")
        << 3 << "TIME_OUT" << 0
        << QStringList{"retry 1/2 0 ", "retry 2/2 0 ",
                       "failed 0/0 0 ReadSAP: Too many TIME_OUT errors: aborting..."};
    // The first event is the failed call. The two failed logons then start again at 1 of 2, as
    // they are counted apart from the calls.
    QTest::newRow("a reconnection counts its own tries")
        << 1 << "RFC_COMMUNICATION_FAILURE" << 2
        << QStringList{"retry 1/2 0 ", "retry 1/2 0 ", "retry 2/2 0 "};
}

void TestReadBlockRetry::hostSeesRetriesAndFailure()
{
    QFETCH(int, invokeFaults);
    QFETCH(QString, key);
    QFETCH(int, openFaults);
    QFETCH(QStringList, events);

    Faults f;
    f.invokeCount = invokeFaults;
    f.invokeKey = key.toStdString();
    if (key.contains(QLatin1String("COMMUNICATION"))) {
        f.invokeCode = RFC_COMMUNICATION_FAILURE;
        f.invokeGroup = COMMUNICATION_FAILURE;
    }
    f.openCount = openFaults;
    const TestSystem system("retry", systemWith(f));
    Session s(system);
    auto *reader = new EventRecordingReader(XMLNode(), &s.params);
    // The session owns the reader from here on. The raw pointer stays usable for the events as
    // long as the session lives and its action is not replaced again.
    s.action.reset(reader);
    // A fresh action knows nothing of the settings the session gave the old one, so logon data,
    // table and retry policy are set again before the first logon.
    reader->password = QStringLiteral("demo");
    reader->tableName = QStringLiteral("ZCUST");
    reader->sleepTime = 0;
    // This is the 2 behind the slash in the expected events.
    reader->nRetry = 2;
    s.rowCount = 5;
    QVERIFY(s.told(s.reader().openConnection()).goesOn());
    (void)s.readBlock();
    QCOMPARE(reader->events, events);
}

QTEST_GUILESS_MAIN(TestReadBlockRetry)
#include "tst_readblockretry.moc"
