// SAPSIM_STATS: one JSON line per process with the server's work, from a process that pages
// through a table.
#include "test_systems.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTimeZone>

using namespace testsystems;

// Measures what a simulated server reports about its own work and compares it with figures the
// tests work out themselves. A test writes a system file through a builder, runs sapsim_probe on
// it as a separate process, then parses the JSON lines that process appended to the stats file.
// The expected counts come from replaying the paging arithmetic or from counting matching rows
// while the builder writes them. The system must be built before the probe starts, and the stats
// file is read only after the probe has ended. The last test needs no stats file and compares the
// probe's output alone.
class TestSapSimStats : public QObject
{
    Q_OBJECT

    static constexpr int kRows = 95;

    static TestSystem::Build statsSystem(const std::string &order, int latencyMs)
    {
        // Captured by value because the builder runs after this function has returned, when
        // references to its parameters would dangle.
        return [order, latencyMs](SystemWriter &w) {
            addStandard(w);
            w.setSystem("row_order", order);
            // With a latency of 0 no entry is written at all, which is what lets pagedRead expect
            // a simulated wait of exactly 0.
            if (latencyMs > 0)
                w.addLatency("invoke", std::nullopt, latencyMs, 0);
            // ID has three digits and is the key, so kRows has to stay below 1000 and the ids have
            // to be distinct.
            w.addTable("ZST", {{"ID", 'N', 3, 0, "Number", true}});
            for (int id = 1; id <= kRows; ++id)
                w.addRow("ZST", {id});
        };
    }

    // What one finished run left behind: its exit code, process id and output lines, one for each
    // row read.
    struct Probe
    {
        // Stays -1 when the process does not start or does not finish in time, so a test's
        // comparison with 0 fails in those cases too.
        int exitCode = -1;
        qint64 pid = 0;
        QStringList lines;
    };

    // `options`: the OPTIONS rows of every call.
    static Probe runProbe(const TestSystem &system, const QString &stats, int block,
                          const QStringList &options = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SAPSIM_SYSTEM", system.filePath());
        // The environment is copied from the test's own, so a SAPSIM_STATS set there has to be
        // taken out, or a run meant to write nothing would write a line.
        if (stats.isEmpty())
            env.remove("SAPSIM_STATS");
        else
            env.insert("SAPSIM_STATS", stats);
        p.setProcessEnvironment(env);
        QStringList arguments = {"ZST", QString::number(block)};
        arguments << options;
        p.start(qEnvironmentVariable("ORVANTO_BIN_DIR") + "/sapsim_probe", arguments);
        Probe result;
        if (!p.waitForStarted(10000))
            return result;
        // Has to be read while the process is current: QProcess returns 0 as id once it has
        // finished.
        result.pid = p.processId();
        if (!p.waitForFinished(60000))
            return result;
        result.exitCode = p.exitCode();
        if (result.exitCode != 0)
            qWarning("sapsim_probe: %s", p.readAllStandardError().constData());
        // Empty parts are dropped, so the newline at the end does not count as a row.
        result.lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        return result;
    }

