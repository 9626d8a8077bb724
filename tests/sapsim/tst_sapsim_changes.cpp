// Changes of a table between the calls of one client (sim_changes): the rows a change hides
// are missing from exactly the calls it names, counted per table and reader, in either row
// order, within windows and under the client's own condition.
#include "test_systems.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <functional>

using namespace testsystems;

// Each test writes a system file of its own through changesSystem, with its sim_changes rows added
// last, and then reads over one connection at a time. What a read returns depends on how many
// counted reads of the same table came before it, so the order of the calls in a test is part of
// the test. Expected rows are worked out from kZnumOrder or from literal lists, not from an
// earlier read.
class TestSapSimChanges : public QObject
{
    Q_OBJECT

    // ZNUM as test_systems.h has it, and ZOTHER: three rows.
    static TestSystem::Build changesSystem(bool shuffled, const TestSystem::Build &more)
    {
        // The returned function holds copies of shuffled and more, as both parameters are gone
        // when it runs. What more itself captures by reference must still live at that time; the
        // tests therefore keep those values in locals declared before the system.
        return [shuffled, more](SystemWriter &w) {
            addStandard(w);
            // The setting is written only for a shuffled system; the stable cases rely on the
            // simulator's default order being the order of insertion.
            if (shuffled)
                w.setSystem("row_order", "shuffled");
            addZnum(w);
            w.addTable("ZOTHER", {{"ID", 'N', 3, 0, "Number", true}, {"NAME", 'C', 10, 0, "Name"}});
            for (int id = 1; id <= 3; ++id)
                w.addRow("ZOTHER", {id, "Other " + std::to_string(id)});
            // The test's own rows come last, when both tables they name have been added.
            more(w);
        };
    }

    // Reads ID and NAME through the named reader. A count of 0 sets no limit, so the defaults read
    // the whole table in one call.
    static ReaderResult readOn(RFC_CONNECTION_HANDLE c, const std::string &function,
                               const std::string &table,
                               const std::vector<std::string> &options = {}, int skip = 0,
                               int count = 0)
    {
        ReaderCall call;
        call.function = function;
        call.table = table;
        // ID has to stay first: ids() takes the first three characters of a line as the number.
        call.fields = {"ID", "NAME"};
        call.options = options;
        call.rowSkips = skip;
        call.rowCount = count;
        return callReader(c, call);
    }

    // Asks the function module for the row count of one table. Returns -1 if the function is
    // unknown or the call fails, which no real count can equal.
    static int countRows(RFC_CONNECTION_HANDLE c, const char16_t *table)
    {
        const RfcApi &rfc = rfcApi();
        RFC_ERROR_INFO error{};
        RFC_FUNCTION_DESC_HANDLE desc =
            rfc.RfcGetFunctionDesc(c, u"EM_GET_NUMBER_OF_ENTRIES", &error);
        if (!desc)
            return -1;
        RFC_FUNCTION_HANDLE f = rfc.RfcCreateFunction(desc, &error);
        RFC_TABLE_HANDLE tables = nullptr;
        rfc.RfcGetTable(f, u"IT_TABLES", &tables, &error);
        RFC_STRUCTURE_HANDLE row = rfc.RfcAppendNewRow(tables, &error);
        // The length is in characters, without the terminating zero.
        rfc.RfcSetChars(row, u"TABNAME", table, unsigned(std::u16string(table).size()), &error);
        RFC_INT rows = -1;
        if (rfc.RfcInvoke(c, f, &error) == RFC_OK) {
            // The count comes back in the row that was sent, so the table is fetched again after
            // the call and its cursor put on row 0 before TABROWS is read.
            rfc.RfcGetTable(f, u"IT_TABLES", &tables, &error);
            rfc.RfcMoveTo(tables, 0, &error);
            rfc.RfcGetInt(rfc.RfcGetCurrentRow(tables, &error), u"TABROWS", &rows, &error);
        }
        // The table and its row belong to the function and go with it; the count has been copied
        // into rows by now.
        rfc.RfcDestroyFunction(f, nullptr);
        return rows;
    }

    // For comparisons that must hold in either row order.
    static QList<int> sortedIds(const ReaderResult &result)
    {
        QList<int> list = ids(result);
        std::sort(list.begin(), list.end());
        return list;
    }

