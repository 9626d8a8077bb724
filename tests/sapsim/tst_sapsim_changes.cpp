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

class TestSapSimChanges : public QObject
{
    Q_OBJECT

    // ZNUM as test_systems.h has it, and ZOTHER: three rows.
    static TestSystem::Build changesSystem(bool shuffled, const TestSystem::Build &more)
    {
        return [shuffled, more](SystemWriter &w) {
            addStandard(w);
            if (shuffled)
                w.setSystem("row_order", "shuffled");
            addZnum(w);
            w.addTable("ZOTHER", {{"ID", 'N', 3, 0, "Number", true}, {"NAME", 'C', 10, 0, "Name"}});
            for (int id = 1; id <= 3; ++id)
                w.addRow("ZOTHER", {id, "Other " + std::to_string(id)});
            more(w);
        };
    }

    static ReaderResult readOn(RFC_CONNECTION_HANDLE c, const std::string &function,
                               const std::string &table,
                               const std::vector<std::string> &options = {}, int skip = 0,
                               int count = 0)
    {
        ReaderCall call;
        call.function = function;
        call.table = table;
        call.fields = {"ID", "NAME"};
        call.options = options;
        call.rowSkips = skip;
        call.rowCount = count;
        return callReader(c, call);
    }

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
        rfc.RfcSetChars(row, u"TABNAME", table, unsigned(std::u16string(table).size()), &error);
        RFC_INT rows = -1;
        if (rfc.RfcInvoke(c, f, &error) == RFC_OK) {
            rfc.RfcGetTable(f, u"IT_TABLES", &tables, &error);
            rfc.RfcMoveTo(tables, 0, &error);
            rfc.RfcGetInt(rfc.RfcGetCurrentRow(tables, &error), u"TABROWS", &rows, &error);
        }
        rfc.RfcDestroyFunction(f, nullptr);
        return rows;
    }

    static QList<int> sortedIds(const ReaderResult &result)
    {
        QList<int> list = ids(result);
        std::sort(list.begin(), list.end());
        return list;
    }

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
        QTest::addColumn<int>("minimumId");    // > 0: the client's condition ID >= minimumId
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("count");
        const QString any;
        const QString bbp = QStringLiteral("BBP_RFC_READ_TABLE");
        QTest::newRow("stable, any reader") << false << any << 0 << 0 << 0;
        QTest::newRow("shuffled, any reader") << true << any << 0 << 0 << 0;
        QTest::newRow("stable, one reader") << false << bbp << 0 << 0 << 0;
        QTest::newRow("shuffled, one reader") << true << bbp << 0 << 0 << 0;
        QTest::newRow("stable, window") << false << any << 0 << 2 << 4;
        QTest::newRow("shuffled, window") << true << any << 0 << 2 << 4;
        QTest::newRow("stable, client's condition") << false << bbp << 4 << 0 << 0;
        QTest::newRow("shuffled, client's condition") << true << any << 4 << 0 << 0;
        QTest::newRow("stable, client's condition and window") << false << any << 4 << 1 << 3;
    }

    void hiddenRowsMissOnlyFromTheNamedCalls()
    {
        QFETCH(bool, shuffled);
        QFETCH(QString, function);
        QFETCH(int, minimumId);
        QFETCH(int, skip);
        QFETCH(int, count);
        const std::optional<std::string> changeFunction =
            function.isEmpty() ? std::nullopt : std::optional(function.toStdString());
        // IDs 1 (a literal with a quote), 3, 4 and 5, in the second and third call.
        const TestSystem system("changes", changesSystem(shuffled, [&](SystemWriter &w) {
                                    w.addChange(changeFunction, "ZNUM", 2, 2,
                                                "ID BETWEEN 3 AND 5 OR NAME = 'O''Brien'");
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
        reads << readOn(c, rfcRead, "ZNUM", options, skip, count);
        ReaderCall describe;
        describe.table = "ZNUM";
        describe.noData = "X";
        QCOMPARE(int(callReader(c, describe).rc), int(RFC_OK));
        ReaderCall dictionary;
        dictionary.table = "DD03L";
        dictionary.fields = {"FIELDNAME"};
        dictionary.options = {"TABNAME = 'ZNUM'"};
        const ReaderResult fields = callReader(c, dictionary);
        QCOMPARE(int(fields.rc), int(RFC_OK));
        QCOMPARE(fields.lines.size(), std::size_t(4));
        QCOMPARE(countRows(c, u"ZNUM"), 10);
        const ReaderResult otherFirst = readOn(c, bbpRead, "ZOTHER");
        reads << readOn(c, bbpRead, "ZNUM", options, skip, count);
        const ReaderResult otherSecond = readOn(c, bbpRead, "ZOTHER");
        for (int i = 0; i < 2; ++i) {
            reads << readOn(c, rfcRead, "ZNUM", options, skip, count);
            reads << readOn(c, bbpRead, "ZNUM", options, skip, count);
        }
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
            const bool hidden = hiddenIn.contains(int(i));
            QList<int> visible; // in stored order
            for (int id : kZnumOrder)
                if (id >= minimumId && !(hidden && hiddenIds.contains(id)))
                    visible << id;
            const QList<int> want = visible.mid(skip, count > 0 ? count : -1);
            const QList<int> got = ids(result);
            const QByteArray where = "read " + QByteArray::number(i + 1);
            if (!shuffled) {
                QVERIFY2(got == want, where.constData());
                continue;
            }
            QCOMPARE(got.size(), want.size());
            const QSet<int> gotSet(got.begin(), got.end());
            QCOMPARE(gotSet.size(), got.size());
            if (skip == 0 && count == 0) {
                QVERIFY2(gotSet == QSet<int>(want.begin(), want.end()), where.constData());
            } else {
                for (int id : got)
                    QVERIFY2(visible.contains(id),
                             qPrintable(where + " id " + QByteArray::number(id)));
            }
        }
    }

    // A condition that cannot be parsed fails every call it could apply to, with a text that
    // says where the fault lies; nothing of it reaches the database.
    void invalidHiddenConditionFailsClearly_data()
    {
        QTest::addColumn<QString>("hidden");
        QTest::newRow("syntax") << "ID = = 3";
        QTest::newRow("unknown field") << "NOFIELD = 1";
        QTest::newRow("SQL of its own") << "ID = 1; DROP TABLE ZNUM";
        QTest::newRow("open literal") << "NAME = 'x') OR (1 = 1";
    }

    void invalidHiddenConditionFailsClearly()
    {
        QFETCH(QString, hidden);
        const TestSystem system("changes", changesSystem(false, [&](SystemWriter &w) {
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
        rfcApi().RfcCloseConnection(c, nullptr);

        // Other tables read as before, and the file is as it was.
        c = openStandard(&error);
        QVERIFY(c);
        QCOMPARE(ids(readOn(c, "BBP_RFC_READ_TABLE", "ZOTHER")), (QList<int>{1, 2, 3}));
        rfcApi().RfcCloseConnection(c, nullptr);
        QCOMPARE(fileHash(system.path()), before);
    }
};

QTEST_APPLESS_MAIN(TestSapSimChanges)
#include "tst_sapsim_changes.moc"
