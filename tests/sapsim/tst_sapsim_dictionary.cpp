// DD03L, the dictionary as a table: readable through every table reader, filters included,
// and guarded by authorisations like any table.
#include "test_systems.h"

#include <sqlite3.h>

#include <QFile>

using namespace testsystems;

// Checks that DD03L in the RFC simulator answers like an ordinary table: which rows a filter
// yields, how lengths and data types follow from a field's internal type, who may read it, and in
// what order rows come. initTestCase puts a copy of the demo database in use for the class. A test
// then builds a ReaderCall with dictionaryCall, read sends it over a connection of its own, and
// the returned rows are compared, mostly as strings made by lines. Two tests put another system in
// place for their own duration: one written from scratch, one a second demo copy with shuffled
// rows.
Q_DECLARE_METATYPE(std::vector<std::string>)

class TestSapSimDictionary : public QObject
{
    Q_OBJECT

    std::string path_;
    // Held by pointer because the system can only be put in use once initTestCase has made the
    // copy, not when the test object is constructed.
    std::unique_ptr<UseSystem> use_;

    // A copy of the demo system with a user who may read KNA1 only.
    static std::string demoCopy(const char *extraSql = "")
    {
        const std::string path = systemFilePath("dictionary");
        const QString demo = qEnvironmentVariable("ORVANTO_BIN_DIR") + "/sapsim/demo.sqlite";
        // QFile::copy does not overwrite, so systemFilePath has to name a file that does not exist
        // yet, also on the second call, from shuffledOrder.
        if (!QFile::copy(demo, QString::fromStdString(path)))
            qFatal("cannot copy %s", qPrintable(demo));
        sqlite3 *db = nullptr;
        sqlite3_open(path.c_str(), &db);
        // The results are joined with a bitwise or, not ||, so both statements run whatever the
        // first returns. SQLITE_OK is 0, so rc stays 0 only if both succeed.
        const int rc = sqlite3_exec(db,
                                    "INSERT INTO sim_users VALUES ('800', 'kna1only', 'secret');"
                                    "INSERT INTO sim_authorizations VALUES ('kna1only', 'KNA1');",
                                    nullptr, nullptr, nullptr) |
                       sqlite3_exec(db, extraSql, nullptr, nullptr, nullptr);
        sqlite3_close(db);
        if (rc != SQLITE_OK)
            qFatal("cannot add the user");
        return path;
    }

    // A refused logon comes back as an ordinary result with RFC_LOGON_FAILURE and the error's key
    // and message, so a test sees it as a wrong rc instead of calling the reader without a
    // connection.
    static ReaderResult read(const ReaderCall &call, const std::string &user = "user",
                             const std::string &password = "demo")
    {
        RFC_ERROR_INFO error{};
        // openStandard takes the password before the user, the reverse of this method's own
        // parameters. Both are strings, so swapping them would still compile.
        RFC_CONNECTION_HANDLE c = openStandard(&error, password, user);
        if (!c)
            return {RFC_LOGON_FAILURE, u8(error.key), u8(error.message), {}, {}, {}};
        ReaderResult result = callReader(c, call);
        rfcApi().RfcCloseConnection(c, nullptr);
        return result;
    }

    // Each element of options becomes one line of the filter, and a condition may run on from one
    // line to the next. The defaults can be changed on the returned call, as the later tests do
    // with fields, table and rowCount.
    static ReaderCall dictionaryCall(std::vector<std::string> options,
                                     const std::string &function = "BBP_RFC_READ_TABLE")
    {
        ReaderCall call;
        call.function = function;
        call.table = "DD03L";
        // The order here is the column order of the expected rows. AS4LOCAL and AS4VERS are left
        // out; everyReaderAndTheDescription covers them by asking for all columns.
        call.fields = {"TABNAME", "FIELDNAME", "POSITION", "KEYFLAG", "INTTYPE",
                       "INTLEN",  "LENG",      "DECIMALS", "DATATYPE"};
        call.options = std::move(options);
        call.delimiter = "|";
        return call;
    }