    // Hashes the whole content, so that a changed value shows even where the file keeps its size.
    // Callers compare the hash taken before a failing read with one taken after it.
    static QByteArray fileHash(const std::string &path)
    {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }

private slots:
    void hiddenRowsMissOnlyFromTheNamedCalls_data()
    {
        QTest::addColumn<bool>("shuffled");
        QTest::addColumn<QString>("function"); // empty: the change is for any reader
        // Filtering by the client and hiding by the change have to combine: with a minimum of 4, a
        // normal read gives 7 9 5 10 4 6 8 and one with hidden rows 7 9 10 6 8.
        QTest::addColumn<int>("minimumId");    // > 0: the client's condition ID >= minimumId
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("count");
        const QString any;
        const QString bbp = QStringLiteral("BBP_RFC_READ_TABLE");
        QTest::newRow("stable, any reader") << false << any << 0 << 0 << 0;
        QTest::newRow("shuffled, any reader") << true << any << 0 << 0 << 0;
        QTest::newRow("stable, one reader") << false << bbp << 0 << 0 << 0;
        QTest::newRow("shuffled, one reader") << true << bbp << 0 << 0 << 0;
        // The window is cut after the rows are hidden. Skipping 2 and taking 4 gives 9 1 5 3 from
        // the full table, but 9 10 6 8 when 1, 3, 4 and 5 are hidden.
        QTest::newRow("stable, window") << false << any << 0 << 2 << 4;
        QTest::newRow("shuffled, window") << true << any << 0 << 2 << 4;
        QTest::newRow("stable, client's condition") << false << bbp << 4 << 0 << 0;
        QTest::newRow("shuffled, client's condition") << true << any << 4 << 0 << 0;
        // Here all three apply: of the rows from ID 4 up, skipping 1 and taking 3 gives 9 5 10
        // normally and 9 10 6 in a call with hidden rows.
        QTest::newRow("stable, client's condition and window") << false << any << 4 << 1 << 3;
    }

