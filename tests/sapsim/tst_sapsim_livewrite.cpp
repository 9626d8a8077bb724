// A second user writes the system file while connections read it: from a thread or from
// another process (the sapsim tool), with write-ahead logging or the rollback journal. No call
// fails, every call sees one moment of the table, and the writer's log tells what it did.
#include "test_systems.h"

#include <live_writer.h>

#include <QProcess>
#include <QSet>

#include <atomic>
#include <map>
#include <thread>

using namespace testsystems;

class TestSapSimLiveWrite : public QObject
{
    Q_OBJECT

    static constexpr int kRows = 2000;

    // ZLIVE: key BUKRS and BELNR; TEXT, NUMC and AMOUNT show the commit that wrote the row
    // (0 for the rows written here).
    static void addLiveTable(SystemWriter &w)
    {
        addStandard(w);
        w.addTable("ZLIVE", {{"BUKRS", 'C', 4, 0, "Company", true},
                             {"BELNR", 'N', 10, 0, "Document", true},
                             {"TEXT", 'C', 10, 0, "Text"},
                             {"NUMC", 'N', 6, 0, "Number"},
                             {"AMOUNT", 'P', 11, 2, "Amount"}});
        for (int i = 0; i < kRows; ++i)
            w.addRow("ZLIVE",
                     {i % 4 == 0 ? "1000" : "2000", std::to_string(100000 + i), "0", "000000", 0});
    }

    struct Row
    {
        QString key;
        long long version;
        bool consistent; // every non-key cell shows the same commit
    };

    // BUKRS(4) BELNR(10) TEXT(10) NUMC(6) AMOUNT(12) in one DATA line.
    static Row parse(const std::u16string &line)
    {
        const QString text = QString::fromStdU16String(line);
        const long long fromText = text.mid(14, 10).trimmed().toLongLong();
        const long long fromNumc = text.mid(24, 6).toLongLong();
        const long long fromAmount = text.mid(30, 12).trimmed().toDouble();
        return {text.left(4) + ' ' + text.mid(4, 10), fromText,
                fromText == fromNumc && fromText == fromAmount};
    }

    static QMap<QString, long long> readAll(RFC_CONNECTION_HANDLE c, bool &ok)
    {
        ReaderCall call;
        call.table = "ZLIVE";
        const ReaderResult result = callReader(c, call);
        QMap<QString, long long> rows;
        ok = result.rc == RFC_OK;
        if (!ok)
            qWarning("%s: %s", result.key.c_str(), result.message.c_str());
        for (const std::u16string &line : result.lines) {
            const Row row = parse(line);
            ok = ok && row.consistent && !rows.contains(row.key);
            rows.insert(row.key, row.version);
        }
        return rows;
    }

    static QString keyOf(const LiveWriteEvent &event)
    {
        return QString::fromStdString(event.key[0]).leftJustified(4) + ' ' +
               QString::fromStdString(event.key[1]).rightJustified(10, '0');
    }

    // The table as the log says the writer left it.
    static QMap<QString, long long> replay(const LiveWriteLog &log)
    {
        QMap<QString, long long> rows;
        for (int i = 0; i < kRows; ++i)
            rows.insert(QString(i % 4 == 0 ? "1000" : "2000") + ' ' +
                            QString::number(100000 + i).rightJustified(10, '0'),
                        0);
        for (const LiveWriteEvent &event : log.events) {
            if (event.kind == LiveWriteEvent::Kind::Delete)
                rows.remove(keyOf(event));
            else
                rows.insert(keyOf(event), event.version);
        }
        return rows;
    }

private slots:
    void readersNeverFailWhileWritten_data()
    {
        QTest::addColumn<bool>("otherProcess");
        QTest::addColumn<bool>("writeAheadLog");
        QTest::newRow("thread, write-ahead log") << false << true;
        QTest::newRow("thread, rollback journal") << false << false;
        QTest::newRow("process, write-ahead log") << true << true;
        QTest::newRow("process, rollback journal") << true << false;
    }

