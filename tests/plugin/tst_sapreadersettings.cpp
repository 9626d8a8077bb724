// The SAP reader's settings and their XML element: defaults, what is saved under which
// condition, escaping, and the password in its sealed and plain forms.
#include "engine/engineprobe.h"
#include "engine/extractionrun.h"
#include "plugin/sapreader.h"
#include "plugin/seal/passwordseal.h"

#include <globalparameters.h>
#include <mainui.h>
#include <xmlnode.h>

#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QXmlStreamReader>

#include <memory>
#include <sstream>

namespace {

// The text is what the host passes as the action's name; left empty, no name attribute is written.
// saveXML writes wide characters, hence the wide stream.
QString saved(SAPReader &action, const QString &text = QString())
{
    std::wostringstream out;
    action.saveXML(out, text);
    return QString::fromStdWString(out.str());
}

// Text that does not parse gives a warning and an action built from the empty node. The caller's
// comparison then fails against defaults, with the reason already in the output. The action keeps
// the pointer gp, so that object must outlive the result.
std::unique_ptr<SAPReader> reloaded(const QString &xml, GlobalParameters *gp)
{
    XMLError error;
    const XMLNode node = XMLNode::parseString(xml, &error);
    if (node.isEmpty())
        qWarning("not parsed: %s in %s", qPrintable(error.message), qPrintable(xml));
    return std::make_unique<SAPReader>(node, gp);
}

// Every setting by its name, so tables can name the setting they change.
const QHash<QString, QString SAPReader::*> &textSettings()
{
    // Built on the first call and shared from then on. The values are pointers to members, so one
    // entry serves to read and to write the setting in any action.
    static const QHash<QString, QString SAPReader::*> map{
        {"tableName", &SAPReader::tableName},
        {"rowCount", &SAPReader::rowCount},
        {"rowSkips", &SAPReader::rowSkips},
        {"login", &SAPReader::login},
        {"password", &SAPReader::password},
        {"hostName", &SAPReader::hostName},
        {"router", &SAPReader::router},
        {"client", &SAPReader::client},
        {"sysid", &SAPReader::sysid},
        {"sysnr", &SAPReader::sysnr},
        {"group", &SAPReader::group},
        {"language", &SAPReader::language},
        {"abapFunction", &SAPReader::abapFunction},
        {"filter", &SAPReader::filter},
        {"maxExtractSize", &SAPReader::maxExtractSize},
        {"sleepTime2", &SAPReader::sleepTime2}};
    return map;
}

const QHash<QString, qint32 SAPReader::*> &numberSettings()
{
    // A setting belongs in exactly one of the three maps. set and get look in them in turn and
    // would use the first match.
    static const QHash<QString, qint32 SAPReader::*> map{
        {"trace", &SAPReader::trace},
        {"readModeColumns", &SAPReader::readModeColumns},
        {"outputColumnName", &SAPReader::outputColumnName},
        {"maxCharOneRow", &SAPReader::maxCharOneRow},
        {"nRetry", &SAPReader::nRetry},
        {"sleepTime", &SAPReader::sleepTime},
        {"parallelReads", &SAPReader::parallelReads},
        {"maxConnections", &SAPReader::maxConnections}};
    return map;
}

const QHash<QString, bool SAPReader::*> &boolSettings()
{
    static const QHash<QString, bool SAPReader::*> map{
        {"loadBalancing", &SAPReader::loadBalancing},
        {"emptyToNull", &SAPReader::emptyToNull},
        {"keyRanges", &SAPReader::keyRanges},
        {"typedValues", &SAPReader::typedValues},
        {"consistentRows", &SAPReader::consistentRows}};
    return map;
}

// Converts the table's QVariant to the type of the member. A name found nowhere ends the program,
// so a misspelt row cannot pass without testing anything.
void set(SAPReader &action, const QString &name, const QVariant &value)
{
    if (textSettings().contains(name))
        action.*textSettings().value(name) = value.toString();
    else if (numberSettings().contains(name))
        action.*numberSettings().value(name) = value.toInt();
    else if (boolSettings().contains(name))
        action.*boolSettings().value(name) = value.toBool();
    else if (name == u"columns")
        action.columns = value.toStringList();
    else
        qFatal("unknown setting %s", qPrintable(name));
}

// Looks the name up in the same order as set. A name found in no map gives the columns, so callers
// must use names that set accepts.
QVariant get(const SAPReader &action, const QString &name)
{
    if (textSettings().contains(name))
        return action.*textSettings().value(name);
    if (numberSettings().contains(name))
        return action.*numberSettings().value(name);
    if (boolSettings().contains(name))
        return action.*boolSettings().value(name);
    return action.columns;
}

// columns is added by hand because it is a list and fits none of the maps. Sorting gives a stable
// order, which QHash does not promise. A new setting is compared by sameSettings only after it has
// been entered in a map.
QStringList allSettingNames()
{
    QStringList names = textSettings().keys() + numberSettings().keys() + boolSettings().keys();
    names << QStringLiteral("columns");
    names.sort();
    return names;
}

// Compares every setting of two actions.
bool sameSettings(const SAPReader &a, const SAPReader &b, QString *which)
{
    // Stops at the first difference and describes it as "name: a / b". When all settings agree,
    // which stays as it was.
    for (const QString &name : allSettingNames()) {
        if (get(a, name) != get(b, name)) {
            *which = name + QStringLiteral(": ") + get(a, name).toString() + QStringLiteral(" / ") +
                     get(b, name).toString();
            return false;
        }
    }
    return true;
}

} // namespace

class TestSAPReaderSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void constructorSetsUpTheAction();
    void missingAttributesGiveDefaults_data();
    void missingAttributesGiveDefaults();
    void defaultsSaveNoSetting_data();
    void defaultsSaveNoSetting();
    void settingRoundTrip_data();
    void settingRoundTrip();
    void attributeOrder();
    void savedElementsWriteBackUnchanged_data();
    void savedElementsWriteBackUnchanged();
    void filterIsSavedTrimmed_data();
    void filterIsSavedTrimmed();
    void readsWhatIsWrittenByHand_data();
    void readsWhatIsWrittenByHand();
    void sealedPasswords();
    void passwordForms_data();
    void passwordForms();
    void passwordVariables_data();
    void passwordVariables();
    void escapingSurvivesAnIndependentParser_data();
    void escapingSurvivesAnIndependentParser();

private:
    RecordingMainUI recording;
};

void TestSAPReaderSettings::init()
{
    // Emptied before each test, and before each data row, because many tests count the recorded
    // messages or expect none.
    recording.clear();
    MainUI::setBackend(&recording);
}

void TestSAPReaderSettings::cleanup()
{
    // Detaches the recorder again, so that messages outside a test do not reach it.
    MainUI::setBackend(nullptr);
}

void TestSAPReaderSettings::constructorSetsUpTheAction()
{
    GlobalParameters gp;
    // The empty node has no attributes, so this is the usual way in these tests to get an action
    // with default settings.
    SAPReader action(XMLNode::emptyNode(), &gp);
    QCOMPARE(action.globalParams, &gp);
    QCOMPARE(action.maxInPins, 1);
    QCOMPARE(action.minInPins, 0);
    // QCOMPARE needs the same type on both sides, and the cast converts the action to the
    // ConnectionOwner base that the reader refers to.
    QCOMPARE(action.primaryReader.owner(), static_cast<ConnectionOwner *>(&action));
    QVERIFY(!action.primaryReader.connectionHandle());
    QVERIFY(action.fields.isEmpty());
    QVERIFY(!action.runProbe());
    // Free to look at: no run, and its lock not held.
    QCOMPARE(action.startedReaders(), 0);

    // A run starts with nothing of its own yet.
    ExtractionRun run(action);
    // The run refers to the action's own primary reader but has planned nothing over it yet.
    QVERIFY(EngineProbe(run).unplannedOver(action.primaryReader));
    QCOMPARE(EngineProbe(run).startedReaders(), 0);
}

void TestSAPReaderSettings::missingAttributesGiveDefaults_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("withGlobalParameters");
    // The only row without global parameters; it shows that the constructor accepts a null pointer
    // too.
    QTest::newRow("empty node") << QString() << false;
    QTest::newRow("bare element") << QStringLiteral("<SAPReader/>") << true;
    QTest::newRow("host attributes only")
        << QStringLiteral("<SAPReader v='2.09' name='x' ep='1'>\n</SAPReader>") << true;
    // Names must match exactly, including case: Login does not set login, and Filter is not the
    // filter child. The stray s element must not end up among the columns either.
    QTest::newRow("unknown attributes and children")
        << QStringLiteral("<SAPReader table='T' Login='L'><Filter>A</Filter><s>x</s></SAPReader>")
        << true;
    // Numbers and flags that are not: the default, not a crash and not 0.
    QTest::newRow("garbage numbers")
        << QStringLiteral("<SAPReader trace='x' readModeColumns='1e3' outputColumnName=''"
                          " maxCharOneRow='99999999999' nRetry='5.5' sleepTime='--1'"
                          " loadBalancing='maybe' emptyToNull='2' keyRanges='maybe'"
                          " parallelReads='four'/>")
        << true;
    // An empty columns element gives an empty list, not a list with one empty name.
    QTest::newRow("empty columns")
        << QStringLiteral("<SAPReader><columns></columns><filter/></SAPReader>") << true;
}

