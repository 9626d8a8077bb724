// Logon checks, simulated faults and server time, and connections broken by a failed call.
#include "test_systems.h"

#include <QElapsedTimer>
#include <QFile>

#include <sqlite3.h>

using namespace testsystems;

using Params = QList<QPair<QString, QString>>;
// Lets QtTest store parameter lists in a data column. The alias is needed here, because the macro
// would take the comma inside QPair<QString, QString> as the end of its argument.
Q_DECLARE_METATYPE(Params)

class TestSapSimConnection : public QObject
{
    Q_OBJECT

    std::optional<TestSystem> system_;

    // Opens a connection with exactly the given parameters, in their order, so that a test can
    // leave one out or spell its name differently.
    static RFC_CONNECTION_HANDLE open(const Params &params, RFC_ERROR_INFO *error)
    {
        std::vector<std::u16string> texts;
        // All strings are stored before a pointer to one is taken. A growing vector moves its
        // strings, and a short string keeps its characters inside itself, so pointers taken in
        // this loop could dangle.
        for (const auto &p : params) {
            texts.push_back(p.first.toStdU16String());
            texts.push_back(p.second.toStdU16String());
        }
        std::vector<RFC_CONNECTION_PARAMETER> list;
        // Names are at even indexes, each followed by its value. The pointers stay valid until the
        // call returns, as texts is not changed again.
        for (std::size_t i = 0; i < texts.size(); i += 2)
            list.push_back({texts[i].c_str(), texts[i + 1].c_str()});
        return rfcApi().RfcOpenConnection(list.data(), unsigned(list.size()), error);
    }

    // The parameters of a logon that succeeds; the failing cases differ from them through with()
    // and without().
    static Params standard()
    {
        return {{"ashost", "127.0.0.1"}, {"sysnr", "50"},    {"client", "800"},
                {"user", "user"},        {"passwd", "demo"}, {"ON_CCE", "2"}};
    }

    // Works on its own copy, so the caller's list stays as it is. A name already there gets the
    // new value, otherwise the pair is appended. Names are compared exactly here, although the
    // logon itself takes them in any case.
    static Params with(Params params, const QString &name, const QString &value)
    {
        for (auto &p : params) {
            if (p.first == name) {
                p.second = value;
                return params;
            }
        }
        params.append({name, value});
        return params;
    }

    // Removes the parameter altogether, which is a different case from giving it an empty value.
    static Params without(Params params, const QString &name)
    {
        params.removeIf([&](const auto &p) { return p.first == name; });
        return params;
    }

    // Reads all of ZNUM through the fixture's default reader, BBP_RFC_READ_TABLE; the tests that
    // count calls per function depend on that default.
    static ReaderCall readZnum()
    {
        ReaderCall call;
        call.table = "ZNUM";
        return call;
    }

private slots:
    void initTestCase()
    {
        // Shared by the tests that build no system of their own. It is created here rather than in
        // the constructor, and the optional keeps it alive until the test object goes.
        system_.emplace("connection", [](SystemWriter &w) {
            addStandardLogon(w);
            addStandardReaders(w);
            // These three values are what the message server cases of logon_data must match.
            w.setSystem("mshost", "ms.example")
                .setSystem("sysid", "DEM")
                .setSystem("group", "PUBLIC");
            addZnum(w);
        });
    }

    void version()
    {
        // Major starts at 0, so the check below fails if the call leaves it unset.
        unsigned major = 0, minor = 1, patch = 1;
        const SAP_UC *text = rfcApi().RfcGetVersion(&major, &minor, &patch);
        QVERIFY(text && *text);
        QVERIFY(major > 0);
    }