    // Readers pad values to the column width, so runs of blanks shrink to one. A blank value still
    // shows as "| |", and the blank before a bar remains until the comparison strips it.
    static QStringList lines(const ReaderResult &result)
    {
        QStringList list;
        for (const std::u16string &line : result.lines)
            list << QString::fromStdU16String(line).trimmed().replace(QRegularExpression(" +"),
                                                                      " ");
        return list;
    }

private slots:
    void initTestCase()
    {
        path_ = demoCopy();
        use_ = std::make_unique<UseSystem>(path_);
    }

    // One line per field: TABNAME|FIELDNAME|POSITION|KEYFLAG|INTTYPE|INTLEN|LENG|DECIMALS|DATATYPE
    void rowsOfAField_data()
    {
        // A std::vector<std::string> can be a column type only because of the Q_DECLARE_METATYPE
        // above the class. The column names must match the QFETCH names in rowsOfAField.
        QTest::addColumn<std::vector<std::string>>("options");
        QTest::addColumn<QStringList>("expected");
        // INTLEN counts bytes and LENG characters, at two bytes a character: MANDT has 3 and 6,
        // KUNNR 10 and 20.
        QTest::newRow("KNA1 key fields")
            << std::vector<std::string>{"TABNAME = 'KNA1' AND KEYFLAG = 'X'"}
            << QStringList{"KNA1 |MANDT |0001|X|C|000006|000003|000000|CLNT",
                           "KNA1 |KUNNR |0002|X|C|000020|000010|000000|CHAR"};
        // The IN list is broken across two option lines, which the reader has to join. Rows are
        // expected by POSITION (3, 10, 15, 16), not in the order of the list. UMSAT is packed, two
        // digits to a byte with a half byte for the sign: (15 + 1) / 2 = 8 bytes.
        QTest::newRow("KNA1 by name")
            << std::vector<std::string>{"TABNAME = 'KNA1' AND FIELDNAME IN ('ERDAT', 'JMZAH',",
                                        "'UMSAT', 'LAND1')"}
            << QStringList{"KNA1 |LAND1 |0003| |C|000006|000003|000000|CHAR",
                           "KNA1 |ERDAT |0010| |D|000016|000008|000000|DATS",
                           "KNA1 |JMZAH |0015| |N|000012|000006|000000|NUMC",
                           "KNA1 |UMSAT |0016| |P|000008|000015|000002|DEC"};
        QTest::newRow("BSEG keys")
            << std::vector<std::string>{"TABNAME = 'BSEG' AND KEYFLAG <> ' '"}
            << QStringList{"BSEG |MANDT |0001|X|C|000006|000003|000000|CLNT",
                           "BSEG |BUKRS |0002|X|C|000008|000004|000000|CHAR",
                           "BSEG |BELNR |0003|X|C|000020|000010|000000|CHAR",
                           "BSEG |GJAHR |0004|X|N|000008|000004|000000|NUMC",
                           "BSEG |BUZEI |0005|X|N|000006|000003|000000|NUMC"};
        // POSITION is shown with leading zeros but is compared here with bare numbers, so 12 must
        // match 0012. MENGE takes (13 + 1) / 2 = 7 bytes.
        QTest::newRow("BSEG amount by position")
            << std::vector<std::string>{"TABNAME = 'BSEG' AND POSITION BETWEEN 12 AND 13"}
            << QStringList{"BSEG |MENGE |0012| |P|000007|000013|000003|DEC",
                           "BSEG |MEINS |0013| |C|000006|000003|000000|CHAR"};
        // For RAW, LENG counts hex digits and INTLEN bytes, hence 32 and 16.
        QTest::newRow("other types")
            << std::vector<std::string>{"TABNAME = 'BKPF' AND DATATYPE IN ('TIMS', 'RAW')"}
            << QStringList{"BKPF|CPUTM|0009||T|000012|000006|000000|TIMS",
                           "BKPF|ZZGUID|0016||X|000016|000032|000000|RAW"};
        // An unknown table name is a filter without matches: the call still returns RFC_OK, with
        // no lines.
        QTest::newRow("no such table")
            << std::vector<std::string>{"TABNAME = 'ZNONE'"} << QStringList{};
    }

