// The conversations with the table-reading module: describe, count, read a block, against
// the simulated system.
#include "saptestsystem.h"

#include "sap/filteroptionrows.h"
#include "sap/saprfclibrary.h"

#include <QtTest>

using namespace saptest;

// Each test drives a Session against a simulated system and checks three things together: what
// came back, what was logged, and the state left behind. A Session is filled in first, then
// describe opens the connection and sets the field list, and countRows or readBlock work on that
// open record. The tests pin down how an outcome is told to the caller: goesOn when work can
// continue, ended after a failure or a stop. Failed reads close the handles and fail the run,
// whereas a failed count or a stop leaves the connection open.
class TestTableReading : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this once before the other slots, and a slot ending in _data supplies the rows
    // for the test of the same name.
    void initTestCase();
    void describeAllFields();
    void describeRequestedFields();
    void describeFailures_data();
    void describeFailures();
    void countRows();
    void countRowsFailures_data();
    void countRowsFailures();
    void readBlockWindow_data();
    void readBlockWindow();
    void readBlockNotGoing();
    void readBlockFailures_data();
    void readBlockFailures();
    void longFilterSameRowsThroughEveryReader_data();
    void longFilterSameRowsThroughEveryReader();

private:
    // Optional because it is only built in initTestCase; the tests dereference it without a check,
    // so it must be set before them. Only countRowsFailures brings a system of its own.
    std::optional<TestSystem> system;
};

void TestTableReading::initTestCase()
{
    // The customer system is extended with a reader that has a RETURN message and a failing call,
    // and with a table whose rows are very wide. The failure rows further down name both.
    system.emplace("tablereading", customerSystem([](sapsim::SystemWriter &w) {
                       w.addReader("Z_WARNS", 512, 72, true);
                       w.addMessage("Z_WARNS", "E", "DB", "042", "Lock table overflow");
                       w.addFault("invoke", std::string("Z_WARNS"), 1, 100, RFC_ABAP_EXCEPTION,
                                  ABAP_APPLICATION_FAILURE, "TABLE_WITHOUT_DATA", "no data");
                       // Two fields of 300 characters make a row of 600, which the "line too wide"
                       // case needs to get DATA_BUFFER_EXCEEDED.
                       w.addTable("ZWIDE", {{"A", 'C', 300}, {"B", 'C', 300}});
                   }));
}

void TestTableReading::describeAllFields()
{
    Session s(*system);
    s.action->tableName = QStringLiteral("zcust"); // sent in upper case
    // A leftover, unselected field: the count of 4 below only holds if describe replaces the list
    // instead of adding to it.
    s.action->fields.append(SAPField{QStringLiteral("OLD"), {}, {}, 1, 0, false});
    QVERIFY(s.describe(Session::Fields::None).goesOn());
    QVERIFY(s.entries().isEmpty());
    QVERIFY(s.reader().connectionHandle() && s.reader().functionHandle());

    const QVector<SAPField> &f = s.action->fields;
    QCOMPARE(f.size(), 4);
    QCOMPARE(f[0].fieldName, QStringLiteral("KUNNR"));
    QCOMPARE(f[0].type, QStringLiteral("C"));
    QCOMPARE(f[0].fieldText, QStringLiteral("Customer"));
    // Offsets are running sums of the lengths: KUNNR takes 10, so NAME1 starts at 10; NAME1 takes
    // 35, so LAND1 starts at 45; LAND1 takes 3, so UMSATZ starts at 48.
    QCOMPARE(f[0].length, 10);
    QCOMPARE(f[0].offset, 0);
    QCOMPARE(f[1].fieldName, QStringLiteral("NAME1"));
    QCOMPARE(f[1].offset, 10);
    QCOMPARE(f[2].fieldName, QStringLiteral("LAND1"));
    QCOMPARE(f[2].offset, 45);
    QCOMPARE(f[3].fieldName, QStringLiteral("UMSATZ"));
    QCOMPARE(f[3].type, QStringLiteral("P"));
    QCOMPARE(f[3].length, 10); // room for the decimal point
    QCOMPARE(f[3].offset, 48);
    for (const SAPField &field : f)
        QVERIFY(field.selected);
}

