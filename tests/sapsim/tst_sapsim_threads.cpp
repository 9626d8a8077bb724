// Several connections on several threads at once, as a run over parallel readers makes them.
#include "test_systems.h"

#include <atomic>
#include <thread>

using namespace testsystems;

class TestSapSimThreads : public QObject
{
    Q_OBJECT

    static constexpr int kRows = 1200;

    static std::u16string expectedLine(int i)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%06dCustomer %-26d%9d.00", i, i, i * 3);
        return u16(text);
    }

private slots:
    void parallelReaders()
    {
        const std::string path = systemFilePath("threads");
        {
            SystemWriter w(path);
            addStandardLogon(w);
            addStandardReaders(w);
            w.addTable("ZBIG", {{"ID", 'N', 6}, {"NAME", 'C', 35}, {"AMOUNT", 'P', 11, 2}});
            for (int i = 0; i < kRows; ++i)
                w.addRow("ZBIG", {i, "Customer " + std::to_string(i), i * 3});
            // Counted from every thread; never reached.
            w.addFault("invoke", std::nullopt, 1000000, 1, 1, 4, "NEVER");
        }
        UseSystem use(path);
        const RfcApi &rfc = rfcApi();
        std::atomic<int> failures{0};
        std::atomic<int> linesRead{0};
        auto reader = [&](int thread) {
            for (int round = 0; round < 3; ++round) {
                RFC_ERROR_INFO error{};
                RFC_CONNECTION_HANDLE c = openStandard(&error);
                if (!c) {
                    ++failures;
                    continue;
                }
                for (int skip = 0; skip < kRows; skip += 300) {
                    ReaderCall call;
                    call.function = thread % 2 ? "BBP_RFC_READ_TABLE" : "ZRFC_READ_TABLE";
                    call.table = "ZBIG";
                    call.rowSkips = skip;
                    call.rowCount = 300;
                    const ReaderResult r = callReader(c, call);
                    if (r.rc != RFC_OK || r.lines.size() != 300) {
                        ++failures;
                        break;
                    }
                    for (int i = 0; i < 300; ++i) {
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
        QCOMPARE(linesRead.load(), 6 * 3 * kRows);
    }
};

QTEST_APPLESS_MAIN(TestSapSimThreads)
#include "tst_sapsim_threads.moc"