    void readersNeverFailWhileWritten()
    {
        QFETCH(bool, otherProcess);
        QFETCH(bool, writeAheadLog);
        const TestSystem system("livewrite", addLiveTable);
        LiveWriteOptions options;
        options.table = "ZLIVE";
        options.every = std::chrono::milliseconds(2);
        options.inserts = 1;
        options.deletes = 1;
        options.changes = 2;
        options.commits = 400;
        options.duration = std::chrono::seconds(60);
        options.writeAheadLog = writeAheadLog;

        std::optional<LiveWriter> thread;
        QProcess process;
        const QString logFile = system.filePath() + ".log";
        if (otherProcess) {
            QStringList arguments = {
                "write", system.filePath(), "ZLIVE", "--every-ms", "2",    "--inserts",
                "1",     "--deletes",       "1",     "--changes",  "2",    "--commits",
                "400",   "--seconds",       "60",    "--log",      logFile};
            if (!writeAheadLog)
                arguments << "--journal";
            process.start(qEnvironmentVariable("ORVANTO_BIN_DIR") + "/sapsim/sapsim", arguments);
            QVERIFY(process.waitForStarted(10000));
        } else {
            thread.emplace(system.path(), options);
        }

        // Four readers, one connection each, whole-table reads until the writer is done;
        // every commit inserts one row and deletes one, so each moment has kRows rows.
        std::atomic<bool> writing{true};
        std::atomic<int> calls{0};
        std::atomic<int> failures{0};
        std::vector<std::thread> readers;
        for (int r = 0; r < 4; ++r) {
            readers.emplace_back([&] {
                RFC_CONNECTION_HANDLE c = openStandard(nullptr);
                do {
                    bool ok = c != nullptr;
                    const QMap<QString, long long> rows = ok ? readAll(c, ok) : decltype(rows){};
                    if (!ok || rows.size() != kRows)
                        ++failures;
                    ++calls;
                } while (writing && failures == 0);
                if (c)
                    rfcApi().RfcCloseConnection(c, nullptr);
            });
        }
        LiveWriteLog log;
        if (otherProcess)
            process.waitForFinished(60000);
        else
            log = thread->wait();
        writing = false;
        for (std::thread &t : readers)
            t.join();
        QCOMPARE(failures.load(), 0);
        QVERIFY(calls.load() >= 4);

        if (otherProcess) {
            QCOMPARE(process.exitCode(), 0);
            QFile file(logFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            for (const QByteArray &line : file.readAll().split('\n')) {
                const QList<QByteArray> parts = line.split('\t');
                if (parts.size() != 4)
                    continue;
                const auto kind = parts[0] == "insert"   ? LiveWriteEvent::Kind::Insert
                                  : parts[0] == "delete" ? LiveWriteEvent::Kind::Delete
                                                         : LiveWriteEvent::Kind::Change;
                log.events.push_back({kind,
                                      {parts[2].toStdString(), parts[3].toStdString()},
                                      parts[1].toLongLong()});
            }
        }
        QVERIFY2(log.error.empty(), log.error.c_str());
        QCOMPARE(int(log.events.size()), 400 * 4);

        RFC_CONNECTION_HANDLE c = openStandard(nullptr);
        QVERIFY(c);
        bool ok = false;
        const QMap<QString, long long> after = readAll(c, ok);
        rfcApi().RfcCloseConnection(c, nullptr);
        QVERIFY(ok);
        const QMap<QString, long long> expected = replay(log);
        QCOMPARE(after, expected);
    }

    // Inserts land at the top of their company's key, by document number.
    void insertsAtTheTopOfTheKey()
    {
        const TestSystem system("livewrite", addLiveTable);
        LiveWriteOptions options;
        options.table = "ZLIVE";
        options.every = std::chrono::milliseconds(0);
        options.changes = 0;
        options.commits = 50;
        const LiveWriteLog log = writeLive(system.path(), options);
        QVERIFY2(log.error.empty(), log.error.c_str());
        QCOMPARE(log.commits, 50LL);
        std::map<std::string, long long> top = {{"1000", 101996}, {"2000", 101999}};
        for (const LiveWriteEvent &event : log.events) {
            QCOMPARE(int(event.kind), int(LiveWriteEvent::Kind::Insert));
            const long long number = std::stoll(event.key[1]);
            QCOMPARE(number, top[event.key[0]] + 1);
            QCOMPARE(event.key[1].size(), std::size_t(10));
            top[event.key[0]] = number;
        }
    }

    void writerFailsClearly_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown table") << "ZNONE"
                                       << "table ZNONE has no fields in sim_fields";
        QTest::newRow("no key") << "ZNOKEY"
                                << "table ZNOKEY has no key field";
    }

    void writerFailsClearly()
    {
        QFETCH(QString, table);
        QFETCH(QString, message);
        const TestSystem system("livewrite", [](SystemWriter &w) {
            w.addTable("ZNOKEY", {{"NAME", 'C', 10}});
            w.addRow("ZNOKEY", {"x"});
        });
        LiveWriteOptions options;
        options.table = table.toStdString();
        const LiveWriteLog log = writeLive(system.path(), options);
        QCOMPARE(log.commits, 0LL);
        QCOMPARE(q(log.error), message);
    }
};

QTEST_APPLESS_MAIN(TestSapSimLiveWrite)
#include "tst_sapsim_livewrite.moc"