void TestTableReading::describeRequestedFields()
{
    Session s(*system);
    // Deliberately not in table order. The fields come back in the order asked for, and the
    // offsets follow it: LAND1 takes 3 characters from 0, so KUNNR starts at 3 and not at 0 as in
    // the full row.
    s.fieldNames = QStringList{"LAND1", "KUNNR"};
    QVERIFY(s.describe(Session::Fields::Requested).goesOn());
    const QVector<SAPField> &f = s.action->fields;
    QCOMPARE(f.size(), 2);
    QCOMPARE(f[0].fieldName, QStringLiteral("LAND1"));
    QCOMPARE(f[0].offset, 0);
    QCOMPARE(f[1].fieldName, QStringLiteral("KUNNR"));
    QCOMPARE(f[1].offset, 3);

    // Without fillFields the names are not sent. Describing again on an open record replaces
    // its connection instead of leaving the old one open.
    RFC_CONNECTION_HANDLE old = s.reader().connectionHandle();
    QVERIFY(s.describe(Session::Fields::None).goesOn());
    QCOMPARE(s.action->fields.size(), 4);
    RFC_ERROR_INFO error = {};
    // Asking the library directly with the old handle has to fail as an invalid handle, which
    // shows that the connection was closed and not merely forgotten.
    QVERIFY(!sapRfcLibrary().RfcGetFunctionDesc(old, u"RFC_READ_TABLE", &error));
    QCOMPARE(error.code, RFC_INVALID_HANDLE);
    QVERIFY(s.entries().isEmpty());
}

void TestTableReading::describeFailures_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QStringList>("fieldNames");
    QTest::addColumn<QStringList>("log");
    // The notice that names what was asked for, after the error.
    QTest::addColumn<QString>("notice");

    QTest::newRow("module without description")
        << "Z_NOT_THERE"
        << "ZCUST"
        << "user" << QStringList()
        << QStringList{"SAP error: cannot describe function 'Z_NOT_THERE' (FU_NOT_FOUND:ID:FL "
                       "Type:E "
                       "Number:046 Z_NOT_THERE)"}
        << QString();
    // The error text is the function's own exception; the notice adds the table name in words the
    // user can act on. Only the failures that depend on what was asked for carry one here.
    QTest::newRow("unknown table") << "BBP_RFC_READ_TABLE"
                                   << "ZNONE"
                                   << "user" << QStringList()
                                   << QStringList{"SAP error calling function 'BBP_RFC_READ_TABLE' "
                                                  "(TABLE_NOT_AVAILABLE:TABLE_NOT_AVAILABLE)"}
                                   << "SAP Extraction: the table asked for is 'ZNONE'; the SAP "
                                      "system has no table of that name that the function can "
                                      "read.";
    QTest::newRow("not authorised") << "RFC_READ_TABLE"
                                    << "ZCUST"
                                    << "nosy" << QStringList()
                                    << QStringList{"SAP error calling function 'RFC_READ_TABLE' "
                                                   "(NOT_AUTHORIZED:NOT_AUTHORIZED)"}
                                    << "SAP Extraction: the user 'nosy' may not read the table "
                                       "'ZCUST'.";
    // One valid and one invalid name: the answer does not tell which is wrong, so the notice lists
    // them all.
    QTest::newRow("unknown field") << "RFC_READ_TABLE"
                                   << "ZCUST"
                                   << "user" << QStringList{"KUNNR", "NOPE"}
                                   << QStringList{"SAP error calling function 'RFC_READ_TABLE' "
                                                  "(FIELD_NOT_VALID:FIELD_NOT_VALID)"}
                                   << "SAP Extraction: the table 'ZCUST' lacks at least one of the "
                                      "fields asked for: KUNNR, NOPE.";
    QTest::newRow("no FIELDS table after the call")
        << "Z_NO_TABLES"
        << "ZCUST"
        << "user" << QStringList()
        << QStringList{"SAP error getting FIELDS table (RFC_INVALID_PARAMETER:field 'FIELDS' not "
                       "found)"}
        << QString();
    // Gives the same message as the case above, but from an earlier step: with a name to send,
    // FIELDS is already needed before the call, while without names it is first missed when the
    // result is read.
    QTest::newRow("no FIELDS table to send the names in")
        << "Z_NO_TABLES"
        << "ZCUST"
        << "user" << QStringList{"KUNNR"}
        << QStringList{"SAP error getting FIELDS table (RFC_INVALID_PARAMETER:field 'FIELDS' not "
                       "found)"}
        << QString();
    QTest::newRow("RETURN rows are logged before the error")
        << "Z_WARNS"
        << "ZCUST"
        << "user" << QStringList()
        << QStringList{"SAP error calling function 'Z_WARNS' (TABLE_WITHOUT_DATA:no data)"}
        << QString();
}