    // Parses the file into one object per non-empty line, in the order of writing. A file that
    // cannot be opened gives an empty list, so the callers' checks on the number of lines fail.
    static QList<QJsonObject> statsLines(const QString &file)
    {
        QFile f(file);
        QList<QJsonObject> list;
        if (!f.open(QIODevice::ReadOnly))
            return list;
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            if (error.error != QJsonParseError::NoError)
                qWarning("not JSON: %s", line.constData());
            // A line that does not parse is still added, as an empty object. The list size
            // therefore stays the number of lines written, and the field comparisons fail on the
            // empty object.
            list << doc.object();
        }
        return list;
    }

    // Row `id` of the watermark table was written at this moment: 997 s apart, about 35 days.
    static QDateTime moment(int id)
    {
        // UTC has no clock changes, so the spacing stays even in the written dates and times. The
        // LL suffix makes the product 64 bits wide.
        return QDateTime(QDate(2024, 3, 1), QTime(0, 0), QTimeZone::utc()).addSecs(997LL * id);
    }
    // Fixed width with the year first, so comparing two of these strings as text orders them by
    // date.
    static QString day(const QDateTime &at) { return at.toString("yyyyMMdd"); }
    static QString digits(const QDateTime &at) { return at.toString("yyyyMMddHHmmss"); }
    // The window runs from 2024-03-12 13:05:00 to 2024-03-14 20:15:00. Both ends fall between two
    // rows: lo is 500 s after row 1000 and hi 300 s before row 1200. Rows 1001 to 1199 are inside,
    // 199 in all, whether the bounds are inclusive or not.
    inline static const QDateTime lo = moment(1000).addSecs(500);
    inline static const QDateTime hi = moment(1200).addSecs(-300);

    // A condition in OPTIONS rows of at most 72 characters, cut at blanks.
    static QStringList optionRows(const QString &condition)
    {
        // Starts with one empty row, so that rows.last() is valid from the first word on.
        QStringList rows{QString()};
        for (const QString &word : condition.split(' ')) {
            // The 1 is the blank that would join the word to the row: a row of 68 characters still
            // takes a word of 3, but not one of 4. The blank at a cut is dropped. A word is never
            // split, so one longer than 72 would get an overlong row of its own.
            if (!rows.last().isEmpty() && rows.last().size() + 1 + word.size() > 72)
                rows.append(QString());
            rows.last() += (rows.last().isEmpty() ? "" : " ") + word;
        }
        return rows;
    }

    // The stats file lies beside the system file, under the same name with another ending. The
    // tests share the name "stats", and their line counts hold only if the file has no lines from
    // an earlier run.
    static QString statsFile()
    {
        return QString::fromStdString(systemFilePath("stats")).replace(".sqlite", ".jsonl");
    }

