// A second user writes the system file while connections read it: from a thread or from
// another process (the sapsim tool), with write-ahead logging or the rollback journal. No call
// fails, every call sees one moment of the table, and the writer's log tells what it did.
#include "test_systems.h"

#include <live_writer.h>

#include <QDateTime>
#include <QProcess>
#include <QSet>
#include <QTimeZone>

#include <atomic>
#include <map>
#include <thread>

using namespace testsystems;

// Each reading test follows one pattern: fill a table, let a writer commit to it, take the
// writer's log of events and compare the table as read over RFC with what the log implies. The log
// comes straight from the library when the writer runs in this process, and is parsed from a
// tab-separated file when the sapsim tool does the writing.
class TestSapSimLiveWrite : public QObject
{
    Q_OBJECT

    static constexpr int kRows = 2000;

    // ZLIVE: key BUKRS and BELNR; TEXT, NUMC and AMOUNT show the commit that wrote the row
    // (0 for the rows written here).
    static void addLiveTable(SystemWriter &w)
    {
        // The fields that show the commit have different types, so a row put together from two
        // commits would give itself away when they disagree.
        addStandard(w);
        w.addTable("ZLIVE", {{"BUKRS", 'C', 4, 0, "Company", true},
                             {"BELNR", 'N', 10, 0, "Document", true},
                             {"TEXT", 'C', 10, 0, "Text"},
                             {"NUMC", 'N', 6, 0, "Number"},
                             {"AMOUNT", 'P', 11, 2, "Amount"}});
        // Every fourth row belongs to company 1000, which gives it 500 rows and company 2000 the
        // other 1500. The numbers run from 100000 to 101999 across both; insertsAtTheTopOfTheKey
        // relies on the highest of each.
        for (int i = 0; i < kRows; ++i)
            w.addRow("ZLIVE",
                     {i % 4 == 0 ? "1000" : "2000", std::to_string(100000 + i), "0", "000000", 0});
    }

    // One DATA line of ZLIVE, taken apart by parse.
    struct Row
    {
        QString key;
        long long version;
        bool consistent; // every non-key cell shows the same commit
    };

    // BUKRS(4) BELNR(10) TEXT(10) NUMC(6) AMOUNT(12) in one DATA line.
    static Row parse(const std::u16string &line)
    {
        // The cells have fixed places as no delimiter is set: 0-3, 4-13, 14-23, 24-29 and 30-41. A
        // change to the fields of ZLIVE has to be followed here.
        const QString text = QString::fromStdU16String(line);
        const long long fromText = text.mid(14, 10).trimmed().toLongLong();
        // Read as decimal in spite of the leading zeros: 000007 gives 7.
        const long long fromNumc = text.mid(24, 6).toLongLong();
        // The amount has two decimals, as in 7.00, which toLongLong would refuse and turn into 0.
        const long long fromAmount = text.mid(30, 12).trimmed().toDouble();
        // The key is the company, a blank and the ten-digit number, the same form that keyOf and
        // replay build, so the maps can be compared.
        return {text.left(4) + ' ' + text.mid(4, 10), fromText,
                fromText == fromNumc && fromText == fromAmount};
    }