// Runs describe with one thing wrong and checks that a failure leaves nothing half done: no
// handles, no fields, a failed run and exactly the expected log.
void TestTableReading::describeFailures()
{
    QFETCH(QString, module);
    QFETCH(QString, table);
    QFETCH(QString, login);
    QFETCH(QStringList, fieldNames);
    QFETCH(QStringList, log);
    QFETCH(QString, notice);

    Session s(*system);
    s.action->abapFunction = module;
    s.action->tableName = table;
    s.action->login = login;
    // A field that must be gone afterwards, so that a failed describe cannot leave an old list
    // looking like a valid one.
    s.action->fields.append(SAPField{});
    s.fieldNames = fieldNames;
    // Requested is used for every row; with an empty name list there is simply nothing to send.
    QVERIFY(s.describe(Session::Fields::Requested).ended());

    // The total is compared first, so an extra entry of any other kind fails the test too, and not
    // only a wrong text in the entries picked out below.
    QCOMPARE(s.log().size(), log.size() + (notice.isEmpty() ? 0 : 1));
    for (qsizetype i = 0; i < log.size(); ++i)
        QCOMPARE(s.log(1).at(i), log.at(i));
    QCOMPARE(s.log(4), notice.isEmpty() ? QStringList() : QStringList{notice});
    // The notice explains the error, so it has to be the last entry in the whole log.
    if (!notice.isEmpty())
        QCOMPARE(s.log().constLast(), notice);
    QVERIFY(!s.reader().connectionHandle() && !s.reader().functionHandle());
    QCOMPARE(s.runState(), int(GlobalParameters::Failed));
    QVERIFY(s.action->errorFlag);
    QVERIFY(s.action->fields.isEmpty());
}

void TestTableReading::countRows()
{
    Session s(*system);
    // Written in lower case so that the count call, like describe, has to find ZCUST from it.
    s.action->tableName = QStringLiteral("zcust");
    QVERIFY(s.describe(Session::Fields::None).goesOn());
    // Kept to compare with after the count: the count needs a call of its own, and that must not
    // take the place of the one the record holds.
    RFC_FUNCTION_HANDLE describeCall = s.reader().functionHandle();
    QCOMPARE(s.countRows(), std::optional<qint32>(customerCount));
    QCOMPARE(s.reader().functionHandle(), describeCall); // the record is left as it was
    QVERIFY(s.entries().isEmpty());
}

void TestTableReading::countRowsFailures_data()
{
    QTest::addColumn<bool>("withCounter");
    QTest::addColumn<QString>("log");
    QTest::newRow("no EM_GET_NUMBER_OF_ENTRIES")
        << false
        << "SAP error: cannot call EM_GET_NUMBER_OF_ENTRIES (FU_NOT_FOUND:ID:FL Type:E "
           "Number:046 EM_GET_NUMBER_OF_ENTRIES)";
    QTest::newRow("the count call fails")
        << true << "SAP error calling function 'EM_GET_NUMBER_OF_ENTRIES' (RFC_TIME_OUT:slow)";
}

