// The table readers through the C interface: module exceptions, rendering, paging, the
// delimiter, OPTIONS and the row filter, EM_GET_NUMBER_OF_ENTRIES and RETURN rows.
#include "test_systems.h"

#include <condition.h>
#include <sqlite3.h>

#include <QCryptographicHash>
#include <QFile>

using namespace testsystems;

// Runs table readers of a simulated system through the RFC C interface and compares what comes
// back with expected lines, ids and error keys. One system file is built before the first test;
// most tests fill a ReaderCall and pass it to read(), which opens a connection for that one call
// and closes it again. Tests that need the connection itself, an error record or a query plan call
// the RFC functions, the condition translator or SQLite directly. Expected row lists follow the
// order in which rows were stored, not the order of their ids. The metatype declarations let Qt
// Test carry these types in data columns.
Q_DECLARE_METATYPE(std::vector<std::string>)

Q_DECLARE_METATYPE(sapsim::Value)

class TestSapSimReader : public QObject
{
    Q_OBJECT

    std::optional<TestSystem> system_;

    // Hashes the whole file so that two calls, one before and one after an action, show whether a
    // single byte of it changed. A file that cannot be opened gives an empty array in place of a
    // hash.
    static QByteArray fileHash(const std::string &path)
    {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }

    // Binds a translated condition's parameters as the reader does.
    static void bindAll(sqlite3_stmt *stmt, const std::vector<SqlParameter> &parameters)
    {
        // SQLite numbers statement parameters from 1, hence i + 1 for the vector's index i. The
        // parameters must be bound in the order the translator put them in the vector.
        // SQLITE_TRANSIENT makes SQLite copy each text, so the statement does not depend on the
        // vector staying alive.
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            const SqlParameter &p = parameters[i];
            if (p.kind == SqlParameter::Kind::Integer)
                sqlite3_bind_int64(stmt, int(i + 1), p.integer);
            else if (p.kind == SqlParameter::Kind::Real)
                sqlite3_bind_double(stmt, int(i + 1), p.real);
            else
                sqlite3_bind_text(stmt, int(i + 1), p.text.c_str(), int(p.text.size()),
                                  SQLITE_TRANSIENT);
        }
    }

    // Opens a connection, runs one call, closes the connection when it still stands.
    ReaderResult read(const ReaderCall &call, const std::string &user = "user",
                      const std::string &password = "demo")
    {
        // A refused logon comes back as an ordinary result with the logon's own key and message,
        // so a caller's check of rc or key fails visibly and does not run on with a null
        // connection.
        RFC_ERROR_INFO error{};
        RFC_CONNECTION_HANDLE c = openStandard(&error, password, user);
        if (!c) {
            qWarning("logon failed: %s", u8(error.message).c_str());
            return {RFC_LOGON_FAILURE, u8(error.key), u8(error.message), {}, {}, {}};
        }
        ReaderResult result = callReader(c, call);
        // The result of the close is ignored on purpose of the flow: a call that failed with a
        // runtime error has already ended its connection, and closing it then reports an invalid
        // handle.
        rfcApi().RfcCloseConnection(c, nullptr);
        return result;
    }