void TestSAPReaderSettings::missingAttributesGiveDefaults()
{
    QFETCH(QString, xml);
    QFETCH(bool, withGlobalParameters);
    GlobalParameters gp;
    const XMLNode node = xml.isEmpty() ? XMLNode::emptyNode() : XMLNode::parseString(xml);
    // XML that failed to parse would also lead to defaults, so the test first makes sure that the
    // element was really read.
    QVERIFY(xml.isEmpty() || !node.isEmpty());
    SAPReader action(node, withGlobalParameters ? &gp : nullptr);
    QCOMPARE(action.tableName, QString(""));
    QCOMPARE(action.rowCount, QString("0"));
    QCOMPARE(action.rowSkips, QString("0"));
    QCOMPARE(action.login, QString("user"));
    QCOMPARE(action.password, QString(""));
    QCOMPARE(action.hostName, QString("127.0.0.1"));
    QCOMPARE(action.router, QString(""));
    QCOMPARE(action.client, QString("800"));
    QCOMPARE(action.sysid, QString(""));
    QCOMPARE(action.sysnr, QString("50"));
    QCOMPARE(action.group, QString(""));
    QCOMPARE(action.language, QString("EN"));
    QCOMPARE(action.abapFunction, QString("BBP_RFC_READ_TABLE"));
    QCOMPARE(action.filter, QString(""));
    QCOMPARE(action.maxExtractSize, QString("200000"));
    QCOMPARE(action.sleepTime2, QString("0"));
    QCOMPARE(action.columns, QStringList());
    QCOMPARE(action.trace, 0);
    QCOMPARE(action.readModeColumns, 0);
    QCOMPARE(action.outputColumnName, 1);
    QCOMPARE(action.maxCharOneRow, 512);
    QCOMPARE(action.nRetry, 5);
    QCOMPARE(action.sleepTime, 10);
    QCOMPARE(action.loadBalancing, false);
    QCOMPARE(action.emptyToNull, false);
    QCOMPARE(action.keyRanges, false);
    QCOMPARE(action.parallelReads, 1);
    QCOMPARE(action.typedValues, false);
    QCOMPARE(action.maxConnections, 200);
    QCOMPARE(action.consistentRows, true);
    // Unusable values are replaced by their defaults without a message.
    QVERIFY(recording.entries().isEmpty());
}

void TestSAPReaderSettings::defaultsSaveNoSetting_data()
{
    QTest::addColumn<int>("globalParameters"); // 0 none, 1 sealed passwords, 2 plain passwords
    QTest::addColumn<QString>("expected");
    // ep='0' marks the password as written in plain form. It is saved when there are no global
    // parameters or when they ask for plain passwords, even if the password is empty; with sealed
    // passwords the attribute is left out.
    QTest::newRow("no global parameters")
        << 0 << QStringLiteral("<SAPReader v='2.09' ep='0'>\n</SAPReader>\n");
    QTest::newRow("sealed passwords")
        << 1 << QStringLiteral("<SAPReader v='2.09'>\n</SAPReader>\n");
    QTest::newRow("plain passwords")
        << 2 << QStringLiteral("<SAPReader v='2.09' ep='0'>\n</SAPReader>\n");
}

void TestSAPReaderSettings::defaultsSaveNoSetting()
{
    QFETCH(int, globalParameters);
    QFETCH(QString, expected);
    GlobalParameters gp;
    gp.plainPasswords = globalParameters == 2;
    // The number 0 stands for a null pointer, the other two for a real object that differs only in
    // plainPasswords.
    SAPReader action(XMLNode::emptyNode(), globalParameters ? &gp : nullptr);
    QCOMPARE(saved(action), expected);
    // A filter of blanks and an empty column list add nothing either.
    action.filter = QStringLiteral(" \t\n ");
    QCOMPARE(saved(action), expected);
}

