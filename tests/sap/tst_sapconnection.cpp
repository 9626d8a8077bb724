// Opening and closing RFC connections from the action's settings, and how SAP errors and
// warnings reach the log, against the simulated system.
#include "saptestsystem.h"

#include "plugin/seal/passwordseal.h"
#include "sap/connectionparameters.h"
#include "sap/saperror.h"
#include "sap/saprfclibrary.h"

#include <QtTest>

#include <cstring>

using namespace saptest;

// Lets the test tables carry these enum values in columns and QFETCH read them back.
Q_DECLARE_METATYPE(ErrorSource)
Q_DECLARE_METATYPE(Retry)

namespace {

// Builds an error record as the RFC library would fill it. Both texts have to be shorter than
// their fields, for nothing is cut here.
RFC_ERROR_INFO errorWith(const char16_t *key, const char16_t *message)
{
    // The zeros matter: the texts are copied without their terminator, and the zeros behind them
    // end the strings.
    RFC_ERROR_INFO error = {};
    std::copy(key, key + std::char_traits<char16_t>::length(key), error.key);
    std::copy(message, message + std::char_traits<char16_t>::length(message), error.message);
    return error;
}

// The logon rows with load balancing depend on these values: "msg.example", "DEV" and "PUBLIC"
// reach the system, another group does not.
void addMessageServer(sapsim::SystemWriter &w)
{
    w.setSystem("mshost", "msg.example").setSystem("sysid", "DEV").setSystem("group", "PUBLIC");
}

// A function module that answers with two messages. The blanks around the second text are there to
// show that they are trimmed in the log.
void addReturnRows(sapsim::SystemWriter &w)
{
    w.addReader("Z_WARNS", 512, 72, true);
    w.addMessage("Z_WARNS", "W", "ZZ", "001", "Table is buffered");
    w.addMessage("Z_WARNS", "I", "ZZ", "002", "  Read at your own risk  ");
}

} // namespace

// The tests share one simulated system, built once in initTestCase, and change only their own
// Session or action. parameterList and sapErrorText need no system, as they look at the values
// before and after a call.
class TestSapConnection : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void parameterList_data();
    void parameterList();
    void logon_data();
    void logon();
    void logonWithAPasswordThatDidNotUnseal_data();
    void logonWithAPasswordThatDidNotUnseal();
    void closeAndFail();
    void sapErrorText_data();
    void sapErrorText();
    void returnTableWarnings();

private:
    // Optional, because it is filled in initTestCase and not when the test object is created.
    std::optional<TestSystem> system;
};

void TestSapConnection::initTestCase()
{
    system.emplace("connection", customerSystem([](sapsim::SystemWriter &w) {
                       addMessageServer(w);
                       addReturnRows(w);
                   }));
}