    void hiddenRowsMissOnlyFromTheNamedCalls()
    {
        QFETCH(bool, shuffled);
        QFETCH(QString, function);
        QFETCH(int, minimumId);
        QFETCH(int, skip);
        QFETCH(int, count);
        // No function at all, rather than an empty name, makes the change count the calls of any
        // reader.
        const std::optional<std::string> changeFunction =
            function.isEmpty() ? std::nullopt : std::optional(function.toStdString());
        // IDs 1 (a literal with a quote), 3, 4 and 5, in the second and third call.
        const TestSystem system("changes", changesSystem(shuffled, [&](SystemWriter &w) {
                                    // The two numbers are the first call concerned and how many
                                    // calls follow from there, itself included: 2, 2 means calls 2
                                    // and 3. The doubled quote in the condition stands for one
                                    // quote, so the name is O'Brien, ID 1.
                                    w.addChange(changeFunction, "ZNUM", 2, 2,
                                                "ID BETWEEN 3 AND 5 OR NAME = 'O''Brien'");
                                    // Call 1 alone, so a count shared with ZNUM would show: by the
                                    // time ZOTHER is first read, ZNUM has been read already.
                                    w.addChange(std::nullopt, "ZOTHER", 1, 1, "ID = 2");
                                }));
        const QSet<int> hiddenIds{1, 3, 4, 5};
        RFC_ERROR_INFO error{};
        RFC_CONNECTION_HANDLE c = openStandard(&error);
        QVERIFY2(c, u8(error.message).c_str());
        const std::vector<std::string> options =
            minimumId > 0 ? std::vector<std::string>{"ID >= " + std::to_string(minimumId)}
                          : std::vector<std::string>{};

        // Reads of ZNUM by alternating readers, with calls between them that do not count
        // for ZNUM: one without data, the dictionary, the count, another table.
        const std::string rfcRead = "RFC_READ_TABLE";
        const std::string bbpRead = "BBP_RFC_READ_TABLE";
        QList<ReaderResult> reads;
        // Counted read 1 of ZNUM, index 0 in the list.
        reads << readOn(c, rfcRead, "ZNUM", options, skip, count);
        ReaderCall describe;
        describe.table = "ZNUM";
        // Asks for the field descriptions without rows. If this call counted, the changes would
        // start one read too early.
        describe.noData = "X";
        QCOMPARE(int(callReader(c, describe).rc), int(RFC_OK));
        ReaderCall dictionary;
        dictionary.table = "DD03L";
        dictionary.fields = {"FIELDNAME"};
        dictionary.options = {"TABNAME = 'ZNUM'"};
        const ReaderResult fields = callReader(c, dictionary);
        QCOMPARE(int(fields.rc), int(RFC_OK));
        // One dictionary line for each of ZNUM's four fields.
        QCOMPARE(fields.lines.size(), std::size_t(4));
        // The full ten rows, as no change is due yet; this call must not move the count on either.
        QCOMPARE(countRows(c, u"ZNUM"), 10);
        const ReaderResult otherFirst = readOn(c, bbpRead, "ZOTHER");
        // Read 2 of ZNUM over both readers, but the first one through BBP_RFC_READ_TABLE. The two
        // ways of counting part here.
        reads << readOn(c, bbpRead, "ZNUM", options, skip, count);
        const ReaderResult otherSecond = readOn(c, bbpRead, "ZOTHER");
        // Adds reads 3 to 6, again alternating, so the BBP reader has indexes 1, 3 and 5. That
        // leaves a read after the last hidden one for the any-reader case, where the rows must be
        // back.
        for (int i = 0; i < 2; ++i) {
            reads << readOn(c, rfcRead, "ZNUM", options, skip, count);
            reads << readOn(c, bbpRead, "ZNUM", options, skip, count);
        }
        // Closed before the comparisons, because a failing QCOMPARE returns from the test at once.
        rfcApi().RfcCloseConnection(c, nullptr);

        // ZOTHER's calls are counted on their own: its first call misses ID 2, not its second.
        QCOMPARE(sortedIds(otherFirst), (QList<int>{1, 3}));
        QCOMPARE(sortedIds(otherSecond), (QList<int>{1, 2, 3}));

        // With any reader the second and third read of ZNUM miss the rows; with the BBP
        // reader only, its second and third (the fourth and sixth read).
        const QList<int> hiddenIn = function.isEmpty() ? QList<int>{1, 2} : QList<int>{3, 5};
        for (qsizetype i = 0; i < reads.size(); ++i) {
            const ReaderResult &result = reads[i];
            QVERIFY2(result.rc == RFC_OK, result.message.c_str());
            // The index counts from 0: 1 and 2 are the second and third read.
            const bool hidden = hiddenIn.contains(int(i));
            QList<int> visible; // in stored order
            // Applies the client's condition and the change to the stored order, which gives the
            // exact sequence a stable system must return.
            for (int id : kZnumOrder)
                if (id >= minimumId && !(hidden && hiddenIds.contains(id)))
                    visible << id;
            // A length of -1 makes mid() take everything after the skipped rows, which matches a
            // call without a row limit.
            const QList<int> want = visible.mid(skip, count > 0 ? count : -1);
            const QList<int> got = ids(result);
            const QByteArray where = "read " + QByteArray::number(i + 1);
            if (!shuffled) {
                QVERIFY2(got == want, where.constData());
                continue;
            }
            // In a shuffled system the test cannot foretell which rows fall into a window, but
            // their number is fixed.
            QCOMPARE(got.size(), want.size());
            const QSet<int> gotSet(got.begin(), got.end());
            // A set drops duplicates, so equal sizes mean that no row came twice.
            QCOMPARE(gotSet.size(), got.size());
            // A read without a window must return exactly the visible rows, whatever their order.
            if (skip == 0 && count == 0) {
                QVERIFY2(gotSet == QSet<int>(want.begin(), want.end()), where.constData());
            } else {
                // In a window it is enough that each row is a visible one; a hidden ID or one
                // below the client's minimum fails here.
                for (int id : got)
                    QVERIFY2(visible.contains(id),
                             qPrintable(where + " id " + QByteArray::number(id)));
            }
        }
    }