void TestSAPReaderSettings::settingRoundTrip_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("savedAs"); // the attribute text; empty: nothing is saved
    QTest::addColumn<QVariant>("readBack");

    // Adds one row. If no value to read back is given, the QVariant is invalid and the saved value
    // itself is expected again.
    auto row = [](const char *name, const char *setting, QVariant value, const char *savedAs,
                  QVariant back = QVariant()) {
        QTest::newRow(name) << QString::fromLatin1(setting) << value << QString::fromLatin1(savedAs)
                            << (back.isValid() ? back : value);
    };
    row("tableName", "tableName", "MARA", " tableName='MARA'");
    row("router", "router", "/H/saprouter/S/3299/H/", " router='/H/saprouter/S/3299/H/'");
    row("readModeColumns 2", "readModeColumns", 2, " readModeColumns='2'");
    row("outputColumnName 0", "outputColumnName", 0, " outputColumnName='0'");
    // 0 and 1 are the values that survive. Anything else counts as the default of 1, so nothing is
    // saved and 1 comes back.
    row("outputColumnName 2 reads back 1", "outputColumnName", 2, "", 1);
    row("outputColumnName -1 reads back 1", "outputColumnName", -1, "", 1);
    row("rowSkips", "rowSkips", "100", " rowSkips='100'");
    row("rowCount", "rowCount", "25", " rowCount='25'");
    // The comparison with the default is made on the text and not on the number, so 00 is saved
    // although it equals 0 as a number.
    row("rowCount 00 differs from 0", "rowCount", "00", " rowCount='00'");
    row("rowCount empty", "rowCount", "", " rowCount=''");
    row("emptyToNull", "emptyToNull", true, " emptyToNull='1'");
    row("loadBalancing", "loadBalancing", true, " loadBalancing='1'");
    row("hostName", "hostName", "sap.example.com", " hostName='sap.example.com'");
    // The empty text differs from the default 127.0.0.1. Without the attribute, loading would
    // bring the default address back.
    row("hostName empty is kept", "hostName", "", " hostName=''");
    row("client", "client", "001", " client='001'");
    row("sysnr", "sysnr", "00", " sysnr='00'");
    row("sysid", "sysid", "PRD", " sysid='PRD'");
    row("group", "group", "PUBLIC", " group='PUBLIC'");
    row("login", "login", "USER", " login='USER'"); // comparisons are case-sensitive
    row("language", "language", "de", " language='de'");
    row("trace", "trace", 3, " trace='3'");
    row("abapFunction", "abapFunction", "ZRFC_READ_TABLE", " abapFunction='ZRFC_READ_TABLE'");
    row("maxExtractSize", "maxExtractSize", "5000", " maxExtractSize='5000'");
    row("maxExtractSize not a number", "maxExtractSize", "lots", " maxExtractSize='lots'");
    row("maxCharOneRow", "maxCharOneRow", 1024, " maxCharOneRow='1024'");
    row("maxCharOneRow negative", "maxCharOneRow", -7, " maxCharOneRow='-7'");
    row("nRetry 0", "nRetry", 0, " nRetry='0'");
    row("sleepTime", "sleepTime", 2147483647, " sleepTime='2147483647'");
    // A variable is saved as its name; expanding it here would fix today's value in the file.
    row("sleepTime2", "sleepTime2", "${THROTTLE}", " sleepTime2='${THROTTLE}'");
    row("typedValues", "typedValues", true, " typedValues='1'");
    // The columns go into a child element, so the attribute text stays empty while the list,
    // including its empty last name, must still come back.
    row("columns", "columns", QStringList{"MATNR", "MTART", ""}, "");
    row("keyRanges", "keyRanges", true, " keyRanges='1'");
    row("parallelReads", "parallelReads", 4, " parallelReads='4'");
    row("parallelReads at its top", "parallelReads", 16, " parallelReads='16'");
    // The value is brought into range before it is compared with the default: 17 becomes 16, which
    // is not the default, and gets saved.
    row("parallelReads above its top saved as the top", "parallelReads", 17, " parallelReads='16'",
        16);
    // Here the range gives 1, which is the default, so no attribute appears.
    row("parallelReads 0 is the default", "parallelReads", 0, "", 1);
    row("maxConnections", "maxConnections", 12, " maxConnections='12'");
    row("maxConnections at its floor", "maxConnections", 1, " maxConnections='1'");
    // 0 is raised to 1. As the default is 200, the 1 has to be written, unlike for parallelReads.
    row("maxConnections 0 saved as the floor", "maxConnections", 0, " maxConnections='1'", 1);
    // 500 is lowered to the top of 200, which is the default as well, so nothing is saved.
    row("maxConnections above its top is the default", "maxConnections", 500, "", 200);
    row("consistentRows off", "consistentRows", false, " consistentRows='0'");
}

void TestSAPReaderSettings::settingRoundTrip()
{
    QFETCH(QString, setting);
    QFETCH(QVariant, value);
    QFETCH(QString, savedAs);
    QFETCH(QVariant, readBack);
    GlobalParameters gp;
    SAPReader action(XMLNode::emptyNode(), &gp);
    set(action, setting, value);
    const QString xml = saved(action);
    // With sealed passwords and an empty password the element starts with neither ep nor password,
    // so whatever follows v belongs to the setting under test.
    const QString head = QStringLiteral("<SAPReader v='2.09'");
    QVERIFY2(xml.startsWith(head), qPrintable(xml));
    // Cuts out the text between the fixed head and the first closing bracket, for example "
    // trace='3'". This works because no value in the table contains such a bracket.
    const QString attributes = xml.mid(head.size(), xml.indexOf(u'>') - head.size());
    QCOMPARE(attributes, savedAs);

    const std::unique_ptr<SAPReader> back = reloaded(xml, &gp);
    QCOMPARE(get(*back, setting), readBack);
    // Nothing else moved.
    set(action, setting, readBack);
    QString which;
    QVERIFY2(sameSettings(action, *back, &which), qPrintable(which));
}