void TestSapConnection::parameterList_data()
{
    QTest::addColumn<bool>("loadBalancing");
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<QString>("sysnr");
    QTest::addColumn<QString>("sysid");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("trace");
    QTest::addColumn<QString>("router");
    QTest::addColumn<QStringList>("sent");

    // These three follow the host in each row, whatever the other settings are. The lists are
    // compared in order, so a parameter sent in another place fails as well.
    const QStringList logon = {"user=user", "passwd=demo", "ON_CCE=2"};
    QTest::newRow("defaults, trace 0 is sent")
        << false << "127.0.0.1"
        << "50"
        << ""
        << ""
        << "800"
        << "EN" << 0 << ""
        << QStringList{"ashost=127.0.0.1"} + logon +
               QStringList{"sysnr=50", "client=800", "lang=EN", "trace=0"};
    // A trace of 1 is the one level left out of the list; 0, 2 and 3 are sent.
    QTest::newRow("trace 1 is not sent") << false << "127.0.0.1"
                                         << "50"
                                         << ""
                                         << ""
                                         << "800"
                                         << "EN" << 1 << ""
                                         << QStringList{"ashost=127.0.0.1"} + logon +
                                                QStringList{"sysnr=50", "client=800", "lang=EN"};
    // System id and group are set but not expected, since they are sent with load balancing only.
    QTest::newRow("trace 3, router trimmed")
        << false << "10.0.0.1"
        << "00"
        << "DEV"
        << "PUBLIC"
        << "100"
        << "DE" << 3 << "  /H/saprouter/S/3299/H/  "
        << QStringList{"ashost=10.0.0.1"} + logon +
               QStringList{"sysnr=00", "client=100", "lang=DE", "trace=3",
                           "SAPROUTER=/H/saprouter/S/3299/H/"};
    // The other way round, the system number 50 is dropped with load balancing. The router is
    // nothing but white space, so it is empty after trimming and left out.
    QTest::newRow("load balancing without system id and group")
        << true << "msg.example"
        << "50"
        << ""
        << ""
        << "800"
        << "EN" << 1 << " \t "
        << QStringList{"mshost=msg.example"} + logon + QStringList{"client=800", "lang=EN"};
    QTest::newRow("load balancing with system id and group")
        << true << "msg.example"
        << "50"
        << "DEV"
        << "PUBLIC"
        << "800"
        << "EN" << 2 << ""
        << QStringList{"mshost=msg.example"} + logon +
               QStringList{"sysid=DEV", "group=PUBLIC", "client=800", "lang=EN", "trace=2"};
    // Empty texts are skipped without a hole in the list, which leaves four entries. The host is
    // the exception and is sent even when empty.
    QTest::newRow("empty texts leave no gap; empty host still sent")
        << false << ""
        << ""
        << ""
        << ""
        << ""
        << "" << 1 << "" << QStringList{"ashost="} + logon;
    // A single blank is not empty, so it is sent as it is. The router is trimmed first and so
    // disappears.
    QTest::newRow("blanks are values, only the router is trimmed")
        << false << " "
        << " "
        << ""
        << ""
        << " "
        << " " << 0 << " "
        << QStringList{"ashost= "} + logon +
               QStringList{"sysnr= ", "client= ", "lang= ", "trace=0"};
    // The longest list: host, three logon entries, system id, group, client, language, trace and
    // router. The host is a variable that the test sets, which shows that variables are replaced
    // before the list is built.
    QTest::newRow("all ten") << true << "${HOST}"
                             << "50"
                             << "DEV"
                             << "PUBLIC"
                             << "800"
                             << "EN" << 0 << "r"
                             << QStringList{"mshost=msg.example"} + logon +
                                    QStringList{"sysid=DEV", "group=PUBLIC", "client=800",
                                                "lang=EN",   "trace=0",      "SAPROUTER=r"};
}

// What openConnection hands to RfcOpenConnection, name by name and in order.
void TestSapConnection::parameterList()
{
    QFETCH(bool, loadBalancing);
    QFETCH(QString, hostName);
    QFETCH(QString, sysnr);
    QFETCH(QString, sysid);
    QFETCH(QString, group);
    QFETCH(QString, client);
    QFETCH(QString, language);
    QFETCH(int, trace);
    QFETCH(QString, router);
    QFETCH(QStringList, sent);

    GlobalParameters params;
    params.setVariable(QStringLiteral("HOST"), QStringLiteral("msg.example"));
    SAPReader action(XMLNode(), &params);
    action.password = QStringLiteral("demo");
    action.loadBalancing = loadBalancing;
    action.hostName = hostName;
    action.sysnr = sysnr;
    action.sysid = sysid;
    action.group = group;
    action.client = client;
    action.language = language;
    action.trace = trace;
    action.router = router;

    // The list is built from the settings alone; no connection is opened for it.
    const ConnectionParameters parameters(action.logonSettings());
    QStringList got;
    // Only the first count() entries are valid. Names and values are read up to their terminating
    // zero, so the list has to provide one for each.
    for (unsigned i = 0; i < parameters.count(); ++i) {
        const RFC_CONNECTION_PARAMETER &entry = parameters.entries()[i];
        got << QString::fromUtf16(entry.name) + u'=' + QString::fromUtf16(entry.value);
    }
    QCOMPARE(got, sent);
    // The entries have a fixed upper limit; a new parameter may need it raised.
    QVERIFY(parameters.count() <= unsigned(ConnectionParameters::maxEntries));
}

