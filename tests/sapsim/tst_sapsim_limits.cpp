// The server's limits of sim_system: work processes shared by every process on the file, the
// time and memory of a call, the conversations a system takes.
#include "test_systems.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <csignal>
#include <memory>
#include <thread>

using namespace testsystems;

// Each test writes its own system file through limited() and works on it with openStandard and
// callReader. Where a limit has to hold across processes, a second process joins in, as a Probe or
// as a plain run of sapsim_probe. The time checks ask for slightly less than the nominal wait, 10
// or 20 ms, and where a wait has to be cut short they also set an upper bound.
class TestSapSimLimits : public QObject
{
    Q_OBJECT

    static constexpr int kRows = 30;

    using Settings = QList<QPair<QString, QString>>;

    // ZT with kRows rows; ZRFC_READ_TABLE takes `holdMs` a call (the call a probe holds a work
    // process with), the other readers `latencyMs`.
    static TestSystem::Build limited(const Settings &settings, int latencyMs = 0, int holdMs = 0)
    {
        // Captured by copy, because the returned function runs after this one has returned and its
        // parameters are gone.
        return [=](SystemWriter &w) {
            addStandard(w);
            for (const auto &[name, value] : settings)
                w.setSystem(name.toStdString(), value.toStdString());
            // Without a function name the latency applies to the invokes that have no entry of
            // their own. 0 writes no entry at all.
            if (latencyMs > 0)
                w.addLatency("invoke", std::nullopt, latencyMs, 0);
            // A separate entry for one function lets a probe's call run for a minute while the
            // calls of readZt, which name no function, return at once.
            if (holdMs > 0)
                w.addLatency("invoke", "ZRFC_READ_TABLE", holdMs, 0);
            w.addTable("ZT", {{"ID", 'N', 3, 0, "Number", true}});
            for (int id = 1; id <= kRows; ++id)
                w.addRow("ZT", {id});
        };
    }

    // A rowCount of 0 reads the whole table, so the tests expect kRows lines from it. The function
    // stays at the default of ReaderCall; answerLimit sets it afterwards.
    static ReaderCall readZt(int rowCount = 0)
    {
        ReaderCall call;
        call.table = "ZT";
        call.rowCount = rowCount;
        return call;
    }

    // A probe process on the system: holding a connection, or a call of ZRFC_READ_TABLE.
    struct Probe
    {
        // The destructor below means Probe gets no implicit move, so startProbe hands it out
        // behind a pointer.
        std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
        // Stays false if the process did not start, ended early or said something else first, so
        // tests check it before they rely on the probe.
        bool connected = false;
        // A failing QVERIFY returns from the test at once. Ending the process here keeps a probe
        // from holding its connection or call beyond the test that started it.
        ~Probe()
        {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
        // SIGKILL cannot be caught, so the process gets no chance to log off or to give anything
        // back itself, which is the case the tests want. It needs a running process: processId()
        // is 0 for one that is not, and pid 0 means the caller's own process group. The wait reaps
        // the process, so the destructor finds nothing left to do.
        void kill()
        {
            ::kill(pid_t(process->processId()), SIGKILL);
            process->waitForFinished(10000);
        }
    };

    // Returns a probe even when the start failed; only `connected` tells the caller whether it can
    // be used.
    static std::unique_ptr<Probe> startProbe(const std::string &system, bool withCall,
                                             const QString &stats = {})
    {
        auto probe = std::make_unique<Probe>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SAPSIM_SYSTEM", q(system));
        if (!stats.isEmpty())
            env.insert("SAPSIM_STATS", stats);
        probe->process->setProcessEnvironment(env);
        // With --hold alone the probe just keeps its connection; a function and a table added to
        // it make it hold a call as well.
        QStringList arguments = {"--hold"};
        if (withCall)
            arguments << "ZRFC_READ_TABLE"
                      << "ZT";
        // ORVANTO_BIN_DIR has to name the directory of the built tools.
        probe->process->start(qEnvironmentVariable("ORVANTO_BIN_DIR") + "/sapsim_probe", arguments);
        if (probe->process->waitForStarted(10000)) {
            QElapsedTimer timer;
            timer.start();
            // Output can arrive in pieces, so this waits for a full line, in steps of 100 ms. It
            // gives up after 30 seconds, or as soon as the process has ended.
            while (!probe->process->canReadLine() && timer.elapsed() < 30000 &&
                   probe->process->state() == QProcess::Running)
                probe->process->waitForReadyRead(100);
            // This line proves the logon, not that a call has begun. Tests that need the work
            // process taken have to find that out themselves, as waitUntilHeld does.
            probe->connected = probe->process->readLine().trimmed() == "connected";
        }
        return probe;
    }