// A count that cannot be had is no reason to end the run: the result is empty and one error is
// logged, but the state stays Running and both handles stay open, so blocks can still be read.
void TestTableReading::countRowsFailures()
{
    QFETCH(bool, withCounter);
    QFETCH(QString, log);
    // A system per row, because the shared one has a working counter. This local name hides the
    // member of the same name.
    const TestSystem system("count", [&](sapsim::SystemWriter &w) {
        sapsim::fixture::addStandardLogon(w);
        w.addReader("BBP_RFC_READ_TABLE", 512);
        // Without the function its lookup fails; with it the lookup succeeds and the fault makes
        // the call itself fail, so the two rows reach different steps of countRows.
        if (withCounter) {
            w.addFunction("EM_GET_NUMBER_OF_ENTRIES", std::nullopt, std::nullopt);
            w.addFault("invoke", std::string("EM_GET_NUMBER_OF_ENTRIES"), 1, 1,
                       RFC_ABAP_RUNTIME_FAILURE, ABAP_RUNTIME_FAILURE, "RFC_TIME_OUT", "slow");
        }
        w.addTable("ZCUST", {{"KUNNR", 'C', 10}});
    });
    Session s(system);
    QVERIFY(s.describe(Session::Fields::None).goesOn());
    QVERIFY(!s.countRows());
    QCOMPARE(s.log().size(), 1);
    QCOMPARE(s.log(1).first(), log);
    QCOMPARE(s.runState(), int(GlobalParameters::Running));
    QVERIFY(!s.action->errorFlag);
    QVERIFY(s.reader().connectionHandle() && s.reader().functionHandle());
}

void TestTableReading::readBlockWindow_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<bool>("rowLimited");
    // Counts only when rowLimited is true: the unlimited rows pass 0 here and still expect data.
    QTest::addColumn<int>("rowsLeft");
    QTest::addColumn<int>("rowSkip");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("kunnrs");

    // Turns numbers into customer keys padded with zeros to ten digits, so 3 becomes 0000000003,
    // as the table holds them.
    auto range = [](QList<int> numbers) {
        QStringList out;
        for (int n : numbers)
            out << QStringLiteral("%1").arg(n, 10, 10, QLatin1Char('0'));
        return out;
    };
    QList<int> all;
    for (int i = 1; i <= customerCount; ++i)
        all << i;
    QTest::newRow("whole table") << "BBP_RFC_READ_TABLE" << 200000 << false << 0 << 0 << ""
                                 << range(all);
    QTest::newRow("block of 5 after 10")
        << "RFC_READ_TABLE" << 5 << false << 0 << 10 << "" << range({11, 12, 13, 14, 15});
    // The smaller of the two limits wins: a block of 200000 with 3 rows still wanted asks for 3.
    QTest::newRow("rows still wanted below the block size")
        << "ZRFC_READ_TABLE" << 200000 << true << 3 << 0 << "" << range({1, 2, 3});
    // The other way round: a block of 2 with 150 still wanted asks for 2, and after skipping 38
    // these are customers 39 and 40.
    QTest::newRow("block size below the rows still wanted")
        << "ZRFC_READ_TABLE" << 2 << true << 150 << 38 << "" << range({39, 40});
    // Skipping 40 rows leaves none of the 40 customers. An empty block is still a success that
    // goes on, not an error.
    QTest::newRow("past the end") << "RFC_READ_TABLE" << 10 << false << 0 << 40 << ""
                                  << QStringList();
    // Comparing keys as text works because they are padded: '0000000009' sorts before
    // '0000000010'. The blanks and line ends around the condition must not change its meaning.
    QTest::newRow("filter, trimmed") << "BBP_RFC_READ_TABLE" << 200000 << false << 0 << 0
                                     << "\n  LAND1 = 'DE' AND KUNNR < '0000000010' \r\n"
                                     << range({3, 6, 9});
    QTest::newRow("blank filter sends nothing")
        << "BBP_RFC_READ_TABLE" << 3 << false << 0 << 0 << " \n\t" << range({1, 2, 3});
}