void TestSapConnection::logon_data()
{
    QTest::addColumn<bool>("loadBalancing");
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<QString>("sysnr");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("trace");
    QTest::addColumn<QString>("router");
    QTest::addColumn<bool>("warnOnly");
    // Also decides the expected outcome: an empty text means that the logon succeeds and nothing
    // is logged.
    QTest::addColumn<QString>("error"); // empty: connected

    const QString refused =
        QStringLiteral("(RFC_LOGON_FAILURE:Name or password is incorrect (repeat logon))");
    QTest::newRow("demo logon") << false << "127.0.0.1"
                                << "50"
                                << ""
                                << "demo" << 0 << "" << false << "";
    QTest::newRow("trace 1, blank router") << false << "127.0.0.1"
                                           << "50"
                                           << ""
                                           << "demo" << 1 << "   " << false << "";
    // The system number 99 would reach no server here; that the logon succeeds shows it plays no
    // part with load balancing.
    QTest::newRow("message server and group") << true << "msg.example"
                                              << "99"
                                              << "PUBLIC"
                                              << "demo" << 0 << "" << false << "";
    // The group differs from the "PUBLIC" the system knows, so no server is found and the failure
    // is a lost partner, not a refused logon.
    QTest::newRow("wrong group reaches no server")
        << true << "msg.example"
        << "50"
        << "SPACE"
        << "demo" << 0 << "" << false
        << "SAP connection error (RFC_COMMUNICATION_FAILURE:partner 'msg.example:3350' not "
           "reached)";
    // The number 51 shows up as port 3351 in the message, which proves that it was sent.
    QTest::newRow("sysnr is sent without load balancing")
        << false << "127.0.0.1"
        << "51"
        << ""
        << "demo" << 0 << "" << false
        << "SAP connection error (RFC_COMMUNICATION_FAILURE:partner '127.0.0.1:3351' not reached)";
    QTest::newRow("wrong password")
        << false << "127.0.0.1"
        << "50"
        << ""
        << "nope" << 0 << "" << false << "SAP connection error " + refused;
    // The same failure as in the row above, logged as a warning: level 2 instead of 1, with
    // "WARNING:" in front and the run still going.
    QTest::newRow("wrong password, warning only")
        << false << "127.0.0.1"
        << "50"
        << ""
        << "nope" << 0 << "" << true << "WARNING: SAP connection error " + refused;
}

void TestSapConnection::logon()
{
    QFETCH(bool, loadBalancing);
    QFETCH(QString, hostName);
    QFETCH(QString, sysnr);
    QFETCH(QString, group);
    QFETCH(QString, password);
    QFETCH(int, trace);
    QFETCH(QString, router);
    QFETCH(bool, warnOnly);
    QFETCH(QString, error);

    Session s(*system);
    SAPReader &a = *s.action;
    a.loadBalancing = loadBalancing;
    a.hostName = hostName;
    a.sysnr = sysnr;
    // Set in each row; it counts only where load balancing is on, and there it matches the system.
    a.sysid = QStringLiteral("DEV");
    a.group = group;
    a.password = password;
    a.trace = trace;
    a.router = router;

    // A warning is what a logon that is tried again makes of the failure.
    const Result opened = s.reader().openConnection();
    // openConnection itself logs nothing: it returns the error, and the caller picks the outcome.
    // notice() gives a warning and lets the run go on, told() logs the error and fails the run.
    if (warnOnly && opened.error())
        a.notice(logonWarning(*opened.error()));
    else
        (void)s.told(opened);
    const bool failed = opened.ended();
    QCOMPARE(failed, !error.isEmpty());
    // A failed logon must leave no handle, and a successful one must leave one.
    QCOMPARE(s.reader().connectionHandle() == nullptr, failed);
    if (!failed) {
        QVERIFY(s.entries().isEmpty());
        QCOMPARE(s.runState(), int(GlobalParameters::Running));
        // The checks below are about the one line a failure logs, which does not exist here.
        return;
    }
    QCOMPARE(s.entries().size(), 1);
    QCOMPARE(s.entries().first().level, warnOnly ? 2 : 1);
    QCOMPARE(s.entries().first().text, error);
    QCOMPARE(s.runState(), int(warnOnly ? GlobalParameters::Running : GlobalParameters::Failed));
    QCOMPARE(bool(a.errorFlag), !warnOnly);
    QCOMPARE(bool(a.warningFlag), warnOnly);
}