    // A change of values: from the second read of ZNUM on, row 4 has another name and amount,
    // row 6 another name (the first row of sim_changes for a field wins), and row 5 is gone.
    // The client's condition sees the values the call sees.
    void changedValuesShowInTheNamedCalls_data()
    {
        QTest::addColumn<bool>("shuffled");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QStringList>("first");  // ID:NAME:AMOUNT of the first read, in key order
        QTest::addColumn<QStringList>("second"); // of the second and third read
        // Texts as the reader prints them: a negative amount carries its sign at the end, a null
        // name is empty and a null amount is 0.00. The entry for an ID is at index ID - 1.
        const QStringList all = {"1:O'Brien:100.00", "2:Two:2.00-", "3:Müller:3.00", "4::4.00",
                                 "5:Five:5.25",      "6:six:6.00",  "7:Seven:7.50",  "8:EIGHT:8.00",
                                 "9:Nine:0.00",      "10:Ten:10.00"};
        QStringList changed = all;
        changed[3] = "4:New 'four':0.50-";
        changed[5] = "6:Six again:6.00";
        // Removed after the other edits, as it moves the later rows down by one: ID 6 is then at
        // index 4 and ID 9 at index 7.
        changed.removeAt(4);
        for (bool shuffled : {false, true}) {
            const char *order = shuffled ? "shuffled" : "stable";
            QTest::addRow("%s, every row", order) << shuffled << "" << all << changed;
            // The condition matches no stored name, so the first read is empty and the later ones
            // find row 4 by its new name.
            QTest::addRow("%s, the new name", order)
                << shuffled << "NAME LIKE 'New%'" << QStringList{} << QStringList{changed[3]};
            // The reverse case: the stored name still matches row 6, but must no longer find it
            // once the change applies.
            QTest::addRow("%s, the old name", order)
                << shuffled << "NAME = 'six'" << QStringList{all[5]} << QStringList{};
            // Row 2 has -2, and row 9's null counts as 0. The change brings in row 4, whose amount
            // falls from 4 to -0.5.
            QTest::addRow("%s, by amount", order)
                << shuffled << "AMOUNT < 1" << QStringList{all[1], all[8]}
                << QStringList{changed[1], changed[3], changed[7]};
        }
    }

    void changedValuesShowInTheNamedCalls()
    {
        QFETCH(bool, shuffled);
        QFETCH(QString, options);
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        const TestSystem system("changes", changesSystem(shuffled, [](SystemWriter &w) {
                                    // From call 2 on, for far more calls than the test makes.
                                    // Inside the literal each doubled quote is one quote, so the
                                    // name becomes New 'four'.
                                    w.addChange(std::nullopt, "ZNUM", 2, 1000, "ID = 4",
                                                "NAME = 'New ''four''', AMOUNT = -0.5");
                                    // Without new values the change hides the row instead of
                                    // altering it.
                                    w.addChange(std::nullopt, "ZNUM", 2, 1000, "ID = 5");
                                    // This condition and the next select the same row 6 in
                                    // different words, so precedence has to be settled by row and
                                    // field, not by equal conditions. The lower-case field name
                                    // must be accepted too.
                                    w.addChange(std::nullopt, "ZNUM", 2, 1000, "ID >= 6 AND ID < 7",
                                                "name = 'Six again'");
                                    w.addChange(std::nullopt, "ZNUM", 2, 1000, "ID = 6",
                                                "NAME = 'Not this'");
                                }));
        RFC_CONNECTION_HANDLE c = openStandard(nullptr);
        QVERIFY(c);
        for (int read = 1; read <= 3; ++read) {
            ReaderCall call;
            call.table = "ZNUM";
            call.fields = {"ID", "NAME", "AMOUNT"};
            call.delimiter = ":";
            if (!options.isEmpty())
                call.options = {options.toStdString()};
            const ReaderResult result = callReader(c, call);
            QCOMPARE(int(result.rc), int(RFC_OK));
            QStringList rows;
            for (const std::u16string &line : result.lines) {
                // Splitting at the delimiter works because none of the expected values contains a
                // colon. Cells are padded to the field width, hence the trimming.
                QStringList cells = QString::fromStdU16String(line).split(':');
                for (QString &cell : cells)
                    cell = cell.trimmed();
                // Turns the three-digit "004" into "4", as the expected lists have it.
                cells[0] = QString::number(cells[0].toInt());
                rows << cells.join(':');
            }
            // Sorted by number, since as text 10 would come before 2. This makes the stable and
            // the shuffled system comparable with one list.
            std::sort(rows.begin(), rows.end(), [](const QString &a, const QString &b) {
                return a.section(':', 0, 0).toInt() < b.section(':', 0, 0).toInt();
            });
            QCOMPARE(rows, read == 1 ? first : second);
        }
        rfcApi().RfcCloseConnection(c, nullptr);
    }