private slots:
    // Rows scanned are skip + rows of each call: what the module walks, and what the
    // latency model charges. Rows examined add those that a scan passes over.
    void pagedRead_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("block");
        QTest::addColumn<QString>("options");
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("passedOver"); // rows a scan goes through before the first match
        QTest::newRow("stable") << "stable" << 10 << "" << kRows << 0;
        QTest::newRow("shuffled") << "shuffled" << 10 << "" << kRows << 0;
        // A range open at one end scans the table from its start.
        QTest::newRow("stable, filtered") << "stable" << 7 << "ID > 40" << kRows - 40 << 40;
        // A range with both ends is read from the key index: nothing passed over.
        QTest::newRow("stable, key range")
            << "stable" << 7 << "ID BETWEEN 41 AND 95" << kRows - 40 << 0;
        QTest::newRow("one call") << "stable" << 0 << "" << kRows << 0;
    }

    // Replays the probe's paging to get the expected counters, then compares them with the single
    // line written.
    void pagedRead()
    {
        QFETCH(QString, order);
        QFETCH(int, block);
        QFETCH(QString, options);
        QFETCH(int, selected);
        QFETCH(int, passedOver);
        const TestSystem system("stats", statsSystem(order.toStdString(), 0));
        const QString file = statsFile();
        const Probe probe =
            runProbe(system, file, block, options.isEmpty() ? QStringList{} : QStringList{options});
        QCOMPARE(probe.exitCode, 0);

        long long scanned = 0;
        long long examined = 0;
        int calls = 0;
        // Paging ends at the first call that returns less than a full block. With 95 rows in
        // blocks of 10 that is the tenth call, which skips 90 and returns 5. Had the rows been a
        // multiple of the block, one more call returning nothing would be needed to see the end.
        for (int skip = 0;; skip += block) {
            ++calls;
            const int returned =
                block == 0 ? selected : std::max(0, std::min(block, selected - skip));
            // Skipped rows are walked again on each call, so the sum grows faster than the table:
            // 10 + 20 + ... + 90 + 95 = 545 for 95 rows in blocks of 10.
            scanned += skip + returned;
            // The rows before the first match are passed over again in each call. For ID > 40 in
            // blocks of 7, 55 rows take 8 calls and 251 scanned rows, so 251 + 8 * 40 = 571 are
            // examined.
            examined += passedOver + skip + returned;
            if (block == 0 || returned < block)
                break;
        }
        const QList<QJsonObject> lines = statsLines(file);
        QCOMPARE(lines.size(), 1);
        const QJsonObject s = lines[0];
        QCOMPARE(s["pid"].toInteger(), probe.pid);
        QCOMPARE(s["system"].toString(), system.filePath());
        QCOMPARE(s["connections"].toInt(), 1);
        // Compares the whole object, so a call to any other function module would fail the test as
        // well.
        QCOMPARE(s["calls"].toObject(), QJsonObject({{"BBP_RFC_READ_TABLE", calls}}));
        QCOMPARE(s["rows_scanned"].toInteger(), scanned);
        QCOMPARE(s["rows_examined"].toInteger(), examined);
        QCOMPARE(s["rows_returned"].toInteger(), qint64(probe.lines.size()));
        QCOMPARE(probe.lines.size(), order == "shuffled" ? kRows : selected);
        QVERIFY(s["server_cpu_ms"].toDouble() > 0);
        QCOMPARE(s["simulated_wait_ms"].toDouble(), 0.0);
    }

    // A secondary index of sim_indexes answers a condition on its field without a scan of the
    // table: rows examined are the rows selected. Made by the writer, or by the tool for a row
    // added by SQL.
    void secondaryIndex_data()
    {
        QTest::addColumn<QString>("index"); // "", "writer" or "tool"
        QTest::newRow("none") << "";
        QTest::newRow("by the writer") << "writer";
        QTest::newRow("by the tool") << "tool";
    }

    // Reads two days in one call and expects the whole table to be examined without an index, but
    // just the selected rows with one.
    void secondaryIndex()
    {
        QFETCH(QString, index);
        constexpr int rows = 3000;
        int march10or11 = 0;
        const TestSystem system("stats", [&](SystemWriter &w) {
            addStandard(w);
            w.addTable("ZST", {{"ID", 'N', 6, 0, "Number", true}, {"AEDAT", 'D', 8, 0, "Changed"}});
            for (int id = 1; id <= rows; ++id) {
                // The division comes before the remainder, so the month changes every 250 rows:
                // ids 500 to 749 fall in March. The day repeats every 30 rows, which puts 8 rows
                // on the 10th and 8 on the 11th, 16 matches in all.
                const int month = 1 + id / 250 % 12;
                const int day = 1 + id % 30;
                // Counted while writing. The builder captures by reference, so the total is there
                // once the system has been built.
                march10or11 += month == 3 && (day == 10 || day == 11);
                w.addRow("ZST", {id, QString("2024-%1-%2")
                                         .arg(month, 2, 10, QChar('0'))
                                         .arg(day, 2, 10, QChar('0'))
                                         .toStdString()});
            }
            if (index == "writer")
                w.addIndex("ZST", "AEDAT");
            else if (index == "tool")
                w.exec("INSERT INTO sim_indexes VALUES ('ZST', 'aedat')");
        });
        // The row in sim_indexes only names the index, so the tool has to run on the finished file
        // before the probe reads it.
        if (index == "tool") {
            QCOMPARE(QProcess::execute(qEnvironmentVariable("ORVANTO_BIN_DIR") + "/sapsim/sapsim",
                                       {"index", system.filePath()}),
                     0);
        }
        const QString file = statsFile();
        const Probe probe = runProbe(system, file, 0, {"AEDAT BETWEEN '20240310' AND '20240311'"});
        QCOMPARE(probe.exitCode, 0);
        const int selected = int(probe.lines.size());
        QCOMPARE(selected, march10or11);
        QVERIFY(selected > 0);
        const QList<QJsonObject> lines = statsLines(file);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0]["rows_scanned"].toInteger(), selected);
        QCOMPARE(lines[0]["rows_examined"].toInteger(), index.isEmpty() ? rows : selected);
    }

    // The windows of changed-rows-only reads, as the plug-in words them, on a table whose
    // watermarks have indexes: each is read from its index, so the rows examined are the rows
    // selected, not the table. A date and time pair is an OR of a range and an equal date.
    void watermarkWindowsUseTheirIndex_data()
    {
        QTest::addColumn<QString>("indexes"); // ';'-separated
        QTest::addColumn<QString>("kind");    // what the window compares
        QTest::addColumn<QString>("condition");
        const QString d0 = day(lo), d1 = day(hi);
        // The time only counts on the two boundary days. From 20240312 130500 to 20240314 201500,
        // each row of the 13th matches by its date alone. A plain AND of a date range and a time
        // range would lose that day's rows outside the hours.
        const QString dateTime =
            QString("( CPUDT > '%1' OR ( CPUDT = '%1' AND CPUTM >= '%2' ) ) "
                    "AND ( CPUDT < '%3' OR ( CPUDT = '%3' AND CPUTM <= '%4' ) )")
                .arg(d0, digits(lo).mid(8), d1, digits(hi).mid(8));
        const QString stamp = QString("TSTMP >= %1 AND TSTMP <= %2").arg(digits(lo), digits(hi));
        const QString erdat = QString("ERDAT >= '%1' AND ERDAT <= '%2'").arg(d0, d1);
        const QString aedat = QString("AEDAT >= '%1' AND AEDAT <= '%2'").arg(d0, d1);
        QTest::newRow("date") << "ERDAT"
                              << "erdat" << erdat;
        QTest::newRow("date and time") << "CPUDT CPUTM"
                                       << "moment" << dateTime;
        QTest::newRow("timestamp") << "TSTMP"
                                   << "moment" << stamp;
        QTest::newRow("ERDAT;AEDAT, AEDAT blank until changed")
            << "ERDAT;AEDAT"
            << "either"
            << "( " + erdat + " ) OR ( " + aedat + " )";
        QTest::newRow("with the user's filter") << "TSTMP"
                                                << "filtered"
                                                << "( NOTE <> 'x' ) AND ( " + stamp + " )";
        QTest::newRow("date and time, no index") << ""
                                                 << "moment" << dateTime;
    }

    // Writes the same rows for each case and lets the builder count those the condition should
    // select, by comparing in C++ instead of through the condition text.
    void watermarkWindowsUseTheirIndex()
    {
        QFETCH(QString, indexes);
        QFETCH(QString, kind);
        QFETCH(QString, condition);
        constexpr int rows = 3000;
        int expected = 0;
        const TestSystem system("stats", [&](SystemWriter &w) {
            addStandard(w);
            w.addTable("ZST", {{"ID", 'N', 6, 0, "Number", true},
                               {"ERDAT", 'D', 8, 0, "Created"},
                               {"AEDAT", 'D', 8, 0, "Changed"},
                               {"CPUDT", 'D', 8, 0, "Entered"},
                               {"CPUTM", 'T', 6, 0, "Entered at"},
                               {"TSTMP", 'P', 15, 0, "Time stamp"},
                               {"NOTE", 'C', 4, 0, "Note"}});
            for (int id = 1; id <= rows; ++id) {
                const QDateTime at = moment(id);
                const bool changed = id % 2 == 0;
                const QString note = id % 7 == 0 ? "x" : "";
                // The window exact to the second holds 199 rows. The one by whole days takes all
                // of March 12 to 14, ids 954 to 1213, which is 260 rows.
                const bool inWindow = at >= lo && at <= hi;
                const bool dayInWindow = day(at) >= day(lo) && day(at) <= day(hi);
                // For "either" the day test is enough: ERDAT is always filled, and AEDAT is blank
                // or the same day. Even ids match both halves of the OR but must count once. For
                // "filtered" the 29 multiples of 7 drop out of the 199, leaving 170.
                expected += kind == "erdat"      ? dayInWindow
                            : kind == "moment"   ? inWindow
                            : kind == "either"   ? dayInWindow
                            : kind == "filtered" ? inWindow && note != "x"
                                                 : 0;
                // The time stamp is a 14-digit number such as 20240312130500, too large for a
                // 32-bit integer, hence toLongLong.
                w.addRow("ZST", {id, day(at).toStdString(),
                                 changed ? day(at).toStdString() : Value::null(),
                                 day(at).toStdString(), digits(at).mid(8).toStdString(),
                                 digits(at).toLongLong(), note.toStdString()});
            }
            // Semicolons separate indexes, while a blank inside a part separates the fields of one
            // index. An empty string adds none.
            for (const QString &index : indexes.split(';', Qt::SkipEmptyParts))
                w.addIndex("ZST", index.toStdString());
        });
        const QString file = statsFile();
        const Probe probe = runProbe(system, file, 0, optionRows(condition));
        QCOMPARE(probe.exitCode, 0);
        const int selected = int(probe.lines.size());
        QCOMPARE(selected, expected);
        QVERIFY(selected > 0);
        const QList<QJsonObject> lines = statsLines(file);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0]["rows_scanned"].toInteger(), selected);
        // In the filtered case this also requires that rows inside the index range which the NOTE
        // condition rejects are not counted as examined.
        QCOMPARE(lines[0]["rows_examined"].toInteger(), indexes.isEmpty() ? rows : selected);
    }

    // The simulated waits are counted apart and left out of the server's own time.
    void waitsApart()
    {
        const TestSystem system("stats", statsSystem("stable", 150));
        const QString file = statsFile();
        QCOMPARE(runProbe(system, file, 50).exitCode, 0); // two calls
        const QList<QJsonObject> lines = statsLines(file);
        QCOMPARE(lines.size(), 1);
        // 95 rows in blocks of 50 take two calls, 50 and 45 rows, so at least 2 * 150 ms must be
        // reported.
        QVERIFY2(lines[0]["simulated_wait_ms"].toDouble() >= 300,
                 qPrintable(QString::number(lines[0]["simulated_wait_ms"].toDouble())));
        // The limit is a single wait: if even one of the two were counted as server time, the
        // check would fail.
        QVERIFY2(lines[0]["server_cpu_ms"].toDouble() < 150,
                 qPrintable(QString::number(lines[0]["server_cpu_ms"].toDouble())));
    }

    // Processes append a line each; without the variable, nothing is written.
    void oneLinePerProcess()
    {
        const TestSystem system("stats", statsSystem("stable", 0));
        const QString file = statsFile();
        // Each run makes three calls, of 40, 40 and 15 rows, yet adds one line. The run in the
        // middle has no stats file, so three runs leave two lines.
        QCOMPARE(runProbe(system, file, 40).exitCode, 0);
        QCOMPARE(runProbe(system, {}, 40).exitCode, 0);
        QCOMPARE(runProbe(system, file, 40).exitCode, 0);
        const QList<QJsonObject> lines = statsLines(file);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0]["pid"].toInteger() != lines[1]["pid"].toInteger());
    }

    // The shuffled order is fixed by the seed and the calls' sequence numbers: the same
    // process run twice reads the same rows, another seed reads others.
    void shuffledIsReproducible()
    {
        const TestSystem system("stats", statsSystem("shuffled", 0));
        const Probe first = runProbe(system, {}, 10);
        const Probe second = runProbe(system, {}, 10);
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(first.lines.size(), kRows);
        // Compares the lines in order, so the sequence has to repeat and not just the set of rows.
        QCOMPARE(first.lines, second.lines);
        {
            // The same file again, with another seed.
            SystemWriter w(system.path());
            // Same table and rows as before, so that the seed is what differs. The enclosing
            // braces end the writer's life before the next probe opens the file.
            addStandardLogon(w);
            addStandardReaders(w);
            w.setSystem("row_order", "shuffled").setSystem("row_order_seed", "7");
            w.addTable("ZST", {{"ID", 'N', 3, 0, "Number", true}});
            for (int id = 1; id <= kRows; ++id)
                w.addRow("ZST", {id});
        }
        QVERIFY(runProbe(system, {}, 10).lines != first.lines);
    }
};

// No application object is created. QProcess is used only through its blocking wait functions,
// which work without an event loop.
QTEST_APPLESS_MAIN(TestSapSimStats)
#include "tst_sapsim_stats.moc"