void TestSapConnection::logonWithAPasswordThatDidNotUnseal_data()
{
    QTest::addColumn<QString>("xml");
    // Null and empty differ here: null leaves the loaded password alone, while any other text
    // replaces it.
    QTest::addColumn<QString>("typed"); // the password set since, in the panel; null: none
    QTest::addColumn<QString>("error"); // empty: connected
    const QString refused = QStringLiteral("SAP connection error (RFC_LOGON_FAILURE:Name or "
                                           "password is incorrect (repeat logon))");
    const QString hint = QStringLiteral(" The password in the graph did not unseal and was "
                                        "taken as empty: a password written in plain text needs "
                                        "ep='0'.");
    // Writes a password the way a saved graph holds it, sealed and then in Base64.
    auto sealed = [](const char *password) {
        return QStringLiteral("<SAPReader password='%1'/>")
            .arg(QString::fromLatin1(sealPassword(QString::fromLatin1(password)).toBase64()));
    };
    // Without ep='0' the text is taken for a sealed password. "demo" could pass for Base64, so it
    // is the unsealing that fails; the next row has characters that Base64 does not know. Both end
    // as an empty password and get the hint.
    QTest::newRow("plain text without ep")
        << "<SAPReader password='demo'/>" << QString() << refused + hint;
    QTest::newRow("not Base64 at all")
        << "<SAPReader password='d&amp;mo!'/>" << QString() << refused + hint;
    // The text is taken as written, so nothing failed to unseal and the refusal comes without the
    // hint. The same holds for the sealed password that is merely wrong.
    QTest::newRow("plain text with ep='0', wrong")
        << "<SAPReader ep='0' password='nope'/>" << QString() << refused;
    QTest::newRow("plain text with ep='0'")
        << "<SAPReader ep='0' password='demo'/>" << QString() << QString();
    QTest::newRow("sealed, wrong") << sealed("nope") << QString() << refused;
    QTest::newRow("sealed") << sealed("demo") << QString() << QString();
    // An absent password is empty too, but there was no text that could fail to unseal, so no
    // hint.
    QTest::newRow("no password at all") << "<SAPReader/>" << QString() << refused;
    // A password set later replaces the one from the graph, and the hint goes with it, even if the
    // new one is wrong.
    QTest::newRow("typed in since, wrong") << "<SAPReader password='demo'/>"
                                           << "nope" << refused;
    QTest::newRow("typed in since") << "<SAPReader password='demo'/>"
                                    << "demo" << QString();
}