    void rowsOfAField()
    {
        QFETCH(std::vector<std::string>, options);
        QFETCH(QStringList, expected);
        const ReaderResult result = read(dictionaryCall(options));
        QCOMPARE(result.rc, RFC_OK);
        // Blanks around the bars are dropped on both sides, so "KNA1 |MANDT" equals "KNA1|MANDT"
        // and a blank KEYFLAG becomes "||". Comparing whole lists also checks the number and order
        // of the rows.
        QCOMPARE(lines(result).replaceInStrings(QRegularExpression(" *\\| *"), "|"),
                 QStringList(expected).replaceInStrings(QRegularExpression(" *\\| *"), "|"));
    }

    // The types the demo tables leave out, on a system of their own.
    void dataTypesAfterTheInternalType()
    {
        // Has to stay local to this test: authorisation, which runs later, needs the demo copy
        // with its kna1only user again.
        const TestSystem system("types", [&](SystemWriter &w) {
            addStandardLogon(w);
            addStandardReaders(w);
            // The trailing true marks CLIENT as a key field. MANDT is deliberately no key, so that
            // the expected rows can tell a client column from one that merely has the usual name.
            w.addTable("ZALL", {{"CLIENT", 'C', 3, 0, "", true},
                                {"MANDT", 'C', 3},
                                {"T", 'T', 6},
                                {"I", 'I', 10},
                                {"X", 'X', 8},
                                {"P", 'P', 7, 2}});
        });
        const ReaderResult result = read(dictionaryCall({"TABNAME = 'ZALL'"}));
        QCOMPARE(result.rc, RFC_OK);
        // CLIENT, the leading key field, is CLNT while MANDT is plain CHAR, so the name alone does
        // not decide. An integer has 4 bytes whatever its LENG of 10; X has 8 hex digits in 4
        // bytes, P (7 + 1) / 2 = 4.
        QCOMPARE(lines(result).replaceInStrings(QRegularExpression(" *\\| *"), "|"),
                 (QStringList{"ZALL|CLIENT|0001|X|C|000006|000003|000000|CLNT",
                              "ZALL|MANDT|0002||C|000006|000003|000000|CHAR",
                              "ZALL|T|0003||T|000012|000006|000000|TIMS",
                              "ZALL|I|0004||I|000004|000010|000000|INT4",
                              "ZALL|X|0005||X|000004|000008|000000|RAW",
                              "ZALL|P|0006||P|000004|000007|000002|DEC"}));
    }

    // Every table reader serves it, described like any table, and counted.
    void everyReaderAndTheDescription_data()
    {
        QTest::addColumn<QString>("function");
        for (const char *f : {"BBP_RFC_READ_TABLE", "RFC_READ_TABLE", "/SAPDS/RFC_READ_TABLE",
                              "Z_AW_RFC_READ_TABLE", "ZRFC_READ_TABLE"})
            QTest::newRow(f) << QString(f);
    }