    // Lies beside the system file, with .jsonl in place of .sqlite.
    static QString statsFile()
    {
        return QString::fromStdString(systemFilePath("limits")).replace(".sqlite", ".jsonl");
    }

    // A file that cannot be opened gives an empty list, so the caller's check of the size fails.
    // The newline after the last object leaves an empty piece, which is skipped.
    static QList<QJsonObject> statsLines(const QString &file)
    {
        QFile f(file);
        QList<QJsonObject> list;
        if (f.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : f.readAll().split('\n')) {
                if (!line.isEmpty())
                    list << QJsonDocument::fromJson(line).object();
            }
        }
        return list;
    }

    // Calls with a short queue time until one finds the probe's call on the only work
    // process: the probe has it then.
    static bool waitUntilHeld(RFC_CONNECTION_HANDLE &c)
    {
        // Works only with a queue time well below the 30 seconds here, as each try that finds the
        // process taken lasts that long. On true `c` is null and the caller has to log on again.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000) {
            // A connection whose call succeeded is used again for the next try.
            if (!c)
                c = openStandard(nullptr);
            // A call that succeeds means the probe's call has not begun yet, or this one came
            // before it.
            const ReaderResult result = callReader(c, readZt());
            if (result.rc == RFC_COMMUNICATION_FAILURE && result.key == "WP_QUEUE_TIME_OUT") {
                c = nullptr; // the failure closed the connection
                return true;
            }
            // Leaves the work process free for a moment, so that the probe's call can get it
            // between two tries.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private slots:
    // Calls beyond the work processes wait their turn; their server time starts then.
    void workProcessesQueueCallsInAProcess()
    {
        // Four threads make two calls each. Without the limit they would run side by side and
        // could finish after about 400 ms; with two work processes the eight calls take four
        // rounds, 800 ms, of which 780 are asked for.
        const int latencyMs = 200;
        const TestSystem system("limits", limited({{"work_processes", "2"}}, latencyMs));
        // The threads only count. QVERIFY in a thread would merely return from its lambda, so the
        // verdict is given after the join.
        std::atomic<int> failures{0};
        QElapsedTimer timer;
        timer.start();
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                RFC_CONNECTION_HANDLE c = openStandard(nullptr);
                for (int i = 0; i < 2; ++i) {
                    if (!c || callReader(c, readZt()).lines.size() != std::size_t(kRows))
                        ++failures;
                }
                if (c)
                    rfcApi().RfcCloseConnection(c, nullptr);
            });
        }
        // Both the counter and the elapsed time are final only once the last thread has ended.
        for (std::thread &t : threads)
            t.join();
        QCOMPARE(failures.load(), 0);
        // Eight calls on two work processes: four after one another.
        QVERIFY2(timer.elapsed() >= 4 * latencyMs - 20,
                 qPrintable(QString::number(timer.elapsed())));
    }

    // Two processes share the work process of the file, and the queue shows in their figures.
    void workProcessSharedByTwoProcesses()
    {
        // Eight calls of 150 ms on one work process take 1200 ms. If each process had a work
        // process of its own, they would be through after about 600 ms.
        const int latencyMs = 150;
        const TestSystem system("limits", limited({{"work_processes", "1"}}, latencyMs));
        const QString stats = statsFile();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SAPSIM_SYSTEM", system.filePath());
        env.insert("SAPSIM_STATS", stats);
        QProcess first;
        QProcess second;
        QElapsedTimer timer;
        timer.start();
        // Both are started before either is waited for, as they have to run at the same time to
        // compete for the work process.
        for (QProcess *p : {&first, &second}) {
            p->setProcessEnvironment(env);
            p->start(qEnvironmentVariable("ORVANTO_BIN_DIR") + "/sapsim_probe",
                     {"ZT", "10"}); // four calls each: 10, 10, 10 and an empty one
        }
        for (QProcess *p : {&first, &second}) {
            QVERIFY(p->waitForFinished(60000));
            QCOMPARE(p->exitCode(), 0);
        }
        QVERIFY2(timer.elapsed() >= 8 * latencyMs - 20,
                 qPrintable(QString::number(timer.elapsed())));
        const QList<QJsonObject> lines = statsLines(stats);
        // Both processes were given the same stats file, and each leaves one line in it.
        QCOMPARE(lines.size(), 2);
        // Summed over both, because how the waiting is split depends on which process gets in
        // first. At least 450 ms are expected in total.
        double queued = 0;
        for (const QJsonObject &line : lines) {
            QVERIFY(line.contains("queue_wait_ms"));
            QCOMPARE(line["aborted_calls"].toInt(), 0);
            // The simulated latency is counted apart from the queue: four calls of 150 ms, 600 ms
            // less the margin, for each process.
            QVERIFY(line["simulated_wait_ms"].toDouble() >= 4 * latencyMs - 20);
            queued += line["queue_wait_ms"].toDouble();
        }
        // While one process's call runs, the other's waits.
        QVERIFY2(queued >= 3 * latencyMs, qPrintable(QString::number(queued)));
    }

    // A call that finds no free work process within the queue time fails, retryably; a
    // process that dies gives its work process back at once.
    void queueTimeOutAndAKilledProcess()
    {
        // The probe's call holds the only work process for 60 seconds, far longer than the 0.3
        // seconds a call may queue.
        const TestSystem system(
            "limits", limited({{"work_processes", "1"}, {"queue_seconds", "0.3"}}, 0, 60000));
        const std::unique_ptr<Probe> probe = startProbe(system.path(), true);
        QVERIFY(probe->connected);
        RFC_CONNECTION_HANDLE c = nullptr;
        QVERIFY(waitUntilHeld(c));

        RFC_ERROR_INFO error{};
        // The time-out seen by waitUntilHeld closed its connection. A new logon succeeds although
        // the only work process is taken, so a logon does not queue for one.
        c = openStandard(&error);
        QVERIFY(c);
        QElapsedTimer timer;
        timer.start();
        const ReaderResult timedOut = callReader(c, readZt());
        QCOMPARE(int(timedOut.rc), int(RFC_COMMUNICATION_FAILURE));
        QCOMPARE(q(timedOut.key), QString("WP_QUEUE_TIME_OUT"));
        QVERIFY(timedOut.key.find("TIME_OUT") != std::string::npos);
        // The queue time is 300 ms; a failure well before that would mean the call did not wait
        // its turn.
        QVERIFY2(timer.elapsed() >= 290, qPrintable(QString::number(timer.elapsed())));

        // The probe's call would go on for most of its minute. If its work process stayed taken,
        // the next call would fail after 0.3 seconds instead of reading the rows.
        probe->kill();
        c = openStandard(&error);
        QVERIFY(c);
        const ReaderResult after = callReader(c, readZt());
        QCOMPARE(int(after.rc), int(RFC_OK));
        QCOMPARE(after.lines.size(), std::size_t(kRows));
        rfcApi().RfcCloseConnection(c, nullptr);
    }

    // RfcCancel reaches a call that waits in the queue.
    void cancelWhileQueued()
    {
        // The queue time of 30 seconds keeps WP_QUEUE_TIME_OUT from ending the call before the
        // cancel does.
        const TestSystem system(
            "limits", limited({{"work_processes", "1"}, {"queue_seconds", "30"}}, 0, 60000));
        const std::unique_ptr<Probe> probe = startProbe(system.path(), true);
        QVERIFY(probe->connected);
        // Until the probe's call has the work process, a call here runs at once.
        ReaderResult result;
        qint64 elapsed = 0;
        // An attempt that comes before the probe's call succeeds and is repeated. Each takes at
        // least the canceller's 300 ms, so 100 attempts give the probe some 30 seconds.
        for (int attempt = 0; attempt < 100 && result.rc != RFC_CANCELED; ++attempt) {
            RFC_CONNECTION_HANDLE waiting = openStandard(nullptr);
            QVERIFY(waiting);
            // Set when the call is back, so that the canceller leaves a call alone that ran at
            // once.
            std::atomic<bool> done{false};
            std::thread canceller([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                if (!done)
                    rfcApi().RfcCancel(waiting, nullptr);
            });
            QElapsedTimer timer;
            timer.start();
            result = callReader(waiting, readZt());
            elapsed = timer.elapsed();
            done = true;
            // The canceller uses the handle and the locals of this pass by reference, so it has to
            // end before the connection is closed and the pass is over.
            canceller.join();
            if (result.rc == RFC_OK)
                rfcApi().RfcCloseConnection(waiting, nullptr);
        }
        QCOMPARE(int(result.rc), int(RFC_CANCELED));
        // The time of the last attempt. Ten seconds lie far below both the queue time and the
        // probe's hold, so only the cancel can have ended the call.
        QVERIFY2(elapsed < 10000, qPrintable(QString::number(elapsed)));
    }

    // A call beyond the time limit is aborted when it reaches it; one within it is not.
    void callTimeLimit_data()
    {
        QTest::addColumn<int>("latencyMs");
        QTest::addColumn<bool>("aborted");
        // Far above the limit of 0.4 seconds, so that an abort at the limit is easily told from
        // one after the full latency.
        QTest::newRow("beyond") << 3000 << true;
        QTest::newRow("within") << 100 << false;
    }

    void callTimeLimit()
    {
        QFETCH(int, latencyMs);
        QFETCH(bool, aborted);
        const TestSystem system("limits", limited({{"max_call_seconds", "0.4"}}, latencyMs));
        RFC_CONNECTION_HANDLE c = openStandard(nullptr);
        QVERIFY(c);
        QElapsedTimer timer;
        timer.start();
        const ReaderResult result = callReader(c, readZt());
        // Read before the checks, so that it covers the call alone.
        const qint64 elapsed = timer.elapsed();
        if (!aborted) {
            QCOMPARE(int(result.rc), int(RFC_OK));
            QCOMPARE(result.lines.size(), std::size_t(kRows));
            rfcApi().RfcCloseConnection(c, nullptr);
            return;
        }
        QCOMPARE(int(result.rc), int(RFC_ABAP_RUNTIME_FAILURE));
        QCOMPARE(q(result.key), QString("TIME_OUT"));
        QCOMPARE(q(result.message), QString("Time limit exceeded."));
        QVERIFY(result.lines.empty());
        // From just under the 400 ms of the limit to less than the 3000 ms the call would have
        // taken.
        QVERIFY2(elapsed >= 390 && elapsed < latencyMs, qPrintable(QString::number(elapsed)));
        // A runtime error ends the connection.
        RFC_ERROR_INFO error{};
        // The handle is already invalid, so there is nothing left for the test to close.
        QCOMPARE(int(rfcApi().RfcCloseConnection(c, &error)), int(RFC_INVALID_HANDLE));
    }

    // An answer beyond the memory of a work process fails at once: two bytes a character of
    // the DATA lines.
    void answerLimit_data()
    {
        // The limit is 10,240 bytes, and an answer of exactly that size still passes: 10 lines of
        // 512 characters at two bytes each.
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("noData");
        QTest::addColumn<int>("lines"); // -1: fails
        // 10,240 bytes: ten lines of 512 characters, one of 4096.
        QTest::newRow("ten lines") << "BBP_RFC_READ_TABLE"
                                   << "stable" << 0 << 10 << false << 10;
        // 11 x 512 x 2 = 11,264 bytes, one line too many.
        QTest::newRow("eleven lines") << "BBP_RFC_READ_TABLE"
                                      << "stable" << 0 << 11 << false << -1;
        QTest::newRow("every row") << "BBP_RFC_READ_TABLE"
                                   << "stable" << 0 << 0 << false << -1;
        // Skipping 25 of the 30 rows leaves 5, or 5,120 bytes: skipped rows do not count against
        // the limit.
        QTest::newRow("the last five") << "BBP_RFC_READ_TABLE"
                                       << "stable" << 25 << 0 << false << 5;
        // All 30 rows would be 30,720 bytes, but without DATA lines there is nothing to count.
        QTest::newRow("no data") << "BBP_RFC_READ_TABLE"
                                 << "stable" << 0 << 0 << true << 0;
        QTest::newRow("shuffled, ten") << "BBP_RFC_READ_TABLE"
                                       << "shuffled" << 0 << 10 << false << 10;
        // 25 rows are left after the skip and 11 of them are asked for, so the count decides here,
        // not the skip.
        QTest::newRow("shuffled, eleven") << "BBP_RFC_READ_TABLE"
                                          << "shuffled" << 5 << 11 << false << -1;
        QTest::newRow("wide lines, one") << "ZRFC_READ_TABLE"
                                         << "stable" << 0 << 1 << false << 1;
        // One line takes 4096 x 2 = 8,192 bytes and fits; two take 16,384.
        QTest::newRow("wide lines, two") << "ZRFC_READ_TABLE"
                                         << "stable" << 0 << 2 << false << -1;
    }

    void answerLimit()
    {
        QFETCH(QString, function);
        QFETCH(QString, order);
        QFETCH(int, skip);
        QFETCH(int, count);
        QFETCH(bool, noData);
        QFETCH(int, lines);
        // A failing call has to return before this latency is over, which shows that the size is
        // checked before the wait and not after it.
        const int latencyMs = 1500;
        const TestSystem system(
            "limits", limited({{"max_answer_bytes", "10240"}, {"row_order", order}}, latencyMs));
        RFC_CONNECTION_HANDLE c = openStandard(nullptr);
        QVERIFY(c);
        ReaderCall call = readZt(count);
        call.function = function.toStdString();
        call.rowSkips = skip;
        if (noData)
            call.noData = "X";
        QElapsedTimer timer;
        timer.start();
        const ReaderResult result = callReader(c, call);
        if (lines >= 0) {
            QCOMPARE(int(result.rc), int(RFC_OK));
            QCOMPARE(int(result.lines.size()), lines);
            rfcApi().RfcCloseConnection(c, nullptr);
            return;
        }
        QVERIFY2(timer.elapsed() < latencyMs, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(int(result.rc), int(RFC_ABAP_RUNTIME_FAILURE));
        QCOMPARE(q(result.key), QString("TSV_TNEW_PAGE_ALLOC_FAILED"));
        QCOMPARE(q(result.message),
                 QString("No more storage space available for extending an internal table."));
        // A failed call hands over nothing, not even the lines that would have fitted.
        QVERIFY(result.lines.empty());
    }

    // A logon beyond the conversations of the system fails; a closed connection, or one of
    // a process that died, gives its conversation back.
    void connectionLimit()
    {
        const TestSystem system("limits", limited({{"max_connections", "3"}}));
        // Holds a connection without a call. With a and b below, the three conversations are used
        // up.
        const std::unique_ptr<Probe> probe = startProbe(system.path(), false);
        QVERIFY(probe->connected);
        RFC_CONNECTION_HANDLE a = openStandard(nullptr);
        RFC_CONNECTION_HANDLE b = openStandard(nullptr);
        QVERIFY(a && b);
        RFC_ERROR_INFO error{};
        QVERIFY(!openStandard(&error));
        QCOMPARE(int(error.code), int(RFC_COMMUNICATION_FAILURE));
        QCOMPARE(int(error.group), int(COMMUNICATION_FAILURE));
        QCOMPARE(q(u8(error.key)), QString("COMMUNICATION_FAILURE"));
        QCOMPARE(q(u8(error.message)), QString("max no of 3 conversations exceeded"));

        // One logon fits after the close and the next fails again, so a closed connection gives
        // back exactly one conversation.
        rfcApi().RfcCloseConnection(a, nullptr);
        a = openStandard(&error);
        QVERIFY(a);
        QVERIFY(!openStandard(&error));
        // The killed process never logged off, yet its conversation has to be free for the next
        // logon.
        probe->kill();
        RFC_CONNECTION_HANDLE c = openStandard(&error);
        QVERIFY(c);
        // Shows that the connection in the regained place can also make calls.
        QCOMPARE(callReader(c, readZt()).lines.size(), std::size_t(kRows));
        for (RFC_CONNECTION_HANDLE h : {a, b, c})
            rfcApi().RfcCloseConnection(h, nullptr);
    }

    // A limit the simulator cannot take fails the logon and says which.
    void invalidSetting_data()
    {
        // Each row breaks the rule of its setting in another way: not a number, below the range, a
        // fraction, a limit of 0, a negative time, no value.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("work processes, text") << "work_processes"
                                              << "four"
                                              << "a whole number from 1 to 10000";
        QTest::newRow("work processes, zero") << "work_processes"
                                              << "0"
                                              << "a whole number from 1 to 10000";
        QTest::newRow("connections, fraction") << "max_connections"
                                               << "2.5"
                                               << "a whole number from 1 to 10000";
        // 0 is refused here, while the queue time below accepts it.
        QTest::newRow("call seconds, zero") << "max_call_seconds"
                                            << "0"
                                            << "seconds, more than 0";
        QTest::newRow("queue seconds, negative") << "queue_seconds"
                                                 << "-1"
                                                 << "seconds, 0 or more";
        // A blank value is an error like any other and does not stand for a default.
        QTest::newRow("answer bytes, blank") << "max_answer_bytes"
                                             << ""
                                             << "a whole number from 1 to 1000000000000000";
    }

    void invalidSetting()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // limited() writes the value unchecked, so creating the system succeeds and the logon is
        // the first to refuse it.
        const TestSystem system("limits", limited({{name, value}}));
        RFC_ERROR_INFO error{};
        QVERIFY(!openStandard(&error));
        QCOMPARE(q(u8(error.key)), QString("SAPSIM_INVALID_SETTING"));
        // Name, value and rule all have to appear, as in: sim_system 'work_processes' is '0': a
        // whole number from 1 to 10000 is expected.
        QCOMPARE(q(u8(error.message)),
                 "sim_system '" + name + "' is '" + value + "': " + expected + " is expected");
    }
};

// No application object is created, so nothing here may rely on a running event loop; the
// processes are watched with the blocking waitFor calls.
QTEST_APPLESS_MAIN(TestSapSimLimits)
#include "tst_sapsim_limits.moc"