// Loading says nothing of a password text that did not unseal; a failed logon does.
void TestSapConnection::logonWithAPasswordThatDidNotUnseal()
{
    QFETCH(QString, xml);
    QFETCH(QString, typed);
    QFETCH(QString, error);
    Session s(*system);
    // Replaces the session's action by one loaded from the row's text, so the settings the session
    // made are gone and the table has to be named again.
    s.action = std::make_unique<SAPReader>(XMLNode::parseString(xml), &s.params);
    s.action->tableName = QStringLiteral("ZCUST");
    QVERIFY(s.entries().isEmpty());
    if (!typed.isNull())
        s.action->password = typed;

    const bool failed = s.told(s.reader().openConnection()).ended();
    QCOMPARE(failed, !error.isEmpty());
    QCOMPARE(s.log(), error.isEmpty() ? QStringList() : QStringList{error});
    // Whatever the outcome, the log must not show the password, not even the text that was wrongly
    // given in plain.
    for (const QString &line : s.log())
        QVERIFY2(!line.contains(QStringLiteral("demo")), qPrintable(line));
}

void TestSapConnection::closeAndFail()
{
    Session s(*system);
    SapConnection &r = s.reader();
    r.closeConnection(); // closed already: nothing happens
    QVERIFY(!r.connectionHandle() && !r.functionHandle());

    // Opening again after a close on the same object has to work, as a reconnection depends on it.
    QVERIFY(s.told(r.openConnection()).goesOn());
    r.closeConnection();
    QVERIFY(!r.connectionHandle() && !r.functionHandle());
    QVERIFY(s.entries().isEmpty());

    // Without a function handle, failing still closes the connection and fails the run.
    QVERIFY(s.told(r.openConnection()).goesOn());
    // The format has %1 for the key and %2 for the message. failConnection closes the connection
    // and returns the error; it is told() that logs it and fails the run.
    QVERIFY(s.told(r.failConnection(errorWith(u"RFC_COMMUNICATION_FAILURE", u"connection reset"),
                                    QStringLiteral("SAP error getting DATA table (%1:%2)")))
                .ended());
    QVERIFY(!r.connectionHandle() && !r.functionHandle());
    QCOMPARE(s.log(1), QStringList{"SAP error getting DATA table (RFC_COMMUNICATION_FAILURE:"
                                   "connection reset)"});
    QCOMPARE(s.runState(), int(GlobalParameters::Failed));
    QVERIFY(s.action->errorFlag);
}

void TestSapConnection::sapErrorText_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("format");
    QTest::addColumn<ErrorSource>("source");
    QTest::addColumn<QString>("text");
    // Yes for failures that may pass by themselves, the time-out and the lost connection; the
    // other rows would fail again.
    QTest::addColumn<Retry>("retry");
    const ErrorSource call = ErrorSource::Call;
    QTest::newRow("key and message")
        << "RFC_INVALID_HANDLE"
        << "SAP error (%1:%2)" << call << "SAP error (RFC_INVALID_HANDLE:the message)" << Retry::No;
    // QString::arg replaces the lowest placeholder left. Once the function name is in, %2 and %3
    // remain, so key and message have to go to the two lowest numbers and not to a fixed %1 and
    // %2.
    QTest::newRow("caller filled %1 first")
        << "TABLE_NOT_AVAILABLE"
        << QStringLiteral("SAP error calling function '%1' (%2:%3)").arg("RFC_READ_TABLE") << call
        << "SAP error calling function 'RFC_READ_TABLE' (TABLE_NOT_AVAILABLE:the message)"
        << Retry::No;
    QTest::newRow("parse error gets the hint")
        << "SAPSQL_PARSE_ERROR"
        << "E (%1:%2)" << call
        << "E (SAPSQL_PARSE_ERROR:the message): Syntax error in your row-filter expression."
        << Retry::No;
    // The marker is found inside a longer key and in either case, while the key is logged as it
    // came.
    QTest::newRow("in lower case too")
        << "x_sapsql_parse_error"
        << "E (%1:%2)" << call
        << "E (x_sapsql_parse_error:the message): Syntax error in your row-filter expression."
        << Retry::No;
    // The same key as above, but from a logon: the source alone decides that the hint is left out.
    QTest::newRow("a logon has no row filter to blame")
        << "SAPSQL_PARSE_ERROR"
        << "SAP connection error (%1:%2)" << ErrorSource::Logon
        << "SAP connection error (SAPSQL_PARSE_ERROR:the message)" << Retry::No;
    // Key and message have to be filled in together. One after the other, the %2 inside the key
    // would be replaced too and give "E (KEY_the message:the message)".
    QTest::newRow("a placeholder in the key stays as it is")
        << "KEY_%2"
        << "E (%1:%2)" << call << "E (KEY_%2:the message)" << Retry::No;
    QTest::newRow("time-out") << "rfc_time_out"
                              << "E (%1:%2)" << call << "E (rfc_time_out:the message)"
                              << Retry::Yes;
    QTest::newRow("communication failure")
        << "RFC_COMMUNICATION_FAILURE"
        << "E (%1:%2)" << call << "E (RFC_COMMUNICATION_FAILURE:the message)" << Retry::Yes;
}