    // `ok` is set afresh in each call and ends up true only if the call succeeded, each row is
    // consistent and no key came twice. The rows are returned in either case.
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
            // Has to look for the key before the insert below, which would silently replace a
            // duplicate and leave just a smaller map.
            ok = ok && row.consistent && !rows.contains(row.key);
            rows.insert(row.key, row.version);
        }
        return rows;
    }

    // Pads both parts as the DATA line shows them, so 1000 and 100000 give "1000 0000100000".
    static QString keyOf(const LiveWriteEvent &event)
    {
        return QString::fromStdString(event.key[0]).leftJustified(4) + ' ' +
               QString::fromStdString(event.key[1]).rightJustified(10, '0');
    }

    // The table as the log says the writer left it.
    static QMap<QString, long long> replay(const LiveWriteLog &log)
    {
        // Starts with the rows of addLiveTable, all at version 0, and must be kept in step with
        // it.
        QMap<QString, long long> rows;
        for (int i = 0; i < kRows; ++i)
            rows.insert(QString(i % 4 == 0 ? "1000" : "2000") + ' ' +
                            QString::number(100000 + i).rightJustified(10, '0'),
                        0);
        // The order of the log matters: a row can be inserted, changed and deleted by different
        // commits, and the last event decides. Inserts and changes both leave the event's version
        // in the row.
        for (const LiveWriteEvent &event : log.events) {
            if (event.kind == LiveWriteEvent::Kind::Delete)
                rows.remove(keyOf(event));
            else
                rows.insert(keyOf(event), event.version);
        }
        return rows;
    }

    // ZSTAMP: key BUKRS and BELNR, the watermarks of each kind (dates, a date and a time, a
    // 15-digit UTC timestamp) and TEXT, which shows the commit.
    static void addStampTable(SystemWriter &w, int offsetMinutes)
    {
        addStandard(w);
        // The offset is a setting of the system file, so the test does not depend on the time zone
        // of the machine it runs on.
        w.setSystem("timezone_offset_minutes", std::to_string(offsetMinutes));
        w.addTable("ZSTAMP", {{"BUKRS", 'C', 4, 0, "Company", true},
                              {"BELNR", 'N', 10, 0, "Document", true},
                              {"ERDAT", 'D', 8, 0, "Created on"},
                              {"AEDAT", 'D', 8, 0, "Changed on"},
                              {"CPUDT", 'D', 8, 0, "Entered on"},
                              {"CPUTM", 'T', 6, 0, "Entered at"},
                              {"TSTMP", 'P', 15, 0, "Time stamp"},
                              {"TEXT", 'C', 10, 0, "Text"}});
        // The old stamps cannot be mistaken for ones of the writer, which lie near the present.
        // AEDAT starts as null, which a reader sees as 00000000.
        for (int i = 0; i < 200; ++i)
            w.addRow("ZSTAMP", {i % 2 ? "1000" : "2000", std::to_string(100000 + i), "20200101",
                                Value::null(), "20200101", "000000", 20200101000000LL, "0"});
    }

    // The fields that can carry a stamp. TEXT is not among them, as it shows the commit whatever
    // the roles are.
    static const inline QStringList kStampFields = {"ERDAT", "AEDAT", "CPUDT", "CPUTM", "TSTMP"};

    // What a field shows of a stamp: a date or a time of the server's local time, or UTC.
    static QString shown(const QString &field, const LiveWriteEvent &event)
    {
        // The packed timestamp is in UTC whatever the offset of the system, so it comes from
        // stampUtc and not from the local text.
        if (field == "TSTMP")
            return QDateTime::fromSecsSinceEpoch(event.stampUtc, QTimeZone::utc())
                .toString("yyyyMMddHHmmss");
        const QString local = QString::fromStdString(event.stampLocal);
        // The local stamp has 14 digits: 20200101000000 gives 20200101 for a date field and 000000
        // for CPUTM.
        return field == "CPUTM" ? local.mid(8) : local.left(8);
    }

