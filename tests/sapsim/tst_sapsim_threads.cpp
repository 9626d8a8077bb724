// Several connections on several threads at once, as a run over parallel readers makes them.
#include "test_systems.h"

#include <dlfcn.h>

#include <QElapsedTimer>
#include <QSemaphore>

#include <atomic>
#include <thread>

using namespace testsystems;

// Worker threads report through atomics or through a result that is read after the join. The
// slot's own thread does the comparing, since a failed QCOMPARE only returns from the function it
// stands in.
class TestSapSimThreads : public QObject
{
    Q_OBJECT

    static constexpr int kRows = 1200;

    // The line of row i in ZBIG: 6 digits of ID, 35 characters of NAME ("Customer " is 9, the
    // padded number 26) and 12 of AMOUNT, 53 in all. For i = 7 that is 000007, "Customer 7" filled
    // up with blanks, and 21.00 at the right. It has to match the values parallelReaders writes.
    static std::u16string expectedLine(int i)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%06dCustomer %-26d%9d.00", i, i, i * 3);
        return u16(text);
    }

    // RfcCancel from the library the fixture loaded.
    static RfcCancelFn rfcCancel()
    {
        // Loads the library if need be, as RTLD_NOLOAD finds only what is already loaded. The
        // result may be null, and each slot checks it before use.
        rfcApi();
        void *library = dlopen(rfcLibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
        auto cancel =
            library ? reinterpret_cast<RfcCancelFn>(dlsym(library, "RfcCancel")) : nullptr;
        if (library)
            dlclose(library);
        return cancel;
    }

    // ZSLOW: every invoke of BBP_RFC_READ_TABLE takes 30 s of simulated server time.
    static constexpr int kSlowMs = 30000;
    // The wait hangs on the function, not on the table: ZSLOW read through ZRFC_READ_TABLE answers
    // at once, which cancelDuringACall uses for its second connection.
    static void addSlowSystem(SystemWriter &w)
    {
        addStandard(w);
        w.addTable("ZSLOW", {{"ID", 'N', 3, 0, "", true}});
        for (int i = 1; i <= 5; ++i)
            w.addRow("ZSLOW", {i});
        w.addLatency("invoke", "BBP_RFC_READ_TABLE", kSlowMs, 0);
    }

    static ReaderCall slowCall(const char *function = "BBP_RFC_READ_TABLE")
    {
        ReaderCall call;
        call.function = function;
        call.table = "ZSLOW";
        return call;
    }

private slots:
    // Six threads open, read and close in three rounds each, so connections come and go while
    // other threads are in the middle of a call.
    void parallelReaders()
    {
        const TestSystem system("threads", [&](SystemWriter &w) {
            addStandardLogon(w);
            addStandardReaders(w);
            w.addTable("ZBIG", {{"ID", 'N', 6}, {"NAME", 'C', 35}, {"AMOUNT", 'P', 11, 2}});
            // The ID rises with the row number, so the row at position skip + i has to be
            // expectedLine(skip + i).
            for (int i = 0; i < kRows; ++i)
                w.addRow("ZBIG", {i, "Customer " + std::to_string(i), i * 3});
            // Counted from every thread; never reached.
            w.addFault("invoke", std::nullopt, 1000000, 1, 1, 4, "NEVER");
        });
        const RfcApi &rfc = rfcApi();
        std::atomic<int> failures{0};
        std::atomic<int> linesRead{0};
        // Captures by reference, which holds because all threads are joined before the slot's
        // locals go.
        auto reader = [&](int thread) {
            for (int round = 0; round < 3; ++round) {
                RFC_ERROR_INFO error{};
                // A connection is used only by the thread that opened it.
                RFC_CONNECTION_HANDLE c = openStandard(&error);
                if (!c) {
                    ++failures;
                    continue;
                }
                // Skips of 0, 300, 600 and 900: four calls read each of the 1200 rows once per
                // round.
                for (int skip = 0; skip < kRows; skip += 300) {
                    ReaderCall call;
                    // Even and odd threads use different readers, so both run at the same time on
                    // the same table.
                    call.function = thread % 2 ? "BBP_RFC_READ_TABLE" : "ZRFC_READ_TABLE";
                    call.table = "ZBIG";
                    call.rowSkips = skip;
                    call.rowCount = 300;
                    const ReaderResult r = callReader(c, call);
                    // The size is checked first because the loop below indexes 300 lines.
                    if (r.rc != RFC_OK || r.lines.size() != 300) {
                        ++failures;
                        break;
                    }
                    for (int i = 0; i < 300; ++i) {
                        // Only the 53 characters of the three fields are compared; what a reader
                        // puts after them does not matter.
                        if (r.lines[i].substr(0, 53) != expectedLine(skip + i))
                            ++failures;
                    }
                    linesRead += 300;
                }
                if (rfc.RfcCloseConnection(c, &error) != RFC_OK)
                    ++failures;
                // Released handles from another thread's point of view stay harmless.
                if (rfc.RfcCloseConnection(c, &error) != RFC_INVALID_HANDLE)
                    ++failures;
            }
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t)
            threads.emplace_back(reader, t);
        for (auto &t : threads)
            t.join();
        QCOMPARE(failures.load(), 0);
        // 6 * 3 * 1200 = 21600 lines. The total shows that no thread ended early.
        QCOMPARE(linesRead.load(), 6 * 3 * kRows);
    }

    // RfcCancel from another thread cuts the call's simulated wait; the call answers
    // RFC_CANCELED and the connection is closed. Other connections go on.
    void cancelDuringACall_data()
    {
        QTest::addColumn<bool>("beforeTheCall");
        QTest::newRow("while the call runs") << false;
        QTest::newRow("before the call") << true;
    }

    void cancelDuringACall()
    {
        QFETCH(bool, beforeTheCall);
        const RfcCancelFn cancel = rfcCancel();
        QVERIFY(cancel);
        const TestSystem system("slow", addSlowSystem);
        const RfcApi &rfc = rfcApi();
        RFC_CONNECTION_HANDLE c = openStandard(nullptr);
        RFC_CONNECTION_HANDLE other = openStandard(nullptr);
        QVERIFY(c && other);

        // Released just before the call, so the cancel below comes when the thread is up. It may
        // still arrive ahead of the invoke itself; the outcome is the same, as the row "before the
        // call" shows.
        QSemaphore calling;
        ReaderResult result;
        QElapsedTimer timer;
        timer.start();
        if (beforeTheCall)
            QCOMPARE(cancel(c, nullptr), RFC_OK);
        std::thread caller([&] {
            calling.release();
            result = callReader(c, slowCall());
        });
        calling.acquire();
        RFC_ERROR_INFO error{};
        if (!beforeTheCall)
            QCOMPARE(cancel(c, &error), RFC_OK);
        // result is written by the other thread without a lock and may be read only after this
        // join.
        caller.join();
        // Half of the 30 s wait is a wide margin for a slow machine and still proves that the wait
        // was cut.
        QVERIFY2(timer.elapsed() < kSlowMs / 2, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(result.rc, RFC_CANCELED);
        QCOMPARE(q(result.key), "RFC_CANCELED");
        // The canceled call has already closed the connection, so its handle is unknown to the
        // close and to a second cancel alike.
        QCOMPARE(rfc.RfcCloseConnection(c, nullptr), RFC_INVALID_HANDLE);
        QCOMPARE(cancel(c, &error), RFC_INVALID_HANDLE);

        // The other connection was not touched: a call without simulated time answers.
        const ReaderResult fine = callReader(other, slowCall("ZRFC_READ_TABLE"));
        QCOMPARE(fine.rc, RFC_OK);
        QCOMPARE(int(fine.lines.size()), 5);
        QCOMPARE(rfc.RfcCloseConnection(other, nullptr), RFC_OK);
    }

    void cancelUnknownHandles()
    {
        const RfcCancelFn cancel = rfcCancel();
        QVERIFY(cancel);
        RFC_ERROR_INFO error{};
        QCOMPARE(cancel(nullptr, &error), RFC_INVALID_HANDLE);
        QCOMPARE(u8(error.key), std::string("RFC_INVALID_HANDLE"));
        // An address that is not null but was never a handle: the library has to recognise it as
        // unknown, not read what lies there.
        int local = 0;
        QCOMPARE(cancel(reinterpret_cast<RFC_CONNECTION_HANDLE>(&local), nullptr),
                 RFC_INVALID_HANDLE);
    }

    // Cancels racing with the owner's close and with calls that break the connection: a
    // cancel finds a live connection or none, never one being freed (ASan and TSan watch).
    void cancelRacesWithClose()
    {
        const RfcCancelFn cancel = rfcCancel();
        QVERIFY(cancel);
        const TestSystem system("race", [&](SystemWriter &w) {
            addStandardLogon(w);
            addStandardReaders(w);
            w.addTable("ZSLOW", {{"ID", 'N', 3, 0, "", true}});
            w.addRow("ZSLOW", {1});
            // Makes each call in an odd round fail in a way that ends the connection, without any
            // long wait.
            w.addFault("invoke", "RFC_READ_TABLE", 1, 1000000, 1, 4, "RFC_COMMUNICATION_FAILURE");
        });
        const RfcApi &rfc = rfcApi();
        std::atomic<int> unexpected{0};
        // Every round has a new connection and a new canceller: 100 end in a close and 100 in a
        // broken call.
        for (int round = 0; round < 200; ++round) {
            RFC_CONNECTION_HANDLE c = openStandard(nullptr);
            QVERIFY(c);
            // Declared before the thread that reads it, and the thread is joined before the round
            // ends. Until then results are counted, not compared: a QCOMPARE that returned here
            // would destroy a joinable std::thread, which terminates the program.
            std::atomic<bool> gone{false};
            std::thread canceller([&] {
                // Cancels without pause, so that some hit the connection before its end, some
                // during it and some after it. That is why both answers are accepted.
                while (!gone.load()) {
                    const RFC_RC rc = cancel(c, nullptr);
                    if (rc != RFC_OK && rc != RFC_INVALID_HANDLE)
                        ++unexpected;
                }
            });
            // Odd rounds end in a call that breaks the connection, even ones in a close.
            if (round % 2) {
                const ReaderResult r = callReader(c, slowCall("RFC_READ_TABLE"));
                // Which of the two comes back depends on whether a cancel or the fault got there
                // first.
                if (r.rc != RFC_CANCELED && r.rc != RFC_COMMUNICATION_FAILURE)
                    ++unexpected;
            } else {
                // Expected to succeed even after many cancels: a cancel with no call running
                // leaves the connection for its owner to close.
                const RFC_RC rc = rfc.RfcCloseConnection(c, nullptr);
                if (rc != RFC_OK)
                    ++unexpected;
            }
            // Set only after the owner is done, so the canceller also meets the handle after its
            // release. The join comes before the next round opens a connection, which a late
            // cancel could otherwise hit.
            gone = true;
            canceller.join();
            if (rfc.RfcCloseConnection(c, nullptr) != RFC_INVALID_HANDLE)
                ++unexpected;
        }
        QCOMPARE(unexpected.load(), 0);
    }
};

QTEST_APPLESS_MAIN(TestSapSimThreads)
#include "tst_sapsim_threads.moc"