// The one reading of an error record: what is decided on it and what is logged of it.
void TestSapConnection::sapErrorText()
{
    QFETCH(QString, key);
    QFETCH(QString, format);
    QFETCH(ErrorSource, source);
    QFETCH(QString, text);
    QFETCH(Retry, retry);
    const std::u16string k = key.toStdU16String();
    const RFC_ERROR_INFO error = errorWith(k.c_str(), u"the message");

    const SapError read = sapError(error, format, source);
    QCOMPARE(read.key, key);
    QCOMPARE(read.message, QStringLiteral("the message"));
    QCOMPARE(read.text, text);
    QVERIFY(read.retry == retry);
    // The rest checks how an action logs the error, which is done for errors of calls only.
    if (source != ErrorSource::Call)
        return;
    // The one that ends the run with it logs it once, at level 1.
    RecordingMainUI log;
    MainUI::setBackend(&log);
    GlobalParameters params;
    // The action lives for this statement only, but its line stays in the log, which outlives it.
    SAPReader(XMLNode(), &params).fail(read);
    MainUI::setBackend(nullptr);
    QCOMPARE(log.entries().size(), 1);
    QCOMPARE(log.entries().first().level, 1);
    QCOMPARE(log.entries().first().text, text);
}

void TestSapConnection::returnTableWarnings()
{
    Session s(*system);
    s.action->abapFunction = QStringLiteral("Z_WARNS");
    QVERIFY(s.describe(Session::Fields::None).goesOn());
    QCOMPARE(s.entries().size(), 1);
    // These messages are logged at level 1 although the run goes on, so the level alone does not
    // tell that something failed.
    QCOMPARE(s.entries().first().level, 1);
    // One line for each message, indented by two blanks, in the order of the table. The text of
    // the second has lost the blanks it was given.
    QCOMPARE(s.entries().first().text,
             QStringLiteral("SAP warnings: Details are (type,id,number,message):"
                            "\n  W,ZZ,001,Table is buffered\n  I,ZZ,002,Read at your own risk"));
    QCOMPARE(s.runState(), int(GlobalParameters::Running));
    QVERIFY(!s.action->errorFlag);

    // A module without a RETURN table, or a function handle of none, logs nothing.
    s.clearLog();
    // The leading colons are needed: the test method has the same name and would hide the
    // function.
    QVERIFY(::returnTableWarnings(nullptr).isEmpty());
    // Closing also drops the function handle of Z_WARNS, so the next describe gets one for the new
    // module.
    s.reader().closeConnection();
    s.action->abapFunction = QStringLiteral("RFC_READ_TABLE");
    QVERIFY(s.describe(Session::Fields::None).goesOn());
    QVERIFY(::returnTableWarnings(s.reader().functionHandle()).isEmpty());
    QVERIFY(s.entries().isEmpty());
}

QTEST_GUILESS_MAIN(TestSapConnection)
#include "tst_sapconnection.moc"