void TestSAPReaderSettings::attributeOrder()
{
    // Without global parameters the password is written in plain form. A sealed one would change
    // from save to save and could not be part of a fixed expected text.
    SAPReader action(XMLNode::emptyNode(), nullptr);
    action.password = QStringLiteral("pw");
    action.tableName = QStringLiteral("T");
    action.router = QStringLiteral("R");
    action.readModeColumns = 1;
    action.outputColumnName = 0;
    // The numbers from here on all differ, so two attributes that changed places would show. They
    // also avoid the defaults, which is why nRetry gets 6 and not 5.
    action.rowSkips = QStringLiteral("1");
    action.rowCount = QStringLiteral("2");
    action.emptyToNull = true;
    action.loadBalancing = true;
    action.hostName = QStringLiteral("h");
    action.client = QStringLiteral("c");
    action.sysnr = QStringLiteral("n");
    action.sysid = QStringLiteral("i");
    action.group = QStringLiteral("g");
    action.login = QStringLiteral("l");
    action.language = QStringLiteral("D");
    action.trace = 1;
    action.abapFunction = QStringLiteral("F");
    action.maxExtractSize = QStringLiteral("3");
    action.maxCharOneRow = 4;
    action.nRetry = 6;
    action.sleepTime = 7;
    action.sleepTime2 = QStringLiteral("8");
    action.keyRanges = true;
    action.parallelReads = 9;
    action.typedValues = true;
    action.maxConnections = 10;
    action.consistentRows = false;
    action.filter = QStringLiteral("  A = 'x'\n");
    action.columns = QStringList{QStringLiteral("A"), QStringLiteral("B")};
    // The whole text is compared, because the order of the attributes is part of the format: name
    // and ep come before the settings, and the filter child, already trimmed, comes before the
    // columns.
    QCOMPARE(saved(action, QStringLiteral("Read MARA")),
             QStringLiteral(
                 "<SAPReader v='2.09' name='Read MARA' ep='0' password='pw' tableName='T'"
                 " router='R' readModeColumns='1' outputColumnName='0' rowSkips='1' rowCount='2'"
                 " emptyToNull='1' loadBalancing='1' hostName='h' client='c' sysnr='n' sysid='i'"
                 " group='g' login='l' language='D' trace='1' abapFunction='F'"
                 " maxExtractSize='3' maxCharOneRow='4' nRetry='6' sleepTime='7'"
                 " sleepTime2='8' keyRanges='1' parallelReads='9' typedValues='1'"
                 " maxConnections='10' consistentRows='0'>\n"
                 "\t<filter>A = &apos;x&apos;</filter>\n"
                 "\t<columns><s>A</s><s>B</s></columns>\n"
                 "</SAPReader>\n"));
}

// Elements as earlier versions saved them load and save back byte for byte.
void TestSAPReaderSettings::savedElementsWriteBackUnchanged_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("name"); // the text the host passes to saveXML
    QTest::addColumn<bool>("plainPasswords");
    QTest::newRow("defaults") << QStringLiteral("<SAPReader v='2.09'>\n</SAPReader>\n") << QString()
                              << false;
    // Uses plain passwords, because a sealed one would not come out the same twice.
    QTest::newRow("every setting changed")
        << QStringLiteral(
               "<SAPReader v='2.09' name='Read MARA' ep='0' password='pw' tableName='T'"
               " router='R' readModeColumns='1' outputColumnName='0' rowSkips='1' rowCount='2'"
               " emptyToNull='1' loadBalancing='1' hostName='h' client='c' sysnr='n' sysid='i'"
               " group='g' login='l' language='D' trace='1' abapFunction='F'"
               " maxExtractSize='3' maxCharOneRow='4' nRetry='6' sleepTime='7'"
               " sleepTime2='8' keyRanges='1' parallelReads='9' typedValues='1'"
               " maxConnections='10' consistentRows='0'>\n"
               "\t<filter>A = &apos;x&apos;</filter>\n"
               "\t<columns><s>A</s><s>B</s></columns>\n"
               "</SAPReader>\n")
        << QStringLiteral("Read MARA") << true;
    // client holds the default of sysnr and sysnr that of client, while maxCharOneRow holds that
    // of nRetry. If saving compared a setting with the wrong default, the attribute would be
    // missing from the result.
    QTest::newRow("values that equal another setting's default")
        << QStringLiteral("<SAPReader v='2.09' rowSkips='' rowCount='00' hostName=''"
                          " client='50' sysnr='800' login='' language='en' trace='-1'"
                          " maxCharOneRow='5' nRetry='0' sleepTime='0' parallelReads='16'>\n"
                          "</SAPReader>\n")
        << QString() << false;
    // The filter attribute is there to show that the filter is read from the child element alone.
    // The attribute is not written back, so the test removes it from the expected text.
    QTest::newRow("escaped texts and children only")
        << QStringLiteral("<SAPReader v='2.09' name='a&amp;b' ep='0' password='p&apos;w&quot;'"
                          " tableName='&lt;T&gt;' filter='not an attribute'>\n"
                          "\t<filter>A &lt; 5&#10;OR B = &apos;&amp;&apos;</filter>\n"
                          "\t<columns><s></s><s>&lt;B&gt;</s></columns>\n"
                          "</SAPReader>\n")
        << QStringLiteral("a&b") << true;
}

void TestSAPReaderSettings::savedElementsWriteBackUnchanged()
{
    QFETCH(QString, xml);
    QFETCH(QString, name);
    QFETCH(bool, plainPasswords);
    GlobalParameters gp;
    gp.plainPasswords = plainPasswords;
    QString expected = xml;
    expected.remove(QStringLiteral(" filter='not an attribute'")); // an attribute of no setting
    // The reloaded action is a temporary that lives until the end of the statement, long enough to
    // be saved. The name is passed in again because saveXML takes it from the host.
    QCOMPARE(saved(*reloaded(xml, &gp), name), expected);
}

