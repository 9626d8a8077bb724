// The sapsim tool and the demo system the build writes beside the library.
#include "test_systems.h"

#include <sqlite3.h>

#include <QProcess>

using namespace testsystems;

class TestSapSimTool : public QObject
{
    Q_OBJECT

    static QString tool() { return qEnvironmentVariable("ORVANTO_BIN_DIR") + "/sapsim/sapsim"; }

    // Asks the system for the row count of one table, through a one-row table parameter that
    // carries the name in and the count out. Returns -1 when the invoke fails, which no caller's
    // comparison accepts.
    static int countRows(RFC_CONNECTION_HANDLE c, const char16_t *table)
    {
        const RfcApi &rfc = rfcApi();
        RFC_FUNCTION_HANDLE f = rfc.RfcCreateFunction(
            rfc.RfcGetFunctionDesc(c, u"EM_GET_NUMBER_OF_ENTRIES", nullptr), nullptr);
        RFC_TABLE_HANDLE t = nullptr;
        rfc.RfcGetTable(f, u"IT_TABLES", &t, nullptr);
        // The length is in UTF-16 units, without the terminator.
        rfc.RfcSetChars(rfc.RfcAppendNewRow(t, nullptr), u"TABNAME", table,
                        unsigned(std::u16string(table).size()), nullptr);
        RFC_INT rows = -1;
        if (rfc.RfcInvoke(c, f, nullptr) == RFC_OK)
            rfc.RfcGetInt(rfc.RfcGetCurrentRow(t, nullptr), u"TABROWS", &rows, nullptr);
        rfc.RfcDestroyFunction(f, nullptr);
        return rows;
    }

private slots:
    void demoSystemIsTheDefault()
    {
        // A value left in the environment would select another system than the default one.
        qunsetenv("SAPSIM_SYSTEM");
        RFC_ERROR_INFO error{};
        RFC_CONNECTION_HANDLE c = openStandard(&error);
        QVERIFY2(c, u8(error.message).c_str());
        QVERIFY(countRows(c, u"T005T") >= 10);
        QVERIFY(countRows(c, u"KNA1") >= 1000);

        ReaderCall call;
        call.table = "KNA1";
        call.fields = {"KUNNR", "NAME1", "UMSAT"};
        // The doubled quote stands for one quote inside the literal. Each side of the OR finds one
        // customer: the name with an apostrophe, and the one whose negative amount shows its minus
        // behind the digits.
        call.options = {"NAME1 LIKE 'O''Brien%' OR KUNNR = '0000000003'"};
        ReaderResult r = callReader(c, call);
        QCOMPARE(int(r.rc), 0);
        QCOMPARE(r.lines.size(), size_t(2));
        QVERIFY(trimmedLine(r.lines[0]).find("O'Brien & Sons") != std::string::npos);
        QVERIFY(trimmedLine(r.lines[1]).find("15000.75-") != std::string::npos);

        // BSEG needs several connections through a 512-character reader...
        call = ReaderCall();
        call.table = "BSEG";
        call.rowCount = 5;
        r = callReader(c, call);
        QCOMPARE(q(r.key), QString("DATA_BUFFER_EXCEEDED"));
        // Asks for the field list without rows, so the widths can be added up although a row does
        // not fit the buffer.
        call.noData = "X";
        r = callReader(c, call);
        int width = 0;
        for (const ReaderField &f : r.fields)
            width += f.length;
        // 2048 is 4 * 512: at more than that, four readers of 512 characters cannot hold a row
        // between them.
        QVERIFY(width > 2048);
        // ... and fits one through ZRFC_READ_TABLE.
        call.noData.clear();
        // The flag was cleared just above, or this call would again return fields and no lines.
        call.function = "ZRFC_READ_TABLE";
        r = callReader(c, call);
        QCOMPARE(int(r.rc), 0);
        QCOMPARE(r.lines.size(), size_t(5));
        QCOMPARE(int(rfcApi().RfcCloseConnection(c, &error)), 0);
    }