    void invalidNewValuesFailClearly_data()
    {
        QTest::addColumn<QString>("newValues");
        QTest::newRow("empty") << "";
        QTest::newRow("no equals sign") << "NAME 'x'";
        QTest::newRow("unknown field") << "NOFIELD = 1";
        QTest::newRow("a field twice") << "NAME = 'a', NAME = 'b'";
        QTest::newRow("a field for a value") << "NAME = ID";
        // Text after a complete assignment must be rejected as a whole, not run as a second
        // statement.
        QTest::newRow("SQL of its own") << "NAME = 'x'; DROP TABLE ZNUM";
        QTest::newRow("trailing comma") << "NAME = 'x',";
    }

    void invalidNewValuesFailClearly()
    {
        QFETCH(QString, newValues);
        const TestSystem system("changes", changesSystem(false, [&](SystemWriter &w) {
                                    // The change is meant for call 5 only, yet the first read
                                    // below must already fail: new values are checked before it
                                    // matters whether the change is due.
                                    w.addChange(std::nullopt, "ZNUM", 5, 1, "ID = 1",
                                                newValues.toStdString());
                                }));
        // Taken once the system is written and before the client connects, so a difference can
        // only come from the calls.
        const QByteArray before = fileHash(system.path());
        RFC_CONNECTION_HANDLE c = openStandard(nullptr);
        QVERIFY(c);
        const ReaderResult failed = readOn(c, "BBP_RFC_READ_TABLE", "ZNUM");
        QCOMPARE(int(failed.rc), int(RFC_ABAP_RUNTIME_FAILURE));
        QCOMPARE(q(failed.key), QStringLiteral("SAPSIM_INVALID_CHANGE"));
        // The message quotes the rejected text and gives the position in sim_changes; the single
        // change added here is row 1.
        QCOMPARE(q(failed.message), "sim_changes row 1: the new values \"" + newValues +
                                        "\" for table ZNUM cannot be parsed");
        QCOMPARE(fileHash(system.path()), before);
    }

    // A condition that cannot be parsed fails every call it could apply to, with a text that
    // says where the fault lies; nothing of it reaches the database.
    void invalidHiddenConditionFailsClearly_data()
    {
        QTest::addColumn<QString>("hidden");
        QTest::newRow("syntax") << "ID = = 3";
        QTest::newRow("unknown field") << "NOFIELD = 1";
        QTest::newRow("SQL of its own") << "ID = 1; DROP TABLE ZNUM";
        // Placed between brackets unparsed, this would read (NAME = 'x') OR (1 = 1) and match each
        // row. It has to be refused as a condition in its own right.
        QTest::newRow("open literal") << "NAME = 'x') OR (1 = 1";
    }

    void invalidHiddenConditionFailsClearly()
    {
        QFETCH(QString, hidden);
        const TestSystem system("changes", changesSystem(false, [&](SystemWriter &w) {
                                    // Again due at call 5 only, while the test makes a single read
                                    // of ZNUM.
                                    w.addChange(std::nullopt, "ZNUM", 5, 1, hidden.toStdString());
                                }));
        const QByteArray before = fileHash(system.path());
        RFC_ERROR_INFO error{};
        RFC_CONNECTION_HANDLE c = openStandard(&error);
        QVERIFY(c);
        const ReaderResult failed = readOn(c, "BBP_RFC_READ_TABLE", "ZNUM");
        QCOMPARE(int(failed.rc), int(RFC_ABAP_RUNTIME_FAILURE));
        QCOMPARE(q(failed.key), QStringLiteral("SAPSIM_INVALID_CHANGE"));
        QVERIFY2(q(failed.message).contains(QStringLiteral("sim_changes")), failed.message.c_str());
        QVERIFY2(q(failed.message).contains(QStringLiteral("ZNUM")), failed.message.c_str());
        QVERIFY2(q(failed.message).contains(hidden), failed.message.c_str());
        QVERIFY(failed.lines.empty());
        // The result is not checked: a runtime failure ends the connection, as the connection
        // tests show, so the handle may be invalid already.
        rfcApi().RfcCloseConnection(c, nullptr);

        // Other tables read as before, and the file is as it was.
        c = openStandard(&error);
        // A new connection for the same reason; the bad change names ZNUM and must not affect
        // ZOTHER.
        QVERIFY(c);
        QCOMPARE(ids(readOn(c, "BBP_RFC_READ_TABLE", "ZOTHER")), (QList<int>{1, 2, 3}));
        rfcApi().RfcCloseConnection(c, nullptr);
        QCOMPARE(fileHash(system.path()), before);
    }
};

QTEST_APPLESS_MAIN(TestSapSimChanges)
#include "tst_sapsim_changes.moc"