    void logon_data()
    {
        QTest::addColumn<Params>("params");
        QTest::addColumn<int>("rc");
        // -1 leaves the group unchecked.
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("key");
        // An empty text leaves the message unchecked.
        QTest::addColumn<QString>("message");
        const QString logonFailed = "Name or password is incorrect (repeat logon)";

        QTest::newRow("standard") << standard() << 0 << 0 << ""
                                  << "";
        QTest::newRow("names in any case") << Params{{"ASHOST", "127.0.0.1"},
                                                     {"SysNr", "50"},
                                                     {"CLIENT", "800"},
                                                     {"User", "USER"},
                                                     {"PASSWD", "demo"}}
                                           << 0 << 0 << ""
                                           << "";
        QTest::newRow("no host") << without(standard(), "ashost") << int(RFC_INVALID_PARAMETER)
                                 << -1 << "RFC_INVALID_PARAMETER"
                                 << "";
        QTest::newRow("empty host") << with(standard(), "ashost", "") << int(RFC_INVALID_PARAMETER)
                                    << -1 << "RFC_INVALID_PARAMETER"
                                    << "";
        // The port in the message is 33 followed by the system number: 50 gives 3350, and 00 in
        // the next case gives 3300.
        QTest::newRow("other host")
            << with(standard(), "ashost", "10.0.0.7") << 1 << 4 << "RFC_COMMUNICATION_FAILURE"
            << "partner '10.0.0.7:3350' not reached";
        QTest::newRow("other system number")
            << with(standard(), "sysnr", "00") << 1 << 4 << "RFC_COMMUNICATION_FAILURE"
            << "partner '127.0.0.1:3300' not reached";
        // A wrong client, user or password gives the same answer, so the client cannot tell from
        // it which of them was wrong.
        QTest::newRow("wrong client")
            << with(standard(), "client", "801") << 2 << 3 << "RFC_LOGON_FAILURE" << logonFailed;
        QTest::newRow("no client")
            << without(standard(), "client") << 2 << 3 << "RFC_LOGON_FAILURE" << logonFailed;
        QTest::newRow("wrong user")
            << with(standard(), "user", "nobody") << 2 << 3 << "RFC_LOGON_FAILURE" << logonFailed;
        QTest::newRow("password is case-sensitive")
            << with(standard(), "passwd", "DEMO") << 2 << 3 << "RFC_LOGON_FAILURE" << logonFailed;
        // Logon through a message server: its host takes the place of the application host and
        // system number.
        const Params ms =
            with(without(without(standard(), "ashost"), "sysnr"), "mshost", "ms.example");
        QTest::newRow("message server")
            << with(with(ms, "sysid", "DEM"), "group", "PUBLIC") << 0 << 0 << ""
            << "";
        // The host and system ID match, so the refusal must come from the group.
        QTest::newRow("message server, other group")
            << with(with(ms, "sysid", "DEM"), "group", "SPACE") << 1 << 4
            << "RFC_COMMUNICATION_FAILURE"
            << "partner 'ms.example:3350' not reached";
        // No system number was passed, so the port in the text is that of the simulated system.
        QTest::newRow("other message server")
            << with(ms, "mshost", "elsewhere") << 1 << 4 << "RFC_COMMUNICATION_FAILURE"
            << "partner 'elsewhere:3350' not reached";
    }

    void logon()
    {
        QFETCH(Params, params);
        QFETCH(int, rc);
        QFETCH(int, group);
        QFETCH(QString, key);
        QFETCH(QString, message);
        RFC_ERROR_INFO error{};
        // A value no case expects, so that a successful logon too must write the code rather than
        // leave it alone.
        error.code = RFC_RC(99);
        RFC_CONNECTION_HANDLE c = open(params, &error);
        QCOMPARE(int(error.code), rc);
        // A handle comes back exactly when the code is 0.
        QCOMPARE(c != nullptr, rc == 0);
        QCOMPARE(q(u8(error.key)), key);
        if (group >= 0)
            QCOMPARE(int(error.group), group);
        if (!message.isEmpty())
            QCOMPARE(q(u8(error.message)), message);
        if (c)
            QCOMPARE(int(rfcApi().RfcCloseConnection(c, &error)), 0);
    }