    // Checks the tool's file through the library: the row counts given on the command line have to
    // be the ones a client sees.
    void createBench()
    {
        const std::string path = systemFilePath("bench");
        QProcess p;
        p.start(tool(), {"create", "bench", q(path), "--rows", "120", "--wide-rows", "7"});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        // Has to come before openStandard, so that the connection goes to the new file.
        UseSystem use(path);
        RFC_CONNECTION_HANDLE c = openStandard(nullptr);
        QVERIFY(c);
        QCOMPARE(countRows(c, u"ZBENCH40"), 120);
        QCOMPARE(countRows(c, u"ZBENCHWIDE"), 7);
        ReaderCall call;
        call.table = "ZBENCH40";
        // Skips 100 of 120 rows and sets no row count, so the last 20 come back. The first of them
        // has key 101, as the keys count from 1.
        call.rowSkips = 100;
        r = callReader(c, call);
        QCOMPARE(int(r.rc), 0);
        QCOMPARE(r.fields.size(), size_t(40));
        QCOMPARE(r.lines.size(), size_t(20));
        QCOMPARE(r.lines[0].substr(0, 10), std::u16string(u"0000000101"));
        rfcApi().RfcCloseConnection(c, nullptr);
    }

    // Every kind of system with either row order: the order setting and what the file holds.
    void createWithOrder_data()
    {
        // The first argument is the kind and the rest are options; the slot puts the file path
        // between them. An empty table means that the kind creates no data tables.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("table");
        QTest::newRow("demo shuffled") << QStringList{"demo", "--order", "shuffled"} << "shuffled"
                                       << "KNA1";
        QTest::newRow("bench shuffled")
            << QStringList{"bench", "--rows", "30", "--order", "shuffled", "--wide-rows", "2"}
            << "shuffled"
            << "ZBENCH40";
        QTest::newRow("demo stable") << QStringList{"demo", "--order", "stable"} << "stable"
                                     << "KNA1";
        // Without --order no setting is expected in the file, unlike in the row below, where even
        // an empty system stores one.
        QTest::newRow("empty") << QStringList{"empty"} << ""
                               << "";
        QTest::newRow("empty shuffled") << QStringList{"empty", "--order", "shuffled"} << "shuffled"
                                        << "";
    }