void TestSAPReaderSettings::filterIsSavedTrimmed_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("child"); // the saved child element, or empty
    QTest::addColumn<QString>("readBack");
    QTest::newRow("plain") << "MTART = 'FERT'"
                           << "\t<filter>MTART = &apos;FERT&apos;</filter>\n"
                           << "MTART = 'FERT'";
    QTest::newRow("blanks around") << " \t A = 1 \n"
                                   << "\t<filter>A = 1</filter>\n"
                                   << "A = 1";
    // Once trimmed nothing is left, so no filter element is written at all.
    QTest::newRow("blanks only") << " \t\n "
                                 << ""
                                 << "";
    // Only the ends are trimmed. The inner line break is written as a character reference and the
    // blanks after it are kept.
    QTest::newRow("inner line break kept") << "A = 1\n  AND B = 2"
                                           << "\t<filter>A = 1&#10;  AND B = 2</filter>\n"
                                           << "A = 1\n  AND B = 2";
    QTest::newRow("comparison signs") << "A < 5 AND B >= 'x&y'"
                                      << "\t<filter>A &lt; 5 AND B &gt;= &apos;x&amp;y&apos;"
                                         "</filter>\n"
                                      << "A < 5 AND B >= 'x&y'";
}

void TestSAPReaderSettings::filterIsSavedTrimmed()
{
    QFETCH(QString, filter);
    QFETCH(QString, child);
    QFETCH(QString, readBack);
    SAPReader action(XMLNode::emptyNode(), nullptr);
    action.filter = filter;
    const QString xml = saved(action);
    // Compares the complete element, so an unexpected attribute or a second child would be noticed
    // as well.
    QCOMPARE(xml, QStringLiteral("<SAPReader v='2.09' ep='0'>\n") + child +
                      QStringLiteral("</SAPReader>\n"));
    QCOMPARE(action.filter, filter); // saving leaves the setting alone
    QCOMPARE(reloaded(xml, nullptr)->filter, readBack);
}

void TestSAPReaderSettings::readsWhatIsWrittenByHand_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QVariant>("value");
    // An attribute that is present but empty counts as a value. If it were treated like a missing
    // one, login would become "user".
    QTest::newRow("empty attribute is not the default") << "<SAPReader login=''/>"
                                                        << "login" << QVariant(QString(""));
    // Trimming belongs to saving: a filter written by hand keeps its blanks until the action is
    // saved.
    QTest::newRow("filter not trimmed when read")
        << "<SAPReader><filter>  A = 1  </filter></SAPReader>"
        << "filter" << QVariant(QString("  A = 1  "));
    // Blanks around a number are accepted, so this gives 3 and not the default of 5.
    QTest::newRow("number with blanks") << "<SAPReader nRetry=' 3 '/>"
                                        << "nRetry" << QVariant(3);
    // 4294967296 is 2 to the power of 32. Cut down to 32 bits it would be 0; the default of 10
    // shows that it is refused instead.
    QTest::newRow("number out of range") << "<SAPReader sleepTime='4294967296'/>"
                                         << "sleepTime" << QVariant(10);
    QTest::newRow("bool as text") << "<SAPReader loadBalancing='true'/>"
                                  << "loadBalancing" << QVariant(true);
    QTest::newRow("bool zero") << "<SAPReader emptyToNull='0'/>"
                               << "emptyToNull" << QVariant(false);
    // rowCount is kept as text, so reading does not check whether it is a number.
    QTest::newRow("row count text kept") << "<SAPReader rowCount='ten'/>"
                                         << "rowCount" << QVariant(QString("ten"));
    // Out of range reads as the nearest bound.
    QTest::newRow("parallel reads below range") << "<SAPReader parallelReads='-3'/>"
                                                << "parallelReads" << QVariant(1);
    QTest::newRow("parallel reads above range") << "<SAPReader parallelReads='40'/>"
                                                << "parallelReads" << QVariant(16);
    QTest::newRow("parallel reads in range") << "<SAPReader parallelReads='7'/>"
                                             << "parallelReads" << QVariant(7);
    QTest::newRow("key ranges") << "<SAPReader keyRanges='1'/>"
                                << "keyRanges" << QVariant(true);
    // The empty element in the middle keeps its place, which leaves three names and not two.
    QTest::newRow("columns") << "<SAPReader><columns><s>A</s><s/><s>B</s></columns></SAPReader>"
                             << "columns" << QVariant(QStringList{"A", "", "B"});
}

void TestSAPReaderSettings::readsWhatIsWrittenByHand()
{
    QFETCH(QString, xml);
    QFETCH(QString, setting);
    QFETCH(QVariant, value);
    GlobalParameters gp;
    // Goes through the same maps as the other tests, and the QVariant comparison checks the type
    // along with the value.
    QCOMPARE(get(*reloaded(xml, &gp), setting), value);
}

