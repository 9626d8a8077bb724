// The stop of a run and the waits it ends: now or when they start, through a stop inside it.
#include "sap/stopsignal.h"

#include <QElapsedTimer>
#include <QtTest>

#include <chrono>
#include <thread>

namespace {

enum class WaitKind
{
    Sleep,
    HandOver
};

// Runs the wait on a thread of its own and says how long it took, in ms.
qint64 timedWait(StopSignal::Wait &wait, WaitKind kind, bool *handedOver = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    std::thread waiter([&] {
        if (kind == WaitKind::Sleep) {
            wait.sleep(60000);
            return;
        }
        auto held = wait.lock();
        const bool ready = wait.until(
            held, [] { return false; }, [] { return true; });
        if (handedOver)
            *handedOver = ready;
    });
    waiter.join();
    return clock.elapsed();
}

} // namespace

Q_DECLARE_METATYPE(WaitKind)

class TestStopSignal : public QObject
{
    Q_OBJECT

private slots:
    void stopEndsTheWait_data();
    void stopEndsTheWait();
    void innerStopLeavesTheOuterGoing();
    void handOverEndsWhenReadyOrNotGoing();
};

void TestStopSignal::stopEndsTheWait_data()
{
    QTest::addColumn<WaitKind>("kind");
    QTest::addColumn<bool>("beforeTheWait");
    QTest::addColumn<bool>("throughAnInnerStop");
    for (const WaitKind kind : {WaitKind::Sleep, WaitKind::HandOver}) {
        for (const bool before : {true, false}) {
            for (const bool inner : {false, true}) {
                const QByteArray name =
                    QByteArray(kind == WaitKind::Sleep ? "sleep" : "hand-over") +
                    (before ? ", stopped before it" : ", stopped during it") +
                    (inner ? ", waiting on an inner stop" : "");
                QTest::newRow(name.constData()) << kind << before << inner;
            }
        }
    }
}

void TestStopSignal::stopEndsTheWait()
{
    QFETCH(WaitKind, kind);
    QFETCH(bool, beforeTheWait);
    QFETCH(bool, throughAnInnerStop);
    StopSignal run;
    StopSignal reading(run);
    StopSignal::Wait wait(throughAnInnerStop ? reading : run);
    std::thread stopper;
    if (beforeTheWait) {
        run.request();
    } else {
        stopper = std::thread([&run] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            run.request();
        });
    }
    bool handedOver = true;
    const qint64 ms = timedWait(wait, kind, &handedOver);
    if (stopper.joinable())
        stopper.join();
    QVERIFY2(ms < 10000, qPrintable(QString::number(ms)));
    if (kind == WaitKind::HandOver)
        QVERIFY(!handedOver);
    QVERIFY(reading.requested());
}

// The reading of one pass ends while the run goes on; a cleared run's stop is gone.
void TestStopSignal::innerStopLeavesTheOuterGoing()
{
    StopSignal run;
    {
        StopSignal reading(run);
        StopSignal::Wait runWait(run);
        reading.request();
        QVERIFY(reading.requested());
        QVERIFY(!run.requested());
        // A wake before the sleep does not count: only the stop ends it early.
        runWait.wake();
        QElapsedTimer clock;
        clock.start();
        runWait.sleep(200);
        QVERIFY2(clock.elapsed() >= 150, qPrintable(QString::number(clock.elapsed())));
    }
    run.request();
    run.clear();
    QVERIFY(!run.requested());
    StopSignal reading(run);
    QVERIFY(!reading.requested());
}

void TestStopSignal::handOverEndsWhenReadyOrNotGoing()
{
    StopSignal run;
    StopSignal::Wait handover(run);
    bool ready = false;
    std::thread giver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto held = handover.lock();
        ready = true;
        handover.wake(held);
    });
    {
        auto held = handover.lock();
        QVERIFY(handover.until(
            held, [&] { return ready; }, [] { return true; }));
    }
    giver.join();

    // What nothing here can wake it for is looked at every pollMs.
    std::atomic<bool> going{true};
    std::thread host([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        going = false;
    });
    QElapsedTimer clock;
    clock.start();
    {
        auto held = handover.lock();
        QVERIFY(!handover.until(
            held, [] { return false; }, [&] { return going.load(); }));
    }
    host.join();
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!run.requested());
}

QTEST_GUILESS_MAIN(TestStopSignal)
#include "tst_stopsignal.moc"