    void createWithOrder()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, order);
        QFETCH(QString, table);
        const std::string path = systemFilePath("order");
        // takeFirst also removes the kind from arguments, so that all + arguments gives, for
        // example, create demo PATH --order shuffled.
        QStringList all = {"create", arguments.takeFirst(), q(path)};
        QProcess p;
        p.start(tool(), all + arguments);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);

        sqlite3 *db = nullptr;
        // Read-only, so a file the tool failed to write is an error here and is not created by the
        // open.
        QCOMPARE(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        // The first column of the first row as text, counts included. With no row the result is a
        // null QString, which compares equal to the empty string expected for a missing setting.
        auto text = [&](const char *sql) {
            sqlite3_stmt *stmt = nullptr;
            QString result;
            if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW)
                result =
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
            sqlite3_finalize(stmt);
            return result;
        };
        QCOMPARE(text("SELECT value FROM sim_system WHERE name = 'row_order'"), order);
        // The schema is there, whatever the kind; data tables come with their key index.
        QCOMPARE(text("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                      "name LIKE 'sim\\_%' ESCAPE '\\'"),
                 "11");
        // The underscore is escaped because LIKE takes a bare one for any character. Both sides
        // are booleans: there are no data tables exactly when the row names none.
        QCOMPARE(text("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                      "name NOT LIKE 'sim\\_%' ESCAPE '\\'") == "0",
                 table.isEmpty());
        // The key index is named after its table, as in KNA1~0. For an empty system the name
        // looked for is just ~0, which nothing has.
        QCOMPARE(text(("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = '" +
                       table + "~0'")
                          .toUtf8()
                          .constData()),
                 table.isEmpty() ? "0" : "1");
        sqlite3_close(db);
    }

    // Command lines that are refused for their form alone: exit code 2 and the usage text, with no
    // need for x.sqlite to exist.
    void badUsage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("unknown kind") << QStringList{"create", "other", "x.sqlite"};
        QTest::newRow("bad count") << QStringList{"create", "bench", "x.sqlite", "--rows", "ten"};
        // The number is fine, but --rows is not an option of this kind; the same holds for empty
        // below.
        QTest::newRow("rows for demo") << QStringList{"create", "demo", "x.sqlite", "--rows", "5"};
        QTest::newRow("rows for empty")
            << QStringList{"create", "empty", "x.sqlite", "--rows", "5"};
        QTest::newRow("unknown order")
            << QStringList{"create", "demo", "x.sqlite", "--order", "sorted"};
        QTest::newRow("order without value")
            << QStringList{"create", "demo", "x.sqlite", "--order"};
        QTest::newRow("write without table") << QStringList{"write", "x.sqlite"};
        QTest::newRow("write, bad count")
            << QStringList{"write", "x.sqlite", "ZT", "--commits", "many"};
        QTest::newRow("write, unknown option")
            << QStringList{"write", "x.sqlite", "ZT", "--faster", "1"};
        // The lower bound of the range has to come first.
        QTest::newRow("write, lag range reversed")
            << QStringList{"write", "x.sqlite", "ZT", "--lag-seconds", "60-10"};
        QTest::newRow("write, empty watermark")
            << QStringList{"write", "x.sqlite", "ZT", "--stamp", "AEDAT;"};
        // A watermark is one field or a date and a time field, so a third name is too many.
        QTest::newRow("write, three fields one watermark")
            << QStringList{"write", "x.sqlite", "ZT", "--stamp-changes", "A B C"};
        QTest::newRow("index without file") << QStringList{"index"};
    }

    // The writer and the index command say what is wrong with the file and exit 1.
    void failuresOfWriteAndIndex_data()
    {
        // FILE stands for the path of the system, which is known only once the slot has built it.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("write, unknown table")
            << QStringList{"write", "FILE", "ZNONE"} << "table ZNONE has no fields in sim_fields";
        QTest::newRow("write, a text field as watermark")
            << QStringList{"write", "FILE", "ZNUM", "--stamp", "NAME"}
            << "watermark NAME: a date field, a date and a time field, or a 15-digit timestamp "
               "field is expected";
        // Given in lower case and reported in upper case: the tool folds field names before it
        // looks them up.
        QTest::newRow("write, a key field as watermark")
            << QStringList{"write", "FILE", "ZNUM", "--stamp-inserts", "id"}
            << "watermark ID: ID is a key field, which the writer does not change";
        QTest::newRow("write, a watermark the table lacks")
            << QStringList{"write", "FILE", "ZNUM", "--stamp", "DAY TIME"}
            << "watermark DAY TIME: the table has no field TIME";
        QTest::newRow("index, unknown field")
            << QStringList{"index", "FILE"}
            << "sim_indexes names field NOFIELD, which table ZNUM does not have";
    }

    void failuresOfWriteAndIndex()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        // The index with an unknown field is in the system for every row. Only the index command
        // trips over it; the write rows still get their own messages.
        const TestSystem system("tool", [](SystemWriter &w) {
            addStandardSystem(w);
            w.exec("INSERT INTO sim_indexes VALUES ('ZNUM', 'NAME nofield')");
        });
        arguments.replaceInStrings("FILE", system.filePath());
        QProcess p;
        p.start(tool(), arguments);
        QVERIFY(p.waitForFinished(30000));
        // 1 is for a well-formed command that the file's content makes fail, 2 in badUsage for a
        // command line that is wrong in itself.
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(p.readAllStandardError().contains(message.toUtf8()), qPrintable(message));
    }

    void badUsage()
    {
        QFETCH(QStringList, arguments);
        QProcess p;
        p.start(tool(), arguments);
        // Waits for the process directly, so no event loop is needed and the main without an
        // application object is enough.
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardError().contains("usage"));
    }

private:
    // Holds the result of createBench; demoSystemIsTheDefault has a local of the same name that
    // hides it.
    ReaderResult r;
};

QTEST_APPLESS_MAIN(TestSapSimTool)
#include "tst_sapsim_tool.moc"