    void everyReaderAndTheDescription()
    {
        QFETCH(QString, function);
        ReaderCall call = dictionaryCall({"TABNAME = 'T005T'"}, function.toStdString());
        // Without a field list the reader returns all columns, which is what the eleven
        // descriptions below rely on.
        call.fields.clear();
        const ReaderResult result = read(call);
        QCOMPARE(result.rc, RFC_OK);
        // One line for each field of T005T.
        QCOMPARE(int(result.lines.size()), 5);
        QStringList described;
        for (const ReaderField &f : result.fields)
            described << q(f.name) + " " + q(f.type) + QString::number(f.length);
        QCOMPARE(described, (QStringList{"TABNAME C30", "FIELDNAME C30", "AS4LOCAL C1",
                                         "AS4VERS N4", "POSITION N4", "KEYFLAG C1", "INTTYPE C1",
                                         "INTLEN N6", "LENG N6", "DECIMALS N6", "DATATYPE C4"}));
        // AS4LOCAL and AS4VERS stand side by side, so their constant values can be looked for as
        // one piece between the bars.
        QVERIFY(trimmedLine(result.lines[0]).find("|A|0000|") != std::string::npos);
    }

    void authorisation_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("rc");
        QTest::addColumn<QString>("key");
        QTest::newRow("every table") << "user"
                                     << "demo"
                                     << "DD03L" << int(RFC_OK) << "";
        // The filter asks only for rows about KNA1, which this user may read, yet the call is
        // refused: the check goes by the table being read, not by the tables its rows describe.
        QTest::newRow("KNA1 only: DD03L") << "kna1only"
                                          << "secret"
                                          << "DD03L" << int(RFC_ABAP_EXCEPTION) << "NOT_AUTHORIZED";
        QTest::newRow("KNA1 only: KNA1") << "kna1only"
                                         << "secret"
                                         << "KNA1" << int(RFC_OK) << "";
    }

    void authorisation()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, table);
        QFETCH(int, rc);
        QFETCH(QString, key);
        ReaderCall call = dictionaryCall({"TABNAME = 'KNA1'"});
        call.table = table.toStdString();
        // The DD03L columns and filter do not exist in KNA1, so they are replaced by one of its
        // own fields. A single row is enough to show that access is granted.
        if (table != "DD03L") {
            call.fields = {"KUNNR"};
            call.options.clear();
            call.rowCount = 1;
        }
        const ReaderResult result = read(call, user.toStdString(), password.toStdString());
        QCOMPARE(int(result.rc), rc);
        QCOMPARE(q(result.key), key);
        // Ties the two together: a refused call must deliver no lines, and a permitted one at
        // least one.
        QCOMPARE(result.lines.empty(), rc != RFC_OK);
    }

    // In a shuffled system the dictionary comes in a fresh order too, each field once.
    void shuffledOrder()
    {
        UseSystem use(demoCopy("INSERT INTO sim_system VALUES ('row_order', 'shuffled')"));
        ReaderCall call = dictionaryCall({"TABNAME = 'KNA1'"});
        call.fields = {"FIELDNAME"};
        const QStringList first = lines(read(call));
        const QStringList second = lines(read(call));
        // 16 lines and 16 distinct names together mean that no field is missing or repeated. KNA1
        // has 16 fields, UMSAT at position 0016 being the last.
        QCOMPARE(first.size(), 16);
        QCOMPARE(QSet<QString>(first.begin(), first.end()).size(), 16);
        QCOMPARE(QSet<QString>(first.begin(), first.end()),
                 QSet<QString>(second.begin(), second.end()));
        // The order is drawn anew for each call, not fixed once per system. Were all orders
        // equally likely, two equal ones would turn up once in 16!, about 2 * 10^13, runs.
        QVERIFY(first != second);
    }

    // An unknown column in the filter is a runtime failure, unlike an unknown table name as a
    // value, which merely finds nothing.
    void filtersThatFail()
    {
        const ReaderResult result = read(dictionaryCall({"NOFIELD = 'KNA1'"}));
        QCOMPARE(result.rc, RFC_ABAP_RUNTIME_FAILURE);
        QCOMPARE(q(result.key), "SAPSQL_PARSE_ERROR");
    }
};

QTEST_APPLESS_MAIN(TestSapSimDictionary)
#include "tst_sapsim_dictionary.moc"