void TestTableReading::readBlockWindow()
{
    QFETCH(QString, module);
    QFETCH(int, blockSize);
    QFETCH(bool, rowLimited);
    QFETCH(int, rowsLeft);
    QFETCH(int, rowSkip);
    QFETCH(QString, filter);
    QFETCH(QStringList, kunnrs);

    Session s(*system);
    s.action->abapFunction = module;
    s.action->tableName = QStringLiteral("zCust");
    s.action->filter = filter;
    // The block size and the rows still wanted are merged into one row count before the read;
    // readBlock itself takes only that count and the number of rows to skip.
    s.rowCount = blockRowCount(blockSize, rowLimited, quint32(rowsLeft));
    s.rowSkip = quint32(rowSkip);
    QVERIFY(s.describe(Session::Fields::None).goesOn());
    QVERIFY(s.readBlock().goesOn());
    QVERIFY(s.entries().isEmpty());
    // Qualified because the fetched column hides the helper function of the same name.
    QCOMPARE(saptest::kunnrs(s.reader()), kunnrs);
    QCOMPARE(s.reader().block().rows, quint32(kunnrs.size()));

    // Each block is a fresh call on the same connection.
    RFC_CONNECTION_HANDLE connection = s.reader().connectionHandle();
    // Reading again with the same rowSkip gives the same rows: readBlock does not move the window
    // on, nor add to the earlier block. Moving on is up to the caller.
    QVERIFY(s.readBlock().goesOn());
    QCOMPARE(s.reader().connectionHandle(), connection);
    QCOMPARE(saptest::kunnrs(s.reader()), kunnrs);
}

// A run that is no longer going ends the read quietly. Since a failure also gives ended, the empty
// log is what tells the two apart.
void TestTableReading::readBlockNotGoing()
{
    Session s(*system);
    QVERIFY(s.describe(Session::Fields::None).goesOn());
    s.action->stopSignal().request();
    QVERIFY(s.readBlock().ended());
    QVERIFY(s.entries().isEmpty());
    QCOMPARE(s.reader().block().rows, 0u);
    QVERIFY(s.reader().connectionHandle()); // nothing closed: close does that
    // The stop is cleared first, so that the second read can only end because of the run state.
    s.action->stopSignal().clear();
    s.params.runState = GlobalParameters::Stopped;
    QVERIFY(s.readBlock().ended());
    QVERIFY(s.entries().isEmpty());
}

void TestTableReading::readBlockFailures_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("fieldNames");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("bad filter gets the hint")
        << "BBP_RFC_READ_TABLE"
        << "ZCUST"
        << "LAND1 = " << QStringList()
        << QStringList{
               "SAP error calling function 'BBP_RFC_READ_TABLE' (SAPSQL_PARSE_ERROR:An error "
               "has occurred while parsing a dynamic entry.): Syntax error in your "
               "row-filter expression."};
    QTest::newRow("unknown field in the filter")
        << "RFC_READ_TABLE"
        << "ZCUST"
        << "NOPE = 1" << QStringList()
        << QStringList{"SAP error calling function 'RFC_READ_TABLE' (SAPSQL_PARSE_ERROR:An error "
                       "has occurred while parsing a dynamic entry.): Syntax error in your "
                       "row-filter expression."};
    QTest::newRow("line too wide") << "BBP_RFC_READ_TABLE"
                                   << "ZWIDE"
                                   << "" << QStringList()
                                   << QStringList{"SAP error calling function 'BBP_RFC_READ_TABLE' "
                                                  "(DATA_BUFFER_EXCEEDED:DATA_BUFFER_EXCEEDED)"};
    QTest::newRow("RETURN rows, then the error")
        << "Z_WARNS"
        << "ZCUST"
        << "" << QStringList()
        << QStringList{"SAP warnings: Details are (type,id,number,message):\n  E,DB,042,Lock "
                       "table overflow",
                       "SAP error calling function 'Z_WARNS' (TABLE_WITHOUT_DATA:no data)"};
    QTest::newRow("no OPTIONS table for the filter")
        << "Z_NO_TABLES"
        << "ZCUST"
        << "LAND1 = 'DE'" << QStringList()
        << QStringList{
               "SAP error getting OPTIONS table (RFC_INVALID_PARAMETER:field 'OPTIONS' not found)"};
    QTest::newRow("no FIELDS table for the names")
        << "Z_NO_TABLES"
        << "ZCUST"
        << "" << QStringList{"KUNNR"}
        << QStringList{
               "SAP error getting FIELDS table (RFC_INVALID_PARAMETER:field 'FIELDS' not found)"};
    // With neither filter nor names there is nothing to fill in beforehand, so this module gets
    // through the call and only the result table is missed. The two rows above fail on the way to
    // the call.
    QTest::newRow("no DATA table after the call")
        << "Z_NO_TABLES"
        << "ZCUST"
        << "" << QStringList()
        << QStringList{
               "SAP error getting DATA table (RFC_INVALID_PARAMETER:field 'DATA' not found)"};
}