    // Both cases must look to the client like a host that cannot be reached.
    void unreachableSystemFile_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing file") << false;
        QTest::newRow("not a database") << true;
    }

    void unreachableSystemFile()
    {
        QFETCH(bool, exists);
        const std::string path = systemFilePath("broken");
        if (exists) {
            QFile file(q(path));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Too regular to be a database: SQLite requires its own header at the start of the
            // file. The QFile closes at the end of this block, so the bytes are on disk before the
            // logon.
            file.write(QByteArray(4096, 'x'));
        }
        // Puts this path in use for this scope only; lockedByAWriter, which runs later, needs the
        // shared system in use again.
        UseSystem use(path);
        RFC_ERROR_INFO error{};
        QVERIFY(!open(standard(), &error));
        QCOMPARE(int(error.code), int(RFC_COMMUNICATION_FAILURE));
        QCOMPARE(q(u8(error.key)), QString("RFC_COMMUNICATION_FAILURE"));
    }

    // A writer holding the file beyond the busy timeout is named, wherever the call meets it.
    void lockedByAWriter_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("logon") << "logon";
        QTest::newRow("function description") << "describe";
        QTest::newRow("call") << "invoke";
    }

    void lockedByAWriter()
    {
        QFETCH(QString, step);
        RFC_ERROR_INFO error{};
        // Whatever comes before the tested step is done while the file is still free, so that the
        // tested step is the first to meet the lock.
        RFC_CONNECTION_HANDLE c = step == "logon" ? nullptr : open(standard(), &error);
        // Getting the description reads the file as well, as the describe case shows, so for a
        // call it must be done before the lock.
        RFC_FUNCTION_HANDLE f =
            step == "invoke"
                ? rfcApi().RfcCreateFunction(
                      rfcApi().RfcGetFunctionDesc(c, u"BBP_RFC_READ_TABLE", nullptr), nullptr)
                : nullptr;
        QCOMPARE(step == "invoke", f != nullptr);
        if (f)
            rfcApi().RfcSetChars(f, u"QUERY_TABLE", u"ZNUM", 4, nullptr);

        // A connection straight to the file, past the simulator, plays the other program.
        sqlite3 *writer = nullptr;
        QCOMPARE(sqlite3_open(system_->path().c_str(), &writer), SQLITE_OK);
        // Takes the lock at once, without waiting for a write, and keeps readers out as well.
        QCOMPARE(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        // Clears what the successful open left, so the checks below see only the outcome of the
        // locked step.
        error = {};
        if (step == "logon")
            QVERIFY(!open(standard(), &error));
        else if (step == "describe")
            QVERIFY(!rfcApi().RfcGetFunctionDesc(c, u"BBP_RFC_READ_TABLE", &error));
        else
            QCOMPARE(rfcApi().RfcInvoke(c, f, &error), RFC_COMMUNICATION_FAILURE);
        // Nothing was written; this just frees the file for the logon further down.
        sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(writer);

        QCOMPARE(int(error.code), int(RFC_COMMUNICATION_FAILURE));
        QCOMPARE(int(error.group), int(COMMUNICATION_FAILURE));
        QCOMPARE(q(u8(error.key)), QString("RFC_COMMUNICATION_FAILURE"));
        // The same text for all three steps, so the user learns the cause wherever it strikes.
        QCOMPARE(q(u8(error.message)),
                 "system file '" + q(system_->path()) + "' is locked by a writer");
        if (f)
            rfcApi().RfcDestroyFunction(f, nullptr);
        // Unlocked, the system answers again (a failed call has closed its connection).
        if (step != "invoke" && c)
            rfcApi().RfcCloseConnection(c, nullptr);
        c = open(standard(), &error);
        QVERIFY(c);
        QCOMPARE(callReader(c, readZnum()).lines.size(), std::size_t(10));
        rfcApi().RfcCloseConnection(c, nullptr);
    }

    void unknownFunction()
    {
        RFC_ERROR_INFO error{};
        RFC_CONNECTION_HANDLE c = open(standard(), &error);
        QVERIFY(c);
        QVERIFY(!rfcApi().RfcGetFunctionDesc(c, u"Z_NOT_THERE", &error));
        // Code 5 is an ABAP exception and group 1 an application failure: the system answered, and
        // the connection is not at fault.
        QCOMPARE(int(error.code), 5);
        QCOMPARE(int(error.group), 1);
        QCOMPARE(q(u8(error.key)), QString("FU_NOT_FOUND"));
        // The connection stays usable.
        QVERIFY(rfcApi().RfcGetFunctionDesc(c, u"RFC_READ_TABLE", &error));
        rfcApi().RfcCloseConnection(c, nullptr);
    }

    void missingSimTablesMeanNoRows()
    {
        const TestSystem system("minimal", [&](SystemWriter &w) {
            w.addUser("800", "user", "demo");
            // Leaves the users but drops settings, functions, faults, latency and messages. The
            // logon must then work with built-in defaults, and a missing table must read as an
            // empty one.
            w.exec("DROP TABLE sim_system; DROP TABLE sim_functions; DROP TABLE sim_faults;"
                   "DROP TABLE sim_latency; DROP TABLE sim_messages;");
        });
        RFC_ERROR_INFO error{};
        RFC_CONNECTION_HANDLE c = open(standard(), &error); // the default host and number
        QVERIFY(c);
        // Not even the standard reader is built in: without sim_functions it is unknown.
        QVERIFY(!rfcApi().RfcGetFunctionDesc(c, u"RFC_READ_TABLE", &error));
        QCOMPARE(q(u8(error.key)), QString("FU_NOT_FOUND"));
        QCOMPARE(int(rfcApi().RfcCloseConnection(c, &error)), 0);
    }

    void faultsOnTheNthInvoke()
    {
        const TestSystem system("faults", [&](SystemWriter &w) {
            addStandardLogon(w);
            addStandardReaders(w);
            addZnum(w);
            // From the second call on, two calls: the second and third through this function fail
            // with code 5, group 1 and the given key.
            w.addFault("invoke", "BBP_RFC_READ_TABLE", 2, 2, 5, 1, "SIM_EXCEPTION", "planned");
            // Counts the calls of all functions together, those that failed included, and strikes
            // once, at the sixth.
            w.addFault("invoke", std::nullopt, 6, 1, 5, 1, "ANY_FUNCTION");
        });
        RFC_ERROR_INFO error{};
        RFC_CONNECTION_HANDLE c = open(standard(), &error);
        QVERIFY(c);
        QStringList keys;
        // The first five calls go through the BBP reader: one succeeds, two fail, two succeed
        // again. A success adds an empty key.
        for (int i = 0; i < 5; ++i)
            keys << q(callReader(c, readZnum()).key);
        ReaderCall other = readZnum();
        other.function = "RFC_READ_TABLE"; // the sixth invoke of any function
        // Calls six and seven overall, but the first two of RFC_READ_TABLE. The sixth fails
        // although the function has not been called before.
        keys << q(callReader(c, other).key) << q(callReader(c, other).key);
        QCOMPARE(keys,
                 QStringList({"", "SIM_EXCEPTION", "SIM_EXCEPTION", "", "", "ANY_FUNCTION", ""}));
        // An exception leaves the connection standing.
        QCOMPARE(int(rfcApi().RfcCloseConnection(c, &error)), 0);
    }

    void faultsAreCountedPerProcess()
    {
        const TestSystem system("processfaults", [&](SystemWriter &w) {
            addStandardLogon(w);
            addStandardReaders(w);
            addZnum(w);
            // The second call only. It is made on another connection than the first, so a count
            // kept per connection would never reach it in time.
            w.addFault("invoke", "RFC_READ_TABLE", 2, 1, 5, 1, "SECOND_CALL");
        });
        RFC_CONNECTION_HANDLE first = open(standard(), nullptr);
        RFC_CONNECTION_HANDLE second = open(standard(), nullptr);
        QVERIFY(first && second);
        ReaderCall call = readZnum();
        call.function = "RFC_READ_TABLE";
        QCOMPARE(q(callReader(first, call).key), QString());
        QCOMPARE(q(callReader(second, call).key), QString("SECOND_CALL"));
        // The third call in the process passes, although it is the second on this connection.
        QCOMPARE(q(callReader(first, call).key), QString());
        rfcApi().RfcCloseConnection(first, nullptr);
        rfcApi().RfcCloseConnection(second, nullptr);
    }

    void faultsOnOpen()
    {
        const TestSystem system("openfaults", [&](SystemWriter &w) {
            addStandardLogon(w);
            // The first two logons fail, whatever their parameters; the third must succeed without
            // any change to the system.
            w.addFault("open", std::nullopt, 1, 2, 1, 4, "RFC_COMMUNICATION_FAILURE",
                       "partner down");
        });
        RFC_ERROR_INFO error{};
        for (int i = 0; i < 2; ++i) {
            QVERIFY(!open(standard(), &error));
            QCOMPARE(int(error.code), 1);
            QCOMPARE(int(error.group), 4);
            QCOMPARE(q(u8(error.message)), QString("partner down"));
        }
        RFC_CONNECTION_HANDLE c = open(standard(), &error);
        QVERIFY(c);
        rfcApi().RfcCloseConnection(c, nullptr);
    }

    // A failure of the communication or of the runtime ends the connection, while an ABAP
    // exception does not.
    void brokenConnection_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("breaks");
        QTest::newRow("communication failure") << 1 << true;
        QTest::newRow("runtime failure") << 3 << true;
        QTest::newRow("time-out exception") << 5 << false;
    }

    void brokenConnection()
    {
        QFETCH(int, code);
        QFETCH(bool, breaks);
        const TestSystem system("broken", [&](SystemWriter &w) {
            addStandardLogon(w);
            addStandardReaders(w);
            addZnum(w);
            // The key is TIME_OUT in each case, so that whether the connection breaks can depend
            // on the code alone.
            w.addFault("invoke", std::nullopt, 1, 1, code, code == 5 ? 1 : 4, "TIME_OUT",
                       "simulated");
        });
        const RfcApi &rfc = rfcApi();
        RFC_ERROR_INFO error{};
        RFC_CONNECTION_HANDLE c = open(standard(), &error);
        QVERIFY(c);
        RFC_FUNCTION_HANDLE f =
            rfc.RfcCreateFunction(rfc.RfcGetFunctionDesc(c, u"RFC_READ_TABLE", &error), &error);
        rfc.RfcSetChars(f, u"QUERY_TABLE", u"ZNUM", 4, &error);
        QCOMPARE(int(rfc.RfcInvoke(c, f, &error)), code);
        QCOMPARE(q(u8(error.key)), QString("TIME_OUT"));
        // The fault covers one call. A second one therefore succeeds on a connection that still
        // stands, and meets an invalid handle on one that broke.
        const int later = breaks ? int(RFC_INVALID_HANDLE) : 0;
        QCOMPARE(int(rfc.RfcInvoke(c, f, &error)), later);
        QCOMPARE(rfc.RfcGetFunctionDesc(c, u"RFC_READ_TABLE", &error) == nullptr, breaks);
        if (breaks)
            QCOMPARE(q(u8(error.key)), QString("RFC_INVALID_HANDLE"));
        // The function outlives the connection and is released normally.
        QCOMPARE(int(rfc.RfcDestroyFunction(f, &error)), 0);
        // The failed call has already closed a broken connection, so closing it again is refused
        // like any other use of the handle.
        QCOMPARE(int(rfc.RfcCloseConnection(c, &error)), later);
        // After an explicit close the handle is invalid in each case.
        QCOMPARE(int(rfc.RfcCloseConnection(c, &error)), int(RFC_INVALID_HANDLE));
    }

    void latency()
    {
        const TestSystem system("latency", [&](SystemWriter &w) {
            addStandardLogon(w);
            addStandardReaders(w);
            addZnum(w);
            // The first number is a fixed time in milliseconds, the second a time per scanned row
            // in microseconds. This row serves functions that have none of their own.
            w.addLatency("invoke", std::nullopt, 5, 0);
            w.addLatency("invoke", "RFC_READ_TABLE", 20, 10000); // 10 rows: 100 ms more
            w.addLatency("open", std::nullopt, 15, 0);
        });
        RFC_ERROR_INFO error{};
        QElapsedTimer timer;
        timer.start();
        RFC_CONNECTION_HANDLE c = open(standard(), &error);
        QVERIFY(c);
        // Only lower limits are checked where possible, since a busy machine may add any amount of
        // time.
        QVERIFY(timer.elapsed() >= 15);
        ReaderCall call = readZnum();
        call.function = "RFC_READ_TABLE";
        timer.restart();
        QCOMPARE(callReader(c, call).lines.size(), size_t(10));
        // 20 ms for the call and 10 rows of 10 ms each.
        QVERIFY2(timer.elapsed() >= 120, qPrintable(QString::number(timer.elapsed())));
        // Skipping 8 and returning 1 scans 9 rows: 20 + 90 = 110 ms, although a single line comes
        // back.
        call.rowSkips = 8; // skipped rows are scanned too
        call.rowCount = 1;
        timer.restart();
        QCOMPARE(callReader(c, call).lines.size(), size_t(1));
        QVERIFY(timer.elapsed() >= 110);
        call.function = "BBP_RFC_READ_TABLE"; // the row for any function
        timer.restart();
        callReader(c, call);
        const qint64 any = timer.elapsed();
        // The upper limit tells the two rows apart: the same window at RFC_READ_TABLE's rate would
        // take at least 110 ms.
        QVERIFY(any >= 5 && any < 100);
        rfcApi().RfcCloseConnection(c, nullptr);
    }
};

QTEST_APPLESS_MAIN(TestSapSimConnection)
#include "tst_sapsim_connection.moc"