void TestSAPReaderSettings::sealedPasswords()
{
    GlobalParameters gp;
    SAPReader action(XMLNode::emptyNode(), &gp);
    // The password mixes ASCII, a letter beyond ASCII and a character that takes two UTF-16 units,
    // so a conversion that loses any of them shows.
    action.password = QStringLiteral(u"Geheim-ß-\U0001F511");
    QString first;
    QString second;
    // Both strings start out empty and thus equal, which lets the loop begin. It repeats until the
    // clock has moved on between two saves, and gives up after 50 tries.
    for (int attempt = 0; attempt < 50 && first == second; ++attempt) {
        first = saved(action);
        QThread::msleep(2);
        second = saved(action);
    }
    QVERIFY2(first != second, "each save seals anew");
    // Matches the whole element, so it also proves that no ep attribute and no other setting was
    // written. The group takes the password in the standard Base64 alphabet with at most two
    // padding signs.
    const QRegularExpression base64(QStringLiteral("^<SAPReader v='2\\.09' password='"
                                                   "([A-Za-z0-9+/]+={0,2})'>\n</SAPReader>\n$"));
    // Both saves must open to the same password although their texts differ.
    for (const QString &xml : {first, second}) {
        const QRegularExpressionMatch match = base64.match(xml);
        QVERIFY2(match.hasMatch(), qPrintable(xml));
        QCOMPARE(match.captured(1).size() % 4, 0);
        // The first part of the password is plain ASCII and would stand in the element unchanged
        // if it had not been sealed.
        QVERIFY(!xml.contains(QStringLiteral("Geheim")));
        QCOMPARE(reloaded(xml, &gp)->password, action.password);
    }
}

void TestSAPReaderSettings::passwordForms_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<int>("globalParameters"); // 0 none, 1 sealed passwords, 2 plain passwords
    QTest::addColumn<QString>("password");
    // Sealed at run time, because the text depends on the clock. It is 28 bytes or 40 Base64
    // characters long, and that alphabet has nothing that XML would need escaped.
    const QString sealed = QString::fromLatin1(sealPassword(QStringLiteral("pw")).toBase64());
    // The first place takes the password and the second a further attribute, or nothing.
    const QString element = QStringLiteral("<SAPReader password='%1'%2/>");
    QTest::newRow("sealed") << element.arg(sealed, "") << 1 << "pw";
    QTest::newRow("sealed, ep true") << element.arg(sealed, " ep='1'") << 1 << "pw";
    // An ep that is neither true nor false counts as if it were absent, so the password is
    // unsealed.
    QTest::newRow("sealed, ep not a bool") << element.arg(sealed, " ep='?'") << 1 << "pw";
    // With ep='0' even a text that could be unsealed is taken literally, and the Base64 itself
    // becomes the password.
    QTest::newRow("ep 0 takes it as written") << element.arg(sealed, " ep='0'") << 1 << sealed;
    QTest::newRow("ep false") << element.arg("plain", " ep='false'") << 1 << "plain";
    // The setting of the host is enough on its own: without any ep attribute the text is not
    // unsealed either.
    QTest::newRow("host keeps plain passwords") << element.arg(sealed, "") << 2 << sealed;
    QTest::newRow("no global parameters") << element.arg("plain&amp;", "") << 0 << "plain&";
    // A text that cannot be unsealed gives an empty password. Falling back to the text as written
    // would send something the user never entered as the password.
    QTest::newRow("not Base64") << element.arg("pw", "") << 1 << "";
    // Twelve letters A decode to nine zero bytes. They are valid Base64, but the length at their
    // start reads as 0, so unsealing refuses them.
    QTest::newRow("Base64 of garbage") << element.arg("AAAAAAAAAAAA", "") << 1 << "";
    // Dropping 8 of the 40 characters leaves 24 bytes, while the length inside still says 28.
    QTest::newRow("cut short") << element.arg(sealed.left(sealed.size() - 8), "") << 1 << "";
    QTest::newRow("empty attribute") << element.arg("", "") << 1 << "";
    QTest::newRow("empty attribute, plain") << element.arg("", " ep='0'") << 1 << "";
    QTest::newRow("no attribute") << QStringLiteral("<SAPReader/>") << 1 << "";
}

void TestSAPReaderSettings::passwordForms()
{
    QFETCH(QString, xml);
    QFETCH(int, globalParameters);
    QFETCH(QString, password);
    GlobalParameters gp;
    gp.plainPasswords = globalParameters == 2;
    GlobalParameters *given = globalParameters ? &gp : nullptr;
    const std::unique_ptr<SAPReader> action = reloaded(xml, given);
    QCOMPARE(action->password, password);
    // A password that cannot be unsealed is dropped without a message.
    QVERIFY(recording.entries().isEmpty());
    // And what it reads it writes back readably.
    QCOMPARE(reloaded(saved(*action), given)->password, password);
}

// Variables are expanded in the password, but the names found in it may be part of it: an
// undefined one is never named.
void TestSAPReaderSettings::passwordVariables_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expanded");
    QTest::addColumn<QStringList>("warnings");
    // The fixed text names no variable, in contrast to the warning for other settings, because
    // part of a password may merely look like one.
    const QString undefined = QStringLiteral("the password names a variable that is not defined");
    QTest::newRow("undefined inside") << "user"
                                      << "Hunter${Xq7Zsecret}2"
                                      << "Hunter${Xq7Zsecret}2" << QStringList{undefined};
    // Two undefined names still give one warning, as the text is the same for both.
    QTest::newRow("two undefined, one warning")
        << "user"
        << "${Xq7Z}-${Xq7Zsecret}"
        << "${Xq7Z}-${Xq7Zsecret}" << QStringList{undefined};
    QTest::newRow("defined is expanded") << "user"
                                         << "a${PW}b"
                                         << "as3cr3tb" << QStringList{};
    // The defined variable is replaced and the undefined one stays in the text as it was typed.
    QTest::newRow("defined and undefined") << "user"
                                           << "${PW}${Xq7Z}"
                                           << "s3cr3t${Xq7Z}" << QStringList{undefined};
    // The login names its variable in the warning and the password does not. The order of the list
    // counts too: the login's warning comes first.
    QTest::newRow("other settings still name theirs")
        << "${LOGIN}"
        << "${Xq7Z}"
        << "${Xq7Z}" << QStringList{QStringLiteral("variable LOGIN is not defined"), undefined};
}