void TestTableReading::readBlockFailures()
{
    QFETCH(QString, module);
    QFETCH(QString, table);
    QFETCH(QString, filter);
    QFETCH(QStringList, fieldNames);
    QFETCH(QStringList, log);

    Session s(*system);
    // The connection is opened directly because describe would already fail for some of these
    // modules, such as Z_WARNS and Z_NO_TABLES, and readBlock would never be reached.
    QVERIFY(s.told(s.reader().openConnection()).goesOn());
    s.action->abapFunction = module;
    s.action->tableName = table;
    s.action->filter = filter;
    s.fieldNames = fieldNames;
    QVERIFY(s.readBlock().ended());

    QCOMPARE(s.log().size(), log.size());
    for (qsizetype i = 0; i < log.size(); ++i)
        QCOMPARE(s.log(1).at(i), log.at(i));
    // Unlike a stop, a failure closes the connection at once.
    QVERIFY(!s.reader().connectionHandle() && !s.reader().functionHandle());
    QCOMPARE(s.runState(), int(GlobalParameters::Failed));
    QVERIFY(s.action->errorFlag);
}

void TestTableReading::longFilterSameRowsThroughEveryReader_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("kunnrs");
    QString filter = QStringLiteral("( NAME1 = 'Customer  with  blanks' OR ");
    QStringList expected;
    // Takes customers 2, 5, 8 and so on to 38, which makes 13 terms of 24 characters. With 38
    // characters in front and 34 behind, the filter has 384, too many for five rows of 72.
    for (int i = 2; i <= customerCount; i += 3) {
        const QString kunnr = QStringLiteral("%1").arg(i, 10, 10, QLatin1Char('0'));
        filter += QStringLiteral("KUNNR = '%1' OR\n").arg(kunnr);
        expected << kunnr;
    }
    // The last term completes the trailing OR, and the bracket closes before the AND, so losing
    // any end piece would break the expression or change what it selects.
    filter += QStringLiteral("KUNNR = 'none' ) AND LAND1 <> 'XX'");
    QVERIFY(filter.size() >= 300);
    QTest::newRow("300 characters") << filter << expected;
}

// The standard readers keep 72 characters of an OPTIONS row, ZRFC_READ_TABLE 255: cut into
// rows, a long filter means the same to all of them.
void TestTableReading::longFilterSameRowsThroughEveryReader()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, kunnrs);
    // Makes sure that the filter really is spread over several rows; in a single row the test
    // would prove nothing about the cutting.
    QVERIFY(filterOptionRows(filter).size() > 4);
    for (const QString &module :
         {QStringLiteral("RFC_READ_TABLE"), QStringLiteral("BBP_RFC_READ_TABLE"),
          QStringLiteral("ZRFC_READ_TABLE")}) {
        Session s(*system);
        s.action->abapFunction = module;
        s.action->filter = filter;
        QVERIFY(s.describe(Session::Fields::None).goesOn());
        // Puts the log into the failure message, as the loop would otherwise not show what the
        // reader objected to.
        QVERIFY2(s.readBlock().goesOn(), qPrintable(s.log().join(u'\n')));
        QCOMPARE(saptest::kunnrs(s.reader()), kunnrs);
    }
}

QTEST_GUILESS_MAIN(TestTableReading)
#include "tst_tablereading.moc"