private slots:
    // Qt Test runs this once before the test functions, so they all share the tables built here. A
    // row added to or moved within one of them shifts the expected lists of several tests.
    void initTestCase()
    {
        system_.emplace("reader", [](SystemWriter &w) {
            addStandardLogon(w);
            addStandardReaders(w);
            // This reader carries two messages for its RETURN table, which returnRows() expects in
            // the order they are added here. The user other is given authority for ZNUM alone, so
            // moduleExceptions() can see the same reader refuse ZTYPES and serve ZNUM to one user.
            w.addReader("ZREADER_RETURN", 512, 72, true)
                .addMessage("ZREADER_RETURN", "W", "ZSIM", "001", "Simulated warning")
                .addMessage("ZREADER_RETURN", "I", "ZSIM", "002", "Second message")
                .addUser("800", "other", "secret")
                .authorize("other", "ZNUM");
            // ZNUM stores its ten rows in the order 7, 2, 9, 1, 5, 3, 10, 4, 6, 8. The shuffled
            // ids make it visible when a result is sorted by key, for instance because a search
            // went through the key index, and not returned in stored order.
            addZnum(w);
            // One field for each type the readers render. The rows after it are read by position
            // in rendering(), so row 0 there is the first addRow and new rows belong at the end,
            // together with a new row count in that test and in countEntries().
            w.addTable("ZTYPES", {{"CHARF", 'C', 5, 0, "Characters"},
                                  {"NUMF", 'N', 6, 0, "Digits"},
                                  {"DATEF", 'D', 8, 0, "Date"},
                                  {"TIMEF", 'T', 6, 0, "Time"},
                                  {"PACKF", 'P', 7, 2, "Packed"},
                                  {"INTF", 'I', 6, 0, "Integer"},
                                  {"HEXF", 'X', 4, 0, "Raw"}});
            w.addRow("ZTYPES", {"ABC", 42, "20240131", "123456", 12.5, 7, "ab01"});
            // A row with no values leaves every field unset, which the reader must show as the
            // initial value of each type: blanks for characters, zeros for digits, dates, times
            // and raw bytes.
            w.addRow("ZTYPES", {});
            w.addRow("ZTYPES",
                     {"TOO LONG", "1234567", "2024-02-29", "12:30:00", -3.456, -42, Value::null()});
            w.addRow("ZTYPES", {" Ünï", 0, "20241231", "235959", "123456.78", 1234567, 255});
            w.addRow("ZTYPES", {"x'y", "000123", "19991231", "000001", "99.995", -999999, "F"});
            w.addRow("ZTYPES", {"a", 5, "20240101", "000000", "-0.001", 0, "0A0B0C"});
            // Dates and times stored with and without separators, NULL and empty.
            w.addTable("ZDATES", {{"ID", 'N', 1, 0, "Number", true},
                                  {"DAY", 'D', 8, 0, "Date"},
                                  {"TIME", 'T', 6, 0, "Time"}});
            // Rows 1 and 2 hold the same day and time in two notations, and rows 3 and 4 hold
            // nothing as NULL and as empty text. Row 5 has a day with a time behind it and a time
            // without seconds; row 6 stores its day as an integer. datesCompareAsShown() expects
            // such pairs to match the same filters.
            const Value dates[][3] = {
                {1, "20240105", "123000"},         {2, "2024-01-05", "12:30:00"},
                {3, Value::null(), Value::null()}, {4, "", ""},
                {5, "2024-01-06 08:00", "12:30"},  {6, 20240107, "235959"}};
            for (const auto &row : dates)
                w.addRow("ZDATES", {row[0], row[1], row[2]});
            w.addTable("ZINT4", {{"ID", 'N', 1, 0, "Number", true}, {"QTY", 'I', 10, 0, "INT4"}});
            // -2147483647LL - 1 is -2147483648, the lowest INT4 value; the next row holds the
            // highest. The third row stores its number as text.
            w.addRow("ZINT4", {1, -2147483647LL - 1});
            w.addRow("ZINT4", {2, 2147483647});
            w.addRow("ZINT4", {3, "-5"});
            // Marked INTTAB, this is a structure: the dictionary knows its fields, but a read is
            // answered with TABLE_WITHOUT_DATA. ZNOFIELDS below is the opposite case, a name
            // without fields, and is reported as not available.
            w.addTable("BAPIRET2", {{"TYPE", 'C', 1}, {"MESSAGE", 'C', 220}}, "INTTAB");
            w.addTable("ZNOFIELDS", {});
            // Twelve fields of 50 characters make a line of 600, more than RFC_READ_TABLE can
            // return but within what ZRFC_READ_TABLE holds.
            std::vector<FieldSpec> wide;
            for (int i = 0; i < 12; ++i)
                wide.push_back({"F" + std::to_string(i), 'C', 50});
            w.addTable("ZWIDE", wide);
            w.addRow("ZWIDE", {"first"});
            w.addTable("ZEMPTYDATA", {{"A", 'C', 3}});
            // Dropping the SQL table leaves the dictionary entry that addTable wrote. The reader
            // must then answer with success and no rows, not with an SQL error.
            w.exec("DROP TABLE ZEMPTYDATA");
            // The key starts with a client field, and the last key fields mix character and
            // numeric types, so the index tests can use a prefix, a numeric range and a character
            // range on one table. TEXT is a single letter for each row, which lets
            // keyRangesAfterClient() name rows by letters.
            w.addTable("ZKEYS", {{"MANDT", 'C', 3, 0, "Client", true},
                                 {"BUKRS", 'C', 4, 0, "Company", true},
                                 {"DOCNR", 'N', 10, 0, "Document", true},
                                 {"ITEM", 'C', 3, 0, "Item", true},
                                 {"TEXT", 'C', 10, 0, "Text"}});
            // Stored out of key order, and in two clients: every client's rows are returned.
            const Value keys[][5] = {{"800", "0002", "0000000003", "002", "c"},
                                     {"800", "0001", "0000000012", "001", "b"},
                                     {"900", "0001", "0000000005", "003", "f"},
                                     {"800", "0001", 5, "001", "a"},
                                     {"800", "0001", "0000000005", "002", "d"},
                                     {"800", "0001", "0000000100", "001", "e"},
                                     {"800", "0001", "0000000004", "001", "g"},
                                     {"800", "0002", "0000000005", "001", "h"}};
            for (const auto &row : keys)
                w.addRow("ZKEYS", {row[0], row[1], row[2], row[3], row[4]});
        });
    }

    // rc 5 is RFC_ABAP_EXCEPTION, with the exception's name in key; rc 0 goes with an empty key.
    // An empty field column asks for all fields of the table.
    void moduleExceptions_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("noData");
        QTest::addColumn<int>("rc");
        QTest::addColumn<QString>("key");

        QTest::newRow("no authority") << "other"
                                      << "BBP_RFC_READ_TABLE"
                                      << "ZTYPES"
                                      << ""
                                      << "" << 5 << "NOT_AUTHORIZED";
        // The counterpart of the row above: same user and reader, but the one table this user is
        // authorized for.
        QTest::newRow("authority for one table") << "other"
                                                 << "BBP_RFC_READ_TABLE"
                                                 << "ZNUM"
                                                 << ""
                                                 << "" << 0 << "";
        QTest::newRow("unknown table") << "user"
                                       << "RFC_READ_TABLE"
                                       << "NOPE"
                                       << ""
                                       << "" << 5 << "TABLE_NOT_AVAILABLE";
        // The table exists as ZNUM. The reader does not turn names into upper case, so the
        // lower-case spelling is an unknown table.
        QTest::newRow("lower-case name") << "user"
                                         << "RFC_READ_TABLE"
                                         << "znum"
                                         << ""
                                         << "" << 5 << "TABLE_NOT_AVAILABLE";
        QTest::newRow("no fields in dictionary") << "user"
                                                 << "RFC_READ_TABLE"
                                                 << "ZNOFIELDS"
                                                 << ""
                                                 << "" << 5 << "TABLE_NOT_AVAILABLE";
        QTest::newRow("structure") << "user"
                                   << "RFC_READ_TABLE"
                                   << "BAPIRET2"
                                   << ""
                                   << "" << 5 << "TABLE_WITHOUT_DATA";
        QTest::newRow("unknown field") << "user"
                                       << "RFC_READ_TABLE"
                                       << "ZNUM"
                                       << "NOPE"
                                       << "" << 5 << "FIELD_NOT_VALID";
        QTest::newRow("line too short") << "user"
                                        << "RFC_READ_TABLE"
                                        << "ZWIDE"
                                        << ""
                                        << "" << 5 << "DATA_BUFFER_EXCEEDED";
        // With NO_DATA set no line is built, so the 600 characters that raise DATA_BUFFER_EXCEEDED
        // in the row above are no obstacle to describing the fields.
        QTest::newRow("describe only") << "user"
                                       << "RFC_READ_TABLE"
                                       << "ZWIDE"
                                       << ""
                                       << "X" << 0 << "";
        QTest::newRow("wide reader") << "user"
                                     << "ZRFC_READ_TABLE"
                                     << "ZWIDE"
                                     << ""
                                     << "" << 0 << "";
        QTest::newRow("no stored rows") << "user"
                                        << "RFC_READ_TABLE"
                                        << "ZEMPTYDATA"
                                        << ""
                                        << "" << 0 << "";
    }

    void moduleExceptions()
    {
        QFETCH(QString, user);
        QFETCH(QString, function);
        QFETCH(QString, table);
        QFETCH(QString, field);
        QFETCH(QString, noData);
        QFETCH(int, rc);
        QFETCH(QString, key);
        ReaderCall call;
        call.function = function.toStdString();
        call.table = table.toStdString();
        // The field list stays empty unless a field is named. Passing an empty string as a field
        // would ask for a field with no name, not for all of them.
        if (!field.isEmpty())
            call.fields = {field.toStdString()};
        call.noData = noData.toStdString();
        // The two users have different passwords, and the password must match the user or read()
        // returns a logon failure in place of the expected exception.
        const ReaderResult r = read(call, user.toStdString(), user == "other" ? "secret" : "demo");
        QCOMPARE(int(r.rc), rc);
        QCOMPARE(q(r.key), key);
        if (rc == RFC_ABAP_EXCEPTION)
            QCOMPARE(r.message, r.key);
    }

    void describeGivesFieldsWithoutRows()
    {
        // The fields come back in the order asked for, not in table order, and the offsets follow
        // that order: F3 starts at 0 and F1 at 50, after the 50 characters of F3. The flag is 1
        // here and X elsewhere; both suppress the rows.
        ReaderCall call;
        call.table = "ZWIDE";
        call.noData = "1";
        call.fields = {"F3", "F1"};
        const ReaderResult r = read(call);
        QCOMPARE(int(r.rc), 0);
        QVERIFY(r.lines.empty());
        QCOMPARE(r.fields.size(), size_t(2));
        QCOMPARE(q(r.fields[0].name), QString("F3"));
        QCOMPARE(r.fields[0].offset, 0);
        QCOMPARE(r.fields[1].offset, 50);
        QCOMPARE(r.fields[1].length, 50);
    }

    void fieldsDescription()
    {
        ReaderCall call;
        call.table = "ZTYPES";
        call.noData = "1";
        const ReaderResult r = read(call);
        QCOMPARE(int(r.rc), 0);
        const char *names[] = {"CHARF", "NUMF", "DATEF", "TIMEF", "PACKF", "INTF", "HEXF"};
        // Each offset is the sum of the lengths before it: 5, then 5 + 6 = 11, 11 + 8 = 19, 19 + 6
        // = 25, 25 + 8 = 33 and 33 + 6 = 39. With the last 4 characters the line is 43 long, the
        // length rendering() cuts out. PACKF is declared with length 7 but takes 8 characters.
        const int offsets[] = {0, 5, 11, 19, 25, 33, 39};
        const int lengths[] = {5, 6, 8, 6, 8, 6, 4};
        const char *types[] = {"C", "N", "D", "T", "P", "I", "X"};
        QCOMPARE(r.fields.size(), size_t(7));
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(q(r.fields[i].name), QString(names[i]));
            QCOMPARE(r.fields[i].offset, offsets[i]);
            QCOMPARE(r.fields[i].length, lengths[i]);
            QCOMPARE(q(r.fields[i].type), QString(types[i]));
        }
        QCOMPARE(q(r.fields[4].text), QString("Packed"));
    }

    void rendering_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("line");
        // CHARF NUMF   DATEF    TIMEF  PACKF    INTF   HEXF
        QTest::newRow("plain values") << 0 << "ABC  00004220240131123456   12.50     7AB01";
        // The row stored without values. Packed and integer fields show a right-aligned zero, not
        // blanks, and the packed one keeps its two decimals.
        QTest::newRow("initial values") << 1 << "     00000000000000000000    0.00     00000";
        // Characters are cut on the right, TOO LONG to TOO L, but digits on the left, 1234567 to
        // 234567. Separators drop out of date and time. -3.456 rounds to 3.46 and, like -42,
        // carries its minus sign behind the digits. The NULL raw field becomes zeros.
        QTest::newRow("cut, separators, negatives")
            << 2 << "TOO L23456720240229123000   3.46-   42-0000";
        // A number too long for its field keeps its last characters behind an asterisk: 123456.78
        // needs 9 places in a field of 8 and becomes *3456.78, and 1234567 becomes *34567 in 6.
        // The integer 255 in a raw field of four digits is written 00FF. The umlauts take one
        // position each, so the fields behind them do not shift.
        QTest::newRow("overflow and non-ASCII")
            << 3 << " Ünï 00000020241231235959*3456.78*3456700FF";
        // 99.995 rounds up to 100.00 and gains a digit. -999999 needs 7 places with its sign, so
        // the 6 available hold the asterisk, four digits and the sign. Raw text is filled up on
        // the right, F to F000, unlike the integer 255 in the row above.
        QTest::newRow("quote, rounding up, negative overflow")
            << 4 << "x'y  00012319991231000001  100.00*9999-F000";
        // -0.001 rounds to zero and must not keep a minus sign. The raw text 0A0B0C is longer than
        // the field and loses its last byte.
        QTest::newRow("negative zero, hex text")
            << 5 << "a    00000520240101000000    0.00     00A0B";
    }

    void rendering()
    {
        // Each data row reads the whole table and looks at one line of it, so row is a position in
        // stored order. The comparison covers 43 UTF-16 units, the sum of the seven field lengths.
        QFETCH(int, row);
        QFETCH(QString, line);
        ReaderCall call;
        call.table = "ZTYPES";
        const ReaderResult r = read(call);
        QCOMPARE(int(r.rc), 0);
        QCOMPARE(r.lines.size(), size_t(6));
        QCOMPARE(QString::fromStdU16String(r.lines[row].substr(0, 43)), line);
        // The rest of the line (and of the 9000-unit buffer) is blank.
        QCOMPARE(r.lines[row].find_first_not_of(u' ', 43), std::u16string::npos);
    }

    void paging_data()
    {
        // Skips and count work on stored order. A count of 0 means no limit, and negative skips
        // act like 0. Skipping 8 of the ten rows with a count of 5 leaves the last two, 6 and 8;
        // skipping all ten is a successful call with no rows.
        QTest::addColumn<int>("skips");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("all") << 0 << 0 << QList<int>{7, 2, 9, 1, 5, 3, 10, 4, 6, 8};
        QTest::newRow("first block") << 0 << 3 << QList<int>{7, 2, 9};
        QTest::newRow("second block") << 3 << 3 << QList<int>{1, 5, 3};
        QTest::newRow("last, short block") << 8 << 5 << QList<int>{6, 8};
        QTest::newRow("after the end") << 10 << 5 << QList<int>{};
        QTest::newRow("skips without count") << 7 << 0 << QList<int>{4, 6, 8};
        QTest::newRow("negative skips") << -4 << 2 << QList<int>{7, 2};
    }

    void paging()
    {
        QFETCH(int, skips);
        QFETCH(int, count);
        QFETCH(QList<int>, expected);
        ReaderCall call;
        call.table = "ZNUM";
        call.rowSkips = skips;
        call.rowCount = count;
        const ReaderResult r = read(call);
        QCOMPARE(int(r.rc), 0);
        QCOMPARE(ids(r), expected);
    }

    void delimiter()
    {
        // Each delimiter adds one position to the fields behind it: ID takes 3 characters, so NAME
        // starts at 3 + 1 = 4, and its 10 characters put DAY at 4 + 10 + 1 = 15. Values are padded
        // to full width before the delimiter, so the offsets hold for every line.
        ReaderCall call;
        call.table = "ZNUM";
        call.fields = {"ID", "NAME", "DAY"};
        call.delimiter = "|";
        call.rowCount = 1;
        ReaderResult r = read(call);
        QCOMPARE(int(r.rc), 0);
        QCOMPARE(r.fields[1].offset, 4);
        QCOMPARE(r.fields[2].offset, 15);
        QCOMPARE(q(trimmedLine(r.lines.at(0))), QString("007|Seven     |20240107"));

        call.noData = "X"; // the offsets leave room for the delimiter, nothing is written
        r = read(call);
        QCOMPARE(int(r.rc), 0);
        QCOMPARE(r.fields[2].offset, 15);
        QVERIFY(r.lines.empty());
    }

    void options_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<std::vector<std::string>>("options");
        QTest::addColumn<int>("rc");
        QTest::addColumn<QList<int>>("expected");
        // The first condition is 10 characters long and 62 blanks bring it to 72, so the OR part
        // begins exactly behind the cut. A reader with options of 72 characters sees only ID =
        // '001'; the one with 255 sees both parts.
        const std::string padded = "ID = '001'" + std::string(62, ' ') + "OR ID = '002'";
        // The rows are joined with a blank, so a condition may break between words. Rows 2 and 1
        // come in stored order, whatever the order of the terms.
        QTest::newRow("rows joined with a blank")
            << "BBP_RFC_READ_TABLE" << std::vector<std::string>{"ID = '001' OR", "ID = '002'"} << 0
            << QList<int>{2, 1};
        QTest::newRow("row cut at 72")
            << "BBP_RFC_READ_TABLE" << std::vector<std::string>{padded} << 0 << QList<int>{1};
        QTest::newRow("255 wide options")
            << "ZRFC_READ_TABLE" << std::vector<std::string>{padded} << 0 << QList<int>{2, 1};
        // The opening 8 characters and 70 letters make 78 before the closing quote, so the cut at
        // 72 leaves the literal open and the call ends with rc 3, a parse error.
        const std::string longLiteral = "NAME = '" + std::string(70, 'x') + "'";
        QTest::newRow("cut inside a literal")
            << "BBP_RFC_READ_TABLE" << std::vector<std::string>{longLiteral} << 3 << QList<int>{};
        // Options that hold only blanks count as no condition at all and select the whole table,
        // where a condition with content missing is a parse error.
        QTest::newRow("blank rows") << "BBP_RFC_READ_TABLE" << std::vector<std::string>{"", "   "}
                                    << 0 << QList<int>{7, 2, 9, 1, 5, 3, 10, 4, 6, 8};
    }

    void options()
    {
        QFETCH(QString, function);
        QFETCH(std::vector<std::string>, options);
        QFETCH(int, rc);
        QFETCH(QList<int>, expected);
        ReaderCall call;
        call.function = function.toStdString();
        call.table = "ZNUM";
        call.options = options;
        const ReaderResult r = read(call);
        QCOMPARE(int(r.rc), rc);
        QCOMPARE(ids(r), expected);
    }

    void filtersThatParse_data()
    {
        // Expected ids stand in stored order. Row 9 has a NULL amount and an initial date, and row
        // 4 an empty name; together they show how missing values compare.
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("literal") << "ID = '007'" << QList<int>{7};
        QTest::newRow("number, EQ") << "ID EQ 7" << QList<int>{7};
        QTest::newRow("lower-case words") << "id eq 7 and name ne 'x'" << QList<int>{7};
        QTest::newRow("greater") << "ID > 8" << QList<int>{9, 10};
        QTest::newRow("and, not equal") << "ID >= 9 AND NAME <> 'Nine'" << QList<int>{10};
        QTest::newRow("quote in literal") << "NAME = 'O''Brien'" << QList<int>{1};
        QTest::newRow("non-ASCII") << "NAME = 'Müller'" << QList<int>{3};
        // LIKE is case-sensitive and has only % and _ as wildcards: an asterisk stands for itself,
        // so the pattern '*' finds nothing. NOT LIKE '%e%' also returns row 4, whose name is
        // empty.
        QTest::newRow("like prefix") << "NAME LIKE 'T%'" << QList<int>{2, 10};
        QTest::newRow("like one character") << "NAME LIKE '_i%'" << QList<int>{9, 5, 6};
        QTest::newRow("like is case-sensitive") << "NAME LIKE 'e%'" << QList<int>{};
        QTest::newRow("like keeps glob characters") << "NAME LIKE '*'" << QList<int>{};
        QTest::newRow("not like") << "NAME NOT LIKE '%e%'" << QList<int>{2, 4, 6, 8};
        QTest::newRow("in") << "ID IN (1, 3, 5)" << QList<int>{1, 5, 3};
        QTest::newRow("not in") << "ID NOT IN ( '001', '002' )"
                                << QList<int>{7, 9, 5, 3, 10, 4, 6, 8};
        // Both bounds of BETWEEN belong to the range: 3 and 5 are returned, and in the negated
        // form 2 and 9 are left out.
        QTest::newRow("between") << "ID BETWEEN 3 AND 5" << QList<int>{5, 3, 4};
        QTest::newRow("not between") << "ID NOT BETWEEN 2 AND 9" << QList<int>{1, 10};
        // The first AND belongs to BETWEEN and only the second joins two conditions. Taking the
        // first as a logical operator would leave BETWEEN without its upper bound.
        QTest::newRow("between, then and")
            << "ID BETWEEN 3 AND 5 AND NAME = 'Five'" << QList<int>{5};
        QTest::newRow("is null") << "AMOUNT IS NULL" << QList<int>{9};
        QTest::newRow("is not null") << "AMOUNT IS NOT NULL AND AMOUNT < 0" << QList<int>{2};
        // A NULL amount compares as zero, so row 9 matches here, yet IS NULL above finds the same
        // row. IS NULL therefore has to look at the stored value and the comparisons at the
        // initial value.
        QTest::newRow("null is initial") << "AMOUNT = 0" << QList<int>{9};
        QTest::newRow("decimal literal") << "AMOUNT > '5.2'" << QList<int>{7, 1, 5, 10, 6, 8};
        QTest::newRow("decimal number") << "AMOUNT GT 5.2" << QList<int>{7, 1, 5, 10, 6, 8};
        QTest::newRow("negative number") << "AMOUNT <= -2" << QList<int>{2};
        // NOT applies to ID = 7 alone, not to the whole expression. Of the rows other than 7, the
        // parentheses keep 2, 1 and 10; negating everything would return far more.
        QTest::newRow("not, parentheses")
            << "NOT ID = 7 AND ( ID < 3 OR ID > 9 )" << QList<int>{2, 1, 10};
        // AND binds tighter than OR, so this reads as ID = 7, or ID = 2 with a name that row does
        // not have, and leaves row 7. Evaluated from left to right it would return nothing.
        QTest::newRow("and before or") << "ID = 7 OR ID = 2 AND NAME = 'Nope'" << QList<int>{7};
        QTest::newRow("empty text is initial") << "NAME = ''" << QList<int>{4};
        // Blanks at the end of a literal do not count, so this is the same as comparing with
        // 'Two'.
        QTest::newRow("trailing blanks") << "NAME = 'Two   '" << QList<int>{2};
        QTest::newRow("initial date") << "DAY = '00000000'" << QList<int>{9};
        // The initial date of row 9 compares as 00000000 and so lies before each real day, which
        // puts the row into this result.
        QTest::newRow("date compare") << "DAY LE '20240102'" << QList<int>{2, 9, 1};
        QTest::newRow("field against field") << "NAME = DAY" << QList<int>{};
        QTest::newRow("blanks and line breaks") << "  ID   =\n  7  " << QList<int>{7};
        QTest::newRow("no blanks") << "ID='7'" << QList<int>{7};
    }

    void filtersThatParse()
    {
        QFETCH(QString, filter);
        QFETCH(QList<int>, expected);
        // The reader with the wide options takes the filter as a single row, so none of it is lost
        // to the cut at 72 characters.
        ReaderCall call;
        call.function = "ZRFC_READ_TABLE";
        call.table = "ZNUM";
        call.options = {filter.toStdString()};
        const ReaderResult r = read(call);
        QCOMPARE(int(r.rc), 0);
        QCOMPARE(ids(r), expected);
    }

    // Dates and times compare as the reader shows them, however they are stored.
    void datesCompareAsShown_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QList<int>>("expected");
        // Row 1 stores 20240105 and row 2 2024-01-05; both are shown as 20240105 and both must
        // match. The same holds for LIKE, which has to see the form without separators to find
        // '202401%'.
        QTest::newRow("date equal") << "DAY = '20240105'" << QList<int>{1, 2};
        QTest::newRow("initial date") << "DAY = '00000000'" << QList<int>{3, 4};
        QTest::newRow("date between")
            << "DAY BETWEEN '20240105' AND '20240106'" << QList<int>{1, 2, 5};
        QTest::newRow("date after") << "DAY > '20240105'" << QList<int>{5, 6};
        QTest::newRow("date in") << "DAY IN ('20240106', '20240107')" << QList<int>{5, 6};
        QTest::newRow("date like") << "DAY LIKE '202401%'" << QList<int>{1, 2, 5, 6};
        // Row 5 stores 12:30 without seconds, which is shown and compared as 123000 and so equals
        // the other two.
        QTest::newRow("time equal") << "TIME = '123000'" << QList<int>{1, 2, 5};
        QTest::newRow("initial time") << "TIME = '000000'" << QList<int>{3, 4};
        QTest::newRow("time before") << "TIME < '235959'" << QList<int>{1, 2, 3, 4, 5};
    }

    void datesCompareAsShown()
    {
        QFETCH(QString, filter);
        QFETCH(QList<int>, expected);
        ReaderCall call;
        call.table = "ZDATES";
        call.options = {filter.toStdString()};
        const ReaderResult r = read(call);
        QCOMPARE(int(r.rc), 0);
        QList<int> got;
        // ID is the first field of ZDATES and one character wide, so the first character of a line
        // is the whole id.
        for (const std::u16string &line : r.lines)
            got << QString::fromStdU16String(line.substr(0, 1)).toInt();
        QCOMPARE(got, expected);
    }

    // INT4 shows its whole range in eleven characters, the sign included.
    void int4Range()
    {
        // QTY is declared with length 10 but described with 11: the lowest value has ten digits
        // and a sign behind them, 2147483648-. Positive values leave the sign's place empty and
        // end one position earlier than negative ones would without it, which is why the lines are
        // compared with their leading blanks.
        ReaderCall call;
        call.table = "ZINT4";
        const ReaderResult r = read(call);
        QCOMPARE(int(r.rc), 0);
        QCOMPARE(r.fields[1].length, 11);
        QStringList lines;
        for (const std::u16string &line : r.lines)
            lines << QString::fromStdU16String(line.substr(1, 11));
        QCOMPARE(lines, (QStringList{"2147483648-", " 2147483647", "         5-"}));
    }

    // A system file cannot hold an INT4 value outside its range.
    void int4RangeWhenWriting_data()
    {
        // The first two values lie just one outside the range at either end. Text and real numbers
        // are checked too, and the message shows a real with six decimals.
        QTest::addColumn<Value>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("above") << Value(2147483648LL) << "2147483648";
        QTest::newRow("below") << Value(-2147483649LL) << "-2147483649";
        QTest::newRow("text") << Value("2147483648") << "2147483648";
        QTest::newRow("real") << Value(3e9) << "3000000000.000000";
    }

    void int4RangeWhenWriting()
    {
        QFETCH(Value, value);
        QFETCH(QString, shown);
        QString message;
        // addRow throws while the file is being built, so the exception leaves the TestSystem
        // constructor and no such system comes to stand. If nothing were thrown, message would
        // stay empty and the comparison below would fail.
        try {
            const TestSystem system("int4", [&](SystemWriter &w) {
                w.addTable("ZI", {{"ID", 'N', 1, 0, "", true}, {"QTY", 'I', 10}});
                w.addRow("ZI", {1, value});
            });
        } catch (const std::runtime_error &e) {
            message = e.what();
        }
        QCOMPARE(message, "the value " + shown +
                              " of field QTY of table ZI lies outside INT4 (-2147483648 to "
                              "2147483647)");
    }

    void filtersThatFail_data()
    {
        // Each of these must be rejected by the parser itself, before a statement reaches the
        // database. They cover characters outside the syntax, such as semicolons, comments and
        // double quotes, as well as names the table does not have and operators with an operand
        // missing.
        QTest::addColumn<QString>("filter");
        QTest::newRow("injection with ;") << "X = '1'; DROP TABLE T001 --";
        QTest::newRow("injection on a real field") << "ID = '1'; DELETE FROM ZNUM";
        // A comparison has to start with a field. The number on the left of 1 = 1 is a parse error
        // although SQLite would accept it.
        QTest::newRow("always true") << "ID = 1 OR 1 = 1";
        QTest::newRow("quote breaking out") << "ID = '1' OR '1' = '1";
        QTest::newRow("unbalanced quote") << "ID = '1";
        QTest::newRow("union") << "ID = 1 UNION SELECT * FROM sim_users";
        QTest::newRow("comment") << "ID = 1 --";
        QTest::newRow("block comment") << "ID = 1 /* x */";
        QTest::newRow("double quotes") << "ID = \"1\"";
        QTest::newRow("unknown field") << "NOPE = 1";
        // SQLite has a rowid column in the stored table, but the dictionary lists no such field,
        // and only the dictionary's fields may be named.
        QTest::newRow("sqlite column") << "rowid = 1";
        QTest::newRow("missing operand") << "ID =";
        QTest::newRow("dangling and") << "ID = 1 AND";
        QTest::newRow("leading and") << "AND ID = 1";
        QTest::newRow("open parenthesis") << "(ID = 1";
        QTest::newRow("close parenthesis") << "ID = 1)";
        QTest::newRow("double equals") << "ID == 1";
        QTest::newRow("like without literal") << "NAME LIKE ID";
        QTest::newRow("is without null") << "ID IS 1";
        QTest::newRow("empty in") << "ID IN ()";
        QTest::newRow("in without parenthesis") << "ID IN 1, 2";
        QTest::newRow("between without and") << "ID BETWEEN 1 OR 2";
        QTest::newRow("number glued to name") << "ID = 1ABC";
        QTest::newRow("keyword as field") << "AND = 1";
        QTest::newRow("too deep") << QString("(").repeated(200) + "ID = 1" +
                                         QString(")").repeated(200);
    }

    void filtersThatFail()
    {
        QFETCH(QString, filter);
        // This test opens its own connection and does not use read(), because it has to see what
        // closing the connection returns after the failure. The hash is taken first so that the
        // comparison below covers the whole call.
        const QByteArray before = fileHash(system_->path());
        RFC_ERROR_INFO error{};
        RFC_CONNECTION_HANDLE c = openStandard(&error);
        QVERIFY(c);
        ReaderCall call;
        call.function = "ZRFC_READ_TABLE";
        call.table = "ZNUM";
        call.options = {filter.toStdString()};
        const ReaderResult r = callReader(c, call);
        QCOMPARE(int(r.rc), int(RFC_ABAP_RUNTIME_FAILURE));
        QCOMPARE(q(r.key), QString("SAPSQL_PARSE_ERROR"));
        QCOMPARE(q(r.message), QString("An error has occurred while parsing a dynamic entry."));
        QVERIFY(r.lines.empty());
        // The runtime error ended the connection.
        QCOMPARE(int(rfcApi().RfcCloseConnection(c, &error)), int(RFC_INVALID_HANDLE));
        QCOMPARE(fileHash(system_->path()), before);
        // The same call without a filter, over a new connection: the system still answers and ZNUM
        // still has its ten rows.
        call.options.clear();
        QCOMPARE(read(call).lines.size(), size_t(10));
    }

    void errorRecordOfAParseError()
    {
        RFC_ERROR_INFO error{};
        RFC_CONNECTION_HANDLE c = openStandard(&error);
        QVERIFY(c);
        ReaderCall call;
        call.table = "ZNUM";
        call.options = {"ID ="};
        const ReaderResult r = callReader(c, call);
        QCOMPARE(int(r.rc), 3);
        // group 2 is checked on a direct call
        const RfcApi &rfc = rfcApi();
        // The runtime error above ended the first connection, so the direct call needs a new one.
        // That call ends its connection in the same way, and only the function handle is left to
        // destroy.
        c = openStandard(&error);
        RFC_FUNCTION_HANDLE f =
            rfc.RfcCreateFunction(rfc.RfcGetFunctionDesc(c, u"RFC_READ_TABLE", nullptr), nullptr);
        rfc.RfcSetChars(f, u"QUERY_TABLE", u"ZNUM", 4, nullptr);
        RFC_TABLE_HANDLE options = nullptr;
        rfc.RfcGetTable(f, u"OPTIONS", &options, nullptr);
        // An OPTIONS row is filled through its first field, index 0. The length 5 counts the blank
        // behind the equals sign.
        rfc.RfcSetCharsByIndex(rfc.RfcAppendNewRow(options, nullptr), 0, u"ID = ", 5, nullptr);
        QCOMPARE(int(rfc.RfcInvoke(c, f, &error)), 3);
        QCOMPARE(int(error.code), 3);
        QCOMPARE(int(error.group), int(ABAP_RUNTIME_FAILURE));
        rfc.RfcDestroyFunction(f, nullptr);
    }

    void countEntries()
    {
        const RfcApi &rfc = rfcApi();
        RFC_ERROR_INFO error{};
        RFC_CONNECTION_HANDLE c = openStandard(&error);
        QVERIFY(c);
        RFC_FUNCTION_DESC_HANDLE desc =
            rfc.RfcGetFunctionDesc(c, u"EM_GET_NUMBER_OF_ENTRIES", &error);
        QVERIFY(desc);
        RFC_FUNCTION_HANDLE f = rfc.RfcCreateFunction(desc, &error);
        RFC_TABLE_HANDLE tables = nullptr;
        QCOMPARE(int(rfc.RfcGetTable(f, u"IT_TABLES", &tables, &error)), 0);
        // The third name is no table of this system. It must be counted as 0 rows and must not
        // make the call fail or disturb the counts of the other two.
        const char16_t *names[] = {u"ZNUM", u"ZTYPES", u"NOPE"};
        for (const char16_t *name : names) {
            RFC_STRUCTURE_HANDLE row = rfc.RfcAppendNewRow(tables, &error);
            rfc.RfcSetChars(row, u"TABNAME", name, unsigned(std::u16string(name).size()), &error);
        }
        QCOMPARE(int(rfc.RfcInvoke(c, f, &error)), 0);
        rfc.RfcGetTable(f, u"IT_TABLES", &tables, &error);
        const int expected[] = {10, 6, 0};
        for (unsigned i = 0; i < 3; ++i) {
            QCOMPARE(int(rfc.RfcMoveTo(tables, i, &error)), 0);
            // Starting at -1 tells a count that was never delivered from the 0 expected for the
            // unknown table.
            RFC_INT rows = -1;
            QCOMPARE(
                int(rfc.RfcGetInt(rfc.RfcGetCurrentRow(tables, &error), u"TABROWS", &rows, &error)),
                0);
            QCOMPARE(rows, expected[i]);
        }
        rfc.RfcDestroyFunction(f, nullptr);
        rfc.RfcCloseConnection(c, nullptr);
    }

    void returnRows()
    {
        // The RETURN rows are a property of the reader, not of the outcome: the same two messages
        // come with a successful read and with a failed one.
        ReaderCall call;
        call.function = "ZREADER_RETURN";
        call.table = "ZNUM";
        call.rowCount = 1;
        ReaderResult r = read(call);
        QCOMPARE(int(r.rc), 0);
        QCOMPARE(r.returnRows.size(), size_t(2));
        QCOMPARE(q(r.returnRows[0]), QString("W,ZSIM,001,Simulated warning"));
        QCOMPARE(q(r.returnRows[1]), QString("I,ZSIM,002,Second message"));
        call.table = "NOPE"; // a failed call has them too
        r = read(call);
        QCOMPARE(q(r.key), QString("TABLE_NOT_AVAILABLE"));
        QCOMPARE(r.returnRows.size(), size_t(2));
        call.function = "BBP_RFC_READ_TABLE"; // no RETURN table at all
        // The check needs only the function's description, so nothing is invoked: asking a
        // function without a RETURN parameter for that table must fail.
        RFC_ERROR_INFO error{};
        RFC_CONNECTION_HANDLE c = openStandard(&error);
        RFC_FUNCTION_HANDLE f = rfcApi().RfcCreateFunction(
            rfcApi().RfcGetFunctionDesc(c, u"BBP_RFC_READ_TABLE", nullptr), nullptr);
        RFC_TABLE_HANDLE t = nullptr;
        QVERIFY(rfcApi().RfcGetTable(f, u"RETURN", &t, &error) != RFC_OK);
        rfcApi().RfcDestroyFunction(f, nullptr);
        rfcApi().RfcCloseConnection(c, nullptr);
    }

    // Long chains of AND and OR, as generated filters make them: SQLite limits how deep an
    // expression nests, so a chain must not nest as deep as it is long.
    void longChains_data()
    {
        // %1 in a term stands for the running number, and arg() replaces both places where it
        // occurs twice. ZNUM has the ids 1 to 10, so of 1000 OR terms only those up to 10 find a
        // row. Starting at 5 leaves the six ids from 5 up, and excluding 3 to 1002 leaves 2 and 1.
        QTest::addColumn<QString>("term");
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("terms");
        QTest::addColumn<QList<int>>("expected");
        const QList<int> all = {7, 2, 9, 1, 5, 3, 10, 4, 6, 8};
        QTest::newRow("1000 OR") << "ID = %1"
                                 << "OR" << 1 << 1000 << all;
        QTest::newRow("1000 OR from 5") << "ID = %1"
                                        << "OR" << 5 << 1000 << QList<int>{7, 9, 5, 10, 6, 8};
        QTest::newRow("1000 AND") << "ID <> %1"
                                  << "AND" << 1 << 1000 << QList<int>{};
        QTest::newRow("1000 AND from 3") << "ID <> %1"
                                         << "AND" << 3 << 1000 << QList<int>{2, 1};
        // Each pair of bounds covers a single id, so the 5000 groups together select what ID = 1
        // to ID = 5000 would. It tests a long OR whose terms are themselves AND expressions.
        QTest::newRow("5000 OR of AND") << "ID >= %1 AND ID <= %1"
                                        << "OR" << 1 << 5000 << all;
    }

    void longChains()
    {
        QFETCH(QString, term);
        QFETCH(QString, op);
        QFETCH(int, first);
        QFETCH(int, terms);
        QFETCH(QList<int>, expected);
        ReaderCall call;
        call.table = "ZNUM";
        call.fields = {"ID"};
        std::string row;
        for (int i = 0; i < terms; ++i) {
            // The operator stays with the term before it, and the last term gets none, since a
            // dangling operator is a parse error.
            const std::string text =
                term.arg(first + i).toStdString() + (i + 1 < terms ? " " + op.toStdString() : "");
            // Rows are filled up to 72 characters without splitting a term; the 1 is the blank
            // that joins two terms. For example, ID = 1 OR takes 9 characters and each further
            // one-digit term 10, so seven terms make 69; the eighth would bring 79 and starts a
            // new row.
            if (row.size() + text.size() + 1 > 72) {
                call.options.push_back(row);
                row.clear();
            }
            row += (row.empty() ? "" : " ") + text;
        }
        // The loop stores a row only when the next term does not fit, so the last one is still
        // pending here.
        call.options.push_back(row);
        const ReaderResult result = read(call);
        QCOMPARE(q(result.key), QString());
        QCOMPARE(result.rc, RFC_OK);
        QCOMPARE(ids(result), expected);
    }

    // The key index answers conditions on leading key fields, a leading client field aside, in
    // the statements of both row orders; others scan the table.
    void keyIndex_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("search"); // the plan's search, empty for a scan
        // SQLite prints <expr> because the index is built on expressions over the fields and not
        // on the plain columns. A condition has to be translated to the same expression, or the
        // planner cannot use the index and scans.
        const QString keyEqual = "SEARCH ZNUM USING INDEX ZNUM~0 (<expr>=?)";
        QTest::newRow("key equal") << "ZNUM"
                                   << "ID = 5" << keyEqual;
        // SQLite's plan text shows > and < for inclusive bounds as well, so BETWEEN appears in the
        // same form as the strict range below.
        QTest::newRow("key range") << "ZNUM"
                                   << "ID BETWEEN 3 AND 7"
                                   << "SEARCH ZNUM USING INDEX ZNUM~0 (<expr>>? AND <expr><?)";
        QTest::newRow("key range and more")
            << "ZNUM"
            << "ID > 2 AND ID < 8 AND NAME <> 'x'"
            << "SEARCH ZNUM USING INDEX ZNUM~0 (<expr>>? AND <expr><?)";
        QTest::newRow("key list") << "ZNUM"
                                  << "ID IN (1, 4, 9)" << keyEqual;
        QTest::newRow("key range of literals")
            << "ZNUM"
            << "ID >= '003' AND ID < '007'"
            << "SEARCH ZNUM USING INDEX ZNUM~0 (<expr>>? AND <expr><?)";
        QTest::newRow("other field") << "ZNUM"
                                     << "NAME = 'Five'" << QString();
        // The second half of the OR concerns a field outside the key, so a search for ID = 5 alone
        // would miss rows and the table has to be scanned.
        QTest::newRow("key or other") << "ZNUM"
                                      << "ID = 5 OR NAME = 'Five'" << QString();
        QTest::newRow("after client: character range")
            << "ZKEYS"
            << "BUKRS >= '0001' AND BUKRS < '0002'"
            << "SEARCH ZKEYS USING INDEX ZKEYS~0 (<expr>>? AND <expr><?)";
        // The index search starts with BUKRS although MANDT is the first key field, so no client
        // has to be named. Equality on one key field allows a range on the next.
        QTest::newRow("after client: prefix and numeric range")
            << "ZKEYS"
            << "BUKRS = '0001' AND DOCNR >= '0000000004' AND DOCNR < '0000000013'"
            << "SEARCH ZKEYS USING INDEX ZKEYS~0 (<expr>=? AND <expr>>? AND <expr><?)";
        // The order of the conditions does not matter: the one on TEXT comes first and is no key
        // field, yet the search uses all three key fields behind it.
        QTest::newRow("after client: prefix and character range")
            << "ZKEYS"
            << "( TEXT <> 'x' ) AND BUKRS = '0001' AND DOCNR = '0000000005' AND ITEM >= '002' "
               "AND ITEM < '004'"
            << "SEARCH ZKEYS USING INDEX ZKEYS~0 (<expr>=? AND <expr>=? AND <expr>>? AND "
               "<expr><?)";
        // The client field is left out of the index, so a condition on it alone has nothing to
        // search by.
        QTest::newRow("client alone") << "ZKEYS"
                                      << "MANDT = '800'" << QString();
    }

    void keyIndex()
    {
        QFETCH(QString, table);
        QFETCH(QString, condition);
        QFETCH(QString, search);
        // The translator needs the type of each field, since it decides the form a comparison
        // takes, and the lists must name the fields the conditions use.
        const std::vector<ConditionField> fields =
            table == "ZNUM"
                ? std::vector<ConditionField>{{"ID", 'N'},
                                              {"NAME", 'C'},
                                              {"AMOUNT", 'P'},
                                              {"DAY", 'D'}}
                : std::vector<ConditionField>{
                      {"MANDT", 'C'}, {"BUKRS", 'C'}, {"DOCNR", 'N'}, {"ITEM", 'C'}, {"TEXT", 'C'}};
        SqlCondition translated;
        QVERIFY(translateCondition(condition.toStdString(), fields, translated));
        const std::string where =
            " FROM \"" + table.toStdString() + "\" WHERE (" + translated.sql + ") ORDER BY rowid";
        // The plan cannot be seen through the RFC interface, so the test opens the system file
        // itself, read-only, and explains the statements there.
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open_v2(system_->path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
                 SQLITE_OK);
        // The statements the reader prepares: a window in stored order, and the first pass of
        // a shuffled read, which selects rowids.
        for (const std::string &select :
             {"SELECT rowid,\"TEXT\"" + where + " LIMIT 10", "SELECT rowid" + where}) {
            sqlite3_stmt *stmt = nullptr;
            const std::string sql = "EXPLAIN QUERY PLAN " + select;
            QCOMPARE(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
            bindAll(stmt, translated.parameters);
            QString plan;
            // Column 3 of a query plan row is its description. Each one is closed with a
            // semicolon, and the check below includes it, so the expected search must end its plan
            // step and cannot match just the start of a longer one.
            while (sqlite3_step(stmt) == SQLITE_ROW)
                plan += QString::fromUtf8(
                            reinterpret_cast<const char *>(sqlite3_column_text(stmt, 3))) +
                        "; ";
            sqlite3_finalize(stmt);
            if (search.isEmpty())
                QVERIFY2(!plan.contains("USING INDEX"), qPrintable(plan));
            else
                QVERIFY2(plan.contains(search + "; "), qPrintable(plan));
        }
        sqlite3_close(db);
    }

    // Key ranges on a table with a client field read the rows they name, from every client.
    void keyRangesAfterClient_data()
    {
        // Company 0001 has, in stored order, b with document 12, f, a and d with 5, e with 100 and
        // g with 4. From 5 up to but not including 100 that leaves b, f, a and d. Row f belongs to
        // client 900, and a stores its document as the number 5, not as padded text.
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("texts"); // TEXT of the rows, in stored order
        QTest::newRow("numeric range") << "BUKRS = '0001' AND DOCNR >= '0000000005' AND "
                                          "DOCNR < '0000000100'"
                                       << "bfad";
        // The bounds are compared as numbers: as text, 5 would sort behind the padded 0000000012,
        // and b would be lost.
        QTest::newRow("numeric range without leading zeros")
            << "BUKRS = '0001' AND DOCNR >= '5' AND DOCNR < '13'"
            << "bfad";
        QTest::newRow("character range") << "BUKRS >= '0002' AND BUKRS < '0003'"
                                         << "ch";
        QTest::newRow("prefix and character range")
            << "BUKRS = '0001' AND DOCNR = '5' AND ITEM >= '002' AND ITEM < '004'"
            << "fd";
        // No document lies from 6 to 11. Row b with 12 is just outside, since the upper bound is
        // exclusive.
        QTest::newRow("empty range") << "BUKRS = '0001' AND DOCNR >= '6' AND DOCNR < '12'"
                                     << "";
    }

    void keyRangesAfterClient()
    {
        QFETCH(QString, condition);
        QFETCH(QString, texts);
        ReaderCall call;
        call.table = "ZKEYS";
        call.fields = {"TEXT"};
        call.options = {condition.toStdString()};
        const ReaderResult result = read(call);
        QCOMPARE(q(result.key), QString());
        // One letter per row is joined in the order the lines arrive, so the comparison checks the
        // selection and the stored order together.
        QString got;
        for (const std::u16string &line : result.lines)
            got += QString::fromStdU16String(line).trimmed();
        QCOMPARE(got, texts);
    }

    // A literal compared with a numeric field means the number SQLite reads from it, as it
    // always did, whatever form the statement takes to reach the key index.
    void numericLiteralsCompareAsBefore_data()
    {
        QTest::addColumn<QString>("literal"); // as written in the condition
        QTest::newRow("leading zeros") << "'0000000042'";
        QTest::newRow("plain") << "'42'";
        QTest::newRow("negative") << "'-42'";
        QTest::newRow("plus sign") << "'+42'";
        QTest::newRow("sign after the digits") << "'42-'";
        QTest::newRow("decimals") << "'41.50'";
        QTest::newRow("negative decimals") << "'-0.001'";
        QTest::newRow("leading and trailing blanks") << "'  42  '";
        QTest::newRow("blank") << "' '";
        QTest::newRow("empty") << "''";
        QTest::newRow("beyond 64 bits") << "'99999999999999999999'";
        QTest::newRow("largest 64-bit") << "'9223372036854775807'";
        QTest::newRow("exponent") << "'4.2e1'";
        QTest::newRow("not a number") << "'abc'";
        QTest::newRow("digits then letters") << "'42abc'";
        QTest::newRow("number token") << "42";
        QTest::newRow("negative decimal token") << "-41.5";
        QTest::newRow("token beyond 64 bits") << "99999999999999999999";
    }

    void numericLiteralsCompareAsBefore()
    {
        QFETCH(QString, literal);
        sqlite3 *db = nullptr;
        // The column v has no declared type, so SQLite keeps numbers and texts exactly as
        // inserted. The values include NULL, empty and blank text, padded digits and numbers
        // beyond 64 bits, where a conversion to integer and one to real give different results.
        QCOMPARE(sqlite3_open(":memory:", &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db,
                              "CREATE TABLE t (v);"
                              "INSERT INTO t VALUES (NULL), (0), (''), (' '), ('abc'), (42), "
                              "('42'), ('0000000042'), (' 42'), (41.5), ('41.50'), (-42), "
                              "('-42'), (-0.001), (42.000001), (43), "
                              "(9223372036854775807), ('9223372036854775806'), "
                              "('99999999999999999999'), (1e20), (1.0000000000000001e20), "
                              "('100000000000000000001'), (-9223372036854775807)",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        // The reference statement binds the bare value, so the enclosing quotes are removed and a
        // doubled quote becomes a single one, as the condition's syntax means it.
        const QString value = literal.startsWith('\'')
                                  ? literal.mid(1, literal.size() - 2).replace("''", "'")
                                  : literal;
        const auto rows = [&](const std::string &where, const std::vector<SqlParameter> &ps) {
            QList<qint64> ids;
            sqlite3_stmt *stmt = nullptr;
            const std::string sql = "SELECT rowid FROM t WHERE " + where + " ORDER BY rowid";
            // A statement that SQLite rejects gives -1, which is no rowid of this table, and so
            // differs from an empty result.
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
                return QList<qint64>{-1};
            bindAll(stmt, ps);
            while (sqlite3_step(stmt) == SQLITE_ROW)
                ids << sqlite3_column_int64(stmt, 0);
            sqlite3_finalize(stmt);
            return ids;
        };
        SqlParameter text;
        text.text = value.toStdString();
        // Six operators and three numeric field types make 18 comparisons for each literal. All
        // must agree with the same reference, so the type may change the statement's form but not
        // its rows.
        for (const char *op : {"=", "<>", "<", "<=", ">", ">="}) {
            for (char type : {'N', 'P', 'I'}) {
                SqlCondition translated;
                QVERIFY(translateCondition(("V " + QString(op) + ' ' + literal).toStdString(),
                                           {{"v", type}}, translated));
                // The reference casts both sides to NUMERIC and reads NULL as 0. For '42' and = it
                // returns rowids 6 to 9: the number 42 and the texts '42', '0000000042' and ' 42'.
                // A literal without leading digits, such as 'abc', counts as 0 and so equals the
                // NULL row too.
                const QList<qint64> expected = rows(std::string("COALESCE(CAST(v AS NUMERIC),0) ") +
                                                        op + " CAST(? AS NUMERIC)",
                                                    {text});
                // If both statements failed to prepare, both lists would be -1 and would compare
                // equal, so the reference is checked on its own first.
                QVERIFY(!expected.contains(-1));
                QCOMPARE(rows(translated.sql, translated.parameters), expected);
            }
        }
        sqlite3_close(db);
    }

    // A file made by hand, without the index, reads the same.
    void tableWithoutKeyIndex()
    {
        const TestSystem system("noindex", [&](SystemWriter &w) {
            addStandardLogon(w);
            addStandardReaders(w);
            addZnum(w);
            w.exec("DROP INDEX \"ZNUM~0\"");
        });
        // The first read filters on the key, which has to work by scanning and still give stored
        // order; the second pages without a filter. Skipping 7 and 2 and taking three rows gives
        // 9, 1 and 5.
        ReaderCall call;
        call.table = "ZNUM";
        call.fields = {"ID"};
        call.options = {"ID BETWEEN 3 AND 7"};
        QCOMPARE(ids(read(call)), (QList<int>{7, 5, 3, 4, 6}));
        call.options.clear();
        call.rowSkips = 2;
        call.rowCount = 3;
        QCOMPARE(ids(read(call)), (QList<int>{9, 1, 5}));
    }
};

// This main function creates no application object, as the tests need no event loop. The class is
// declared in a .cpp file, so the moc output has to be included after it.
QTEST_APPLESS_MAIN(TestSapSimReader)
#include "tst_sapsim_reader.moc"