void TestSAPReaderSettings::passwordVariables()
{
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, expanded);
    QFETCH(QStringList, warnings);
    GlobalParameters gp;
    gp.setVariable(QStringLiteral("PW"), QStringLiteral("s3cr3t"));
    SAPReader action(XMLNode::emptyNode(), &gp);
    action.login = login;
    action.password = password;
    // Undefined variables are reported only while this is switched on, so without it the list of
    // messages would stay empty.
    action.setWarnUndefinedVariables(true);
    for (int logon = 0; logon < 3; ++logon) // each warning once a run, however often it logs on
        QCOMPARE(action.logonSettings().password, expanded);
    // Compared after all three calls of logonSettings, so a warning repeated at each logon would
    // make the list too long.
    QCOMPARE(recording.texts(), warnings);
    // All undefined names in the password rows begin with Xq7Z, so this one search finds any of
    // them. The second search makes sure that the value of PW does not appear in a message either.
    for (const QString &line : recording.texts()) {
        QVERIFY2(!line.contains(QStringLiteral("Xq7Z")), qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("s3cr3t")), qPrintable(line));
    }
}

void TestSAPReaderSettings::escapingSurvivesAnIndependentParser_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("apostrophes") << QStringLiteral("it's 'quoted'");
    QTest::newRow("quotes") << QStringLiteral("say \"hi\"");
    // Holds a ready-made entity, which must be escaped again to come back as the same five
    // characters, and the end mark of a CDATA section.
    QTest::newRow("markup") << QStringLiteral("<a href=\"x\">&amp;</a> & < > ]]>");
    QTest::newRow("non-ASCII") << QStringLiteral(u"Grüße € 中文 \U0001F600");
    // The variable is included to show that saving leaves it as text.
    QTest::newRow("everything") << QStringLiteral(u"'\"<>&ä\U0001F511 ${VAR}");
}

void TestSAPReaderSettings::escapingSurvivesAnIndependentParser()
{
    QFETCH(QString, value);
    GlobalParameters gp;
    // A sealed password would not appear as readable text, so it could not be compared like the
    // other attributes.
    gp.plainPasswords = true;
    SAPReader action(XMLNode::emptyNode(), &gp);
    const QStringList texts = textSettings().keys();
    // The name is appended to the common text, so a value saved under the wrong attribute is found
    // out.
    for (const QString &name : texts)
        set(action, name, value + name); // each attribute its own value
    action.columns = QStringList{value, value + QStringLiteral("2")};
    const QString xml = saved(action, value);

    // Qt's own parser shares no code with XMLNode. An error made alike in writing and reading
    // would cancel out in a round trip but shows up here.
    QXmlStreamReader reader(xml);
    QVERIFY(reader.readNextStartElement());
    QCOMPARE(reader.name(), QStringLiteral("SAPReader"));
    // A copy taken before the reader moves on to the children, because attributes() belongs to the
    // current element.
    const QXmlStreamAttributes attributes = reader.attributes();
    QCOMPARE(attributes.value(QStringLiteral("name")), value);
    for (const QString &name : texts) {
        // The filter is among the text settings but is saved as a child element, so it is checked
        // further down.
        if (name == u"filter")
            continue;
        QCOMPARE(attributes.value(name).toString(), value + name);
    }
    QString filter;
    QStringList columns;
    // readNextStartElement returns false at the end of the enclosing element. Each branch must
    // therefore consume its element completely; otherwise the next call would look inside that
    // child and this loop would end too early.
    while (reader.readNextStartElement()) {
        if (reader.name() == u"filter") {
            filter = reader.readElementText();
        } else if (reader.name() == u"columns") {
            // Reads the names in their order and stops at the end of columns, which leaves the
            // outer loop at the right place to go on.
            while (reader.readNextStartElement())
                columns << reader.readElementText();
        } else {
            reader.skipCurrentElement();
        }
    }
    // A malformed text ends the loop just like the regular end does, so the error has to be asked
    // for separately.
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    // Saving trims the filter, so the expected text is trimmed as well.
    QCOMPARE(filter, (value + QStringLiteral("filter")).trimmed());
    QCOMPARE(columns, action.columns);

    // And the host's own parser reads back the same settings.
    action.filter = action.filter.trimmed();
    QString which;
    // Compares all settings, including the numbers and flags that this test never touched, which
    // must still have their defaults.
    QVERIFY2(sameSettings(action, *reloaded(xml, &gp), &which), qPrintable(which));
}

// Settings and XML need no GUI application, so these tests also run without a display.
QTEST_GUILESS_MAIN(TestSAPReaderSettings)
#include "tst_sapreadersettings.moc"