private slots:
    void readersNeverFailWhileWritten_data()
    {
        // Both kinds of writer are paired with both journal modes, as locking between connections
        // of one process and between processes need not behave alike.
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
        // 400 commits of one insert, one delete and two changes make the 1600 events checked
        // below. The 60 seconds are just an upper bound.
        options.commits = 400;
        options.duration = std::chrono::seconds(60);
        options.writeAheadLog = writeAheadLog;

        // Filled only when the writer runs in this process; otherwise it stays empty and `process`
        // does the work.
        std::optional<LiveWriter> thread;
        QProcess process;
        const QString logFile = system.filePath() + ".log";
        if (otherProcess) {
            // The same figures as in `options`. They have to be changed together, since the checks
            // below do not ask which writer ran.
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
        // Cleared only after the writer has finished, so the readers overlap with the whole of its
        // run.
        std::atomic<int> calls{0};
        std::atomic<int> failures{0};
        std::vector<std::thread> readers;
        for (int r = 0; r < 4; ++r) {
            readers.emplace_back([&] {
                RFC_CONNECTION_HANDLE c = openStandard(nullptr);
                // The body runs at least once, so each reader makes a call even if the writer is
                // already done. That is what the check for at least four calls rests on.
                do {
                    // A logon that failed counts as a failure like a bad read, and one failure in
                    // any thread ends the loops of all of them.
                    bool ok = c != nullptr;
                    const QMap<QString, long long> rows = ok ? readAll(c, ok) : decltype(rows){};
                    // A read that mixed two commits could see the insert without the delete, or
                    // the reverse, and come out at 2001 or 1999 rows.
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
        // Has to come before the joins, or the readers would go on for ever.
        writing = false;
        for (std::thread &t : readers)
            t.join();
        QCOMPARE(failures.load(), 0);
        QVERIFY(calls.load() >= 4);

        if (otherProcess) {
            QCOMPARE(process.exitCode(), 0);
            QFile file(logFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // A line of the tool's log holds the kind, the version and the two key parts, with
            // tabs between them. The empty piece after the last newline does not have four parts
            // and is passed over.
            for (const QByteArray &line : file.readAll().split('\n')) {
                const QList<QByteArray> parts = line.split('\t');
                if (parts.size() != 4)
                    continue;
                // Anything that is neither an insert nor a delete is taken for a change.
                const auto kind = parts[0] == "insert"   ? LiveWriteEvent::Kind::Insert
                                  : parts[0] == "delete" ? LiveWriteEvent::Kind::Delete
                                                         : LiveWriteEvent::Kind::Change;
                // The event takes the key before the version, while the log line has them the
                // other way round.
                log.events.push_back({kind,
                                      {parts[2].toStdString(), parts[3].toStdString()},
                                      parts[1].toLongLong()});
            }
        }
        QVERIFY2(log.error.empty(), log.error.c_str());
        // For the tool this also shows that no line of the log was lost in parsing.
        QCOMPARE(int(log.events.size()), 400 * 4);

        // Read on a new connection when the writing is over, so the table stands still.
        RFC_CONNECTION_HANDLE c = openStandard(nullptr);
        QVERIFY(c);
        bool ok = false;
        const QMap<QString, long long> after = readAll(c, ok);
        rfcApi().RfcCloseConnection(c, nullptr);
        QVERIFY(ok);
        const QMap<QString, long long> expected = replay(log);
        // Compares the whole table: rows the log does not mention have to be there still, at
        // version 0.
        QCOMPARE(after, expected);
    }

    // Inserts land at the top of their company's key, by document number.
    void insertsAtTheTopOfTheKey()
    {
        const TestSystem system("livewrite", addLiveTable);
        // Inserts and deletes keep their defaults; the loop below expects one insert for each
        // commit and no other event.
        LiveWriteOptions options;
        options.table = "ZLIVE";
        options.every = std::chrono::milliseconds(0);
        options.changes = 0;
        options.commits = 50;
        const LiveWriteLog log = writeLive(system.path(), options);
        QVERIFY2(log.error.empty(), log.error.c_str());
        QCOMPARE(log.commits, 50LL);
        // The highest numbers addLiveTable wrote: 1996 is the last index below 2000 that 4
        // divides, and 1999 the last of the others.
        std::map<std::string, long long> top = {{"1000", 101996}, {"2000", 101999}};
        for (const LiveWriteEvent &event : log.events) {
            QCOMPARE(int(event.kind), int(LiveWriteEvent::Kind::Insert));
            const long long number = std::stoll(event.key[1]);
            // Counted for each company alone. The first insert into 1000 gets 101997, a number
            // company 2000 already has, which is fine because the key is the pair.
            QCOMPARE(number, top[event.key[0]] + 1);
            // Written with its leading zeros, like the ten-digit field.
            QCOMPARE(event.key[1].size(), std::size_t(10));
            top[event.key[0]] = number;
        }
    }

    void stampsWatermarks_data()
    {
        // In these texts a semicolon parts two watermarks, and a blank parts the date and the time
        // of one.
        QTest::addColumn<QString>("stamp"); // by inserts and changes
        QTest::addColumn<QString>("stampInserts");
        QTest::addColumn<QString>("stampChanges");
        QTest::addColumn<int>("offsetMinutes");
        QTest::addColumn<int>("lagMin");
        QTest::addColumn<int>("lagMax");
        QTest::addColumn<bool>("otherProcess");
        QTest::newRow("date") << "AEDAT"
                              << ""
                              << "" << 0 << 0 << 0 << false;
        QTest::newRow("date and time, 9 hours east") << "CPUDT CPUTM"
                                                     << ""
                                                     << "" << 540 << 0 << 0 << false;
        // A negative offset lies west of UTC. TSTMP must not show it, as the field is in UTC.
        QTest::newRow("timestamp, 5 hours west") << "TSTMP"
                                                 << ""
                                                 << "" << -300 << 0 << 0 << false;
        // The two roles are given apart: inserts stamp ERDAT and leave AEDAT initial, changes
        // stamp AEDAT and leave ERDAT as it was.
        QTest::newRow("ERDAT;AEDAT, AEDAT blank until changed") << ""
                                                                << "ERDAT"
                                                                << "AEDAT" << 0 << 0 << 0 << false;
        // The lag is in seconds, so these rows are stamped one to two hours before they are
        // committed.
        QTest::newRow("several, late commits") << "ERDAT;CPUDT CPUTM;TSTMP"
                                               << ""
                                               << "" << 60 << 3600 << 7200 << false;
        // An offset of nine and a half hours, and a lag of up to 90000 seconds, 25 hours, so a
        // stamp can also fall on an earlier day.
        QTest::newRow("tool, ERDAT;AEDAT, late commits") << ""
                                                         << "ERDAT"
                                                         << "AEDAT" << -570 << 0 << 90000 << true;
    }

    // Inserted and changed rows show the server's clock in their watermark fields, less the
    // commit's lag, in the roles the fields play; the other fields show the commit.
    void stampsWatermarks()
    {
        QFETCH(QString, stamp);
        QFETCH(QString, stampInserts);
        QFETCH(QString, stampChanges);
        QFETCH(int, offsetMinutes);
        QFETCH(int, lagMin);
        QFETCH(int, lagMax);
        QFETCH(bool, otherProcess);
        const TestSystem system("livewrite",
                                [&](SystemWriter &w) { addStampTable(w, offsetMinutes); });
        // Together with `after` this brackets the writer's run, in whole seconds of UTC; each
        // stamp is held against it below.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        LiveWriteLog log;
        if (otherProcess) {
            const QString logFile = system.filePath() + ".log";
            QStringList arguments = {"write",
                                     system.filePath(),
                                     "ZSTAMP",
                                     "--every-ms",
                                     "0",
                                     "--commits",
                                     "30",
                                     "--log",
                                     logFile,
                                     "--lag-seconds",
                                     QString("%1-%2").arg(lagMin).arg(lagMax)};
            // An empty role is left out altogether, not passed as an option with an empty value.
            for (const auto &[option, value] : {std::pair{"--stamp", stamp},
                                                {"--stamp-inserts", stampInserts},
                                                {"--stamp-changes", stampChanges}}) {
                if (!value.isEmpty())
                    arguments << option << value;
            }
            QProcess process;
            process.start(qEnvironmentVariable("ORVANTO_BIN_DIR") + "/sapsim/sapsim", arguments);
            QVERIFY(process.waitForFinished(60000));
            QCOMPARE(process.exitCode(), 0);
            QFile file(logFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            for (const QByteArray &line : file.readAll().split('\n')) {
                const QList<QByteArray> parts = line.split('\t');
                // With watermarks the log has a fifth part, the stamp in local time.
                if (parts.size() != 5)
                    continue;
                // No deletes are expected here, so what is not an insert is a change.
                LiveWriteEvent event{parts[0] == "insert" ? LiveWriteEvent::Kind::Insert
                                                          : LiveWriteEvent::Kind::Change,
                                     {parts[2].toStdString(), parts[3].toStdString()},
                                     parts[1].toLongLong()};
                event.stampLocal = parts[4].toStdString();
                // The log shows the server's local time.
                QDateTime local = QDateTime::fromString(parts[4], "yyyyMMddHHmmss");
                // Keeps the digits and merely declares them UTC, or the zone of the test machine
                // would slip in. The offset of the system is then taken off: at 540 minutes, 09:00
                // local becomes 00:00 UTC.
                local.setTimeZone(QTimeZone::utc());
                event.stampUtc = local.toSecsSinceEpoch() - offsetMinutes * 60LL;
                log.events.push_back(std::move(event));
            }
        } else {
            LiveWriteOptions options;
            options.table = "ZSTAMP";
            options.every = std::chrono::milliseconds(0);
            options.commits = 30;
            options.lagMin = std::chrono::seconds(lagMin);
            options.lagMax = std::chrono::seconds(lagMax);
            using On = StampedWatermark::On;
            // Each text carries its own role, and parseWatermarks can return several watermarks
            // for one text.
            for (const auto &[text, on] : {std::pair{stamp, On::InsertsAndChanges},
                                           {stampInserts, On::Inserts},
                                           {stampChanges, On::Changes}}) {
                if (!text.isEmpty())
                    for (StampedWatermark &w : parseWatermarks(text.toStdString(), on))
                        options.watermarks.push_back(w);
            }
            log = writeLive(system.path(), options);
            QVERIFY2(log.error.empty(), log.error.c_str());
        }
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        // 30 commits, each with one insert and one change.
        QCOMPARE(int(log.events.size()), 60);

        // Breaks the text down to bare field names, as the checks ask about single fields:
        // "ERDAT;CPUDT CPUTM;TSTMP" gives four.
        auto roles = [](const QString &text) {
            return QString(text).replace(';', ' ').split(' ', Qt::SkipEmptyParts);
        };
        const QStringList both = roles(stamp), inserts = roles(stampInserts),
                          changes = roles(stampChanges);
        // The rows as the log says the writer left them: field -> value, for the touched rows.
        QMap<QString, QMap<QString, QString>> expected;
        for (const LiveWriteEvent &event : log.events) {
            // The largest lag moves the earliest allowed stamp back, the smallest lag the latest
            // one: with 3600 to 7200, from two hours before the start to one hour before the end.
            QVERIFY(event.stampUtc >= before - lagMax && event.stampUtc <= after - lagMin);
            // The local stamp has to be the UTC stamp moved by the offset. Adding the minutes
            // first and formatting as UTC keeps the machine's own zone out of it.
            QCOMPARE(QString::fromStdString(event.stampLocal),
                     QDateTime::fromSecsSinceEpoch(event.stampUtc + offsetMinutes * 60LL,
                                                   QTimeZone::utc())
                         .toString("yyyyMMddHHmmss"));
            // Creates an empty row on the first event for a key, which is why the test for TEXT
            // below can tell whether the row has been seen.
            QMap<QString, QString> &row = expected[keyOf(event)];
            const bool insert = event.kind == LiveWriteEvent::Kind::Insert;
            if (!insert && !row.contains("TEXT")) { // a row that was there before
                // The values addStampTable wrote, in the form a reader shows them. A row inserted
                // earlier in the log skips this and keeps what its insert left.
                for (const QString &f : kStampFields)
                    row[f] = f == "AEDAT"   ? "00000000"
                             : f == "CPUTM" ? "000000"
                             : f == "TSTMP" ? "20200101000000"
                                            : "20200101";
            }
            // Later events overwrite earlier ones, so the row ends with the version of the last.
            row["TEXT"] = QString::number(event.version);
            // A field stamped by this kind of event takes the stamp, and one that only changes
            // stamp starts out initial on an insert. Otherwise the value stays, so a change does
            // not touch ERDAT where only inserts stamp it.
            for (const QString &f : kStampFields) {
                if (both.contains(f) || (insert ? inserts.contains(f) : changes.contains(f)))
                    row[f] = shown(f, event);
                else if (insert && changes.contains(f))
                    row[f] = f == "CPUTM" ? "000000" : "00000000";
            }
        }

        RFC_CONNECTION_HANDLE c = openStandard(nullptr);
        QVERIFY(c);
        ReaderCall call;
        call.table = "ZSTAMP";
        // The order matters, as the cells of a line are found by the position of their field in
        // this list.
        const QStringList fields = {"BUKRS", "BELNR", "ERDAT", "AEDAT",
                                    "CPUDT", "CPUTM", "TSTMP", "TEXT"};
        for (const QString &f : fields)
            call.fields.push_back(f.toStdString());
        call.delimiter = "|";
        const ReaderResult result = callReader(c, call);
        rfcApi().RfcCloseConnection(c, nullptr);
        QCOMPARE(int(result.rc), int(RFC_OK));
        int compared = 0;
        for (const std::u16string &line : result.lines) {
            QStringList cells = QString::fromStdU16String(line).split('|');
            for (QString &cell : cells)
                cell = cell.trimmed();
            // BELNR arrives with its leading zeros, so company, blank and number match keyOf. Rows
            // the writer never touched are not in `expected` and are passed over.
            const auto row = expected.constFind(cells[0].leftJustified(4) + ' ' + cells[1]);
            if (row == expected.cend())
                continue;
            for (auto field = row->cbegin(); field != row->cend(); ++field) {
                // The field name is added to both sides of the comparison so that a failure says
                // which field differs. Fields without a role in this data row are not compared.
                const QString shownValue = cells[fields.indexOf(field.key())];
                if (field.key() == "TEXT" || both.contains(field.key()) ||
                    inserts.contains(field.key()) || changes.contains(field.key()))
                    QCOMPARE(shownValue + ' ' + field.key(), field.value() + ' ' + field.key());
            }
            ++compared;
        }
        // A touched row missing from the answer would never reach the comparison above; the count
        // brings it to light.
        QCOMPARE(compared, int(expected.size()));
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
        // Holds a single table whose one field is not marked as key. ZNONE is not created at all.
        const TestSystem system("livewrite", [](SystemWriter &w) {
            w.addTable("ZNOKEY", {{"NAME", 'C', 10}});
            w.addRow("ZNOKEY", {"x"});
        });
        LiveWriteOptions options;
        options.table = table.toStdString();
        // Writes to the file directly, without an RFC connection, so the error is found in the log
        // and not in an RFC_ERROR_INFO.
        const LiveWriteLog log = writeLive(system.path(), options);
        // The writer has to refuse the table before its first commit, not part of the way through.
        QCOMPARE(log.commits, 0LL);
        QCOMPARE(q(log.error), message);
    }
};

// Runs without an application object; the tool is waited for with blocking calls, and the readers
// are plain threads.
QTEST_APPLESS_MAIN(TestSapSimLiveWrite)
#include "tst_sapsim_livewrite.moc"
