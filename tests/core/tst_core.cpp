/*
 * Tests the core helpers without a GUI: the byte format of row cells, XML reading and writing,
 * variable expansion with its warnings, and the small sort, list and Base64 routines. Most cases
 * are tables, where a _data slot fills the rows and the slot of the same name runs once for each
 * of them. Two small ActionItem subclasses stand in for real actions, one for plain calls and one
 * that expands text inside a run. The XML cases pin limits and error positions exactly, so a
 * change in the parser's counting shows up here.
 */
#include <actionitem.h>
#include <actionrunner.h>
#include <globalparameters.h>
#include <hosthelpers.h>
#include <mainui.h>
#include <onerow.h>
#include <xmlnode.h>

#include <QStringEncoder>
#include <QTest>

#include <sstream>

namespace {

// The least an ActionItem needs to be created; the type name it returns is also the element name
// that inputAndOutputRows expects from saveXML.
class NamedAction : public ActionItem
{
public:
    using ActionItem::ActionItem;
    const char *getTypeName() override { return "Named"; }
    ActionItem *createFromXML(XMLNode node, GlobalParameters *gp) override
    {
        return new NamedAction(node, gp);
    }
};

// Expands its settings when the run starts, as the reader does with its connection settings.
class ExpandingAction : public ActionItem
{
public:
    using ActionItem::ActionItem;
    QStringList settings;
    const char *getTypeName() override { return "Expanding"; }
    ActionItem *createFromXML(XMLNode node, GlobalParameters *gp) override
    {
        return new ExpandingAction(node, gp);
    }
    // The runner calls this as part of a run, so undefined names met here are warned about, unlike
    // those in a direct expandString call.
    void initRun() override
    {
        for (const QString &s : settings)
            expandString(s);
        // The producer has no rows to make and returns true at once, which lets the run end as
        // Finished.
        rowProducer = [](ActionItem *) { return true; };
    }
};

// Cuts off the length prefix. headerLength gets only a pointer, so it has to find the end of the
// prefix from the bytes themselves.
QByteArray header(const QByteArray &cell)
{
    return cell.left(OneRow::headerLength(cell.constData()));
}

} // namespace

class TestCore : public QObject
{
    Q_OBJECT
private slots:
    void cellHeader_data();
    void cellHeader();
    void cellNullAndEmpty();
    void xmlParse();
    void xmlEscapingRoundTrip();
    void xmlGarbage_data();
    void xmlGarbage();
    void xmlEncodings_data();
    void xmlEncodings();
    void xmlRefused_data();
    void xmlRefused();
    void xmlDepthAtTheLimit();
    void xmlChildrenAtTheLimit();
    void xmlNumbersAndBools_data();
    void xmlNumbersAndBools();
    void base64();
    void expandString_data();
    void expandString();
    void undefinedVariableWarning_data();
    void undefinedVariableWarning();
    void sortIsStable();
    void stringFromList();
    void inputAndOutputRows();
};

// The prefix holds h, the number of UTF-16 units plus one, in base 128 with the lowest digit
// first; the high bit marks the last byte. For 200 units h is 201 = 73 + 1 * 128, giving 0x49 and
// then 0x81.
void TestCore::cellHeader_data()
{
    QTest::addColumn<int>("units");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("0") << 0 << QByteArray("\x81");
    QTest::newRow("2") << 2 << QByteArray("\x83");
    QTest::newRow("125") << 125 << QByteArray("\xFE");
    // h is 127 here and would fit in seven bits, yet two bytes are expected: the one-byte form
    // ends at 0xFE, which is 125 units.
    QTest::newRow("126") << 126 << QByteArray("\x7F\x80");
    // The size is passed because the first byte is zero and would otherwise end the literal.
    QTest::newRow("127") << 127 << QByteArray("\x00\x81", 2);
    QTest::newRow("200") << 200 << QByteArray("\x49\x81");
    // h = 20001 = 33 + 28 * 128 + 1 * 128^2: three bytes
    QTest::newRow("20000") << 20000 << QByteArray("\x21\x1C\x81");
}

void TestCore::cellHeader()
{
    QFETCH(int, units);
    QFETCH(QByteArray, expected);
    QString value;
    for (int i = 0; i < units; ++i)
        value.append(QChar(u'a' + i % 26));
    // A default QString is null, and null has a prefix of its own, so the row with 0 units needs
    // an empty string that is not null.
    if (units == 0)
        value = QStringLiteral("");
    const QByteArray cell = OneRow::encodeCell(value);
    QCOMPARE(header(cell), expected);
    // Each unit takes two bytes and nothing follows the text, so the size is the prefix plus twice
    // the units.
    QCOMPARE(cell.size(), expected.size() + 2 * units);
    // Starts as true so that the check below passes only if decodeCell really writes the flag. The
    // flag is needed because QString compares null and empty as equal.
    bool isNull = true;
    QCOMPARE(OneRow::decodeCell(cell.constData(), &isNull), value);
    QVERIFY(!isNull);
}

// Null and empty are different cells: 0x80 is h = 0 and means null, 0x81 is h = 1 and means no
// characters. A null pointer also decodes to a null string.
void TestCore::cellNullAndEmpty()
{
    bool isNull = false;
    QVERIFY(OneRow::decodeCell("\x80", &isNull).isNull());
    QVERIFY(isNull);
    QVERIFY(OneRow::decodeCell(nullptr, &isNull).isNull());
    const QString empty = OneRow::decodeCell("\x81", &isNull);
    QVERIFY(!isNull);
    QVERIFY(!empty.isNull());
    QVERIFY(empty.isEmpty());
    // The last character lies outside the 16-bit range and takes two units, so the text has 9
    // units for 8 characters; the prefix must count units.
    const QString text = QString::fromUtf8("Zürich \xF0\x9F\x98\x80");
    QCOMPARE(OneRow::decodeCell(OneRow::encodeCell(text).constData()), text);
}

void TestCore::xmlParse()
{
    const XMLNode root = XMLNode::parseString(QStringLiteral(
        "<?xml version='1.0'?><graph><SAPReader tableName='KNA1' e='' q=\"a&apos;b\">\n"
        "\t<filter>LAND1 = 'DE' &amp; x</filter>\n"
        "\t<columns><s>KUNNR</s><s>NAME1</s><s></s></columns>\n</SAPReader></graph>"));
    QVERIFY(!root.isEmpty());
    QCOMPARE(std::wstring(root.getName()), std::wstring(L"graph"));
    const XMLNode reader = root.getChildNode(L"SAPReader");
    QCOMPARE(xmltoa(reader.getAttribute(L"tableName")), QStringLiteral("KNA1"));
    // An attribute that is present but empty does not take the default; only a missing one yields
    // a null pointer.
    QCOMPARE(xmltoa(reader.getAttribute(L"e"), QStringLiteral("default")), QString());
    QVERIFY(reader.getAttribute(L"e") != nullptr);
    QCOMPARE(reader.getAttribute(L"missing"), nullptr);
    QCOMPARE(xmltoa(reader.getAttribute(L"q")), QStringLiteral("a'b"));
    QCOMPARE(xmltoa(reader.getChildNode(L"filter").getText(0)), QStringLiteral("LAND1 = 'DE' & x"));
    // The empty third element stays in the list as an empty string, so the entries keep their
    // positions.
    QCOMPARE(fromXMLSL(reader.getChildNode(L"columns")),
             QStringList({QStringLiteral("KUNNR"), QStringLiteral("NAME1"), QString()}));
    // A child that does not exist comes back as an empty node that can still be queried, so
    // callers may chain calls without testing each step.
    QVERIFY(reader.getChildNode(L"nothing").isEmpty());
    QCOMPARE(reader.getChildNode(L"nothing").getText(0), nullptr);
    QCOMPARE(fromXMLSL(reader.getChildNode(L"nothing")), QStringList());
}

// Sends awkward characters through escaping and parsing and expects them back unchanged, in
// attributes and in list entries.
void TestCore::xmlEscapingRoundTrip()
{
    const QString nasty = QStringLiteral("a&b<c>d\"e'f\tg\nh\ri ü \u20AC");
    const std::wstring escaped = ToXMLStringTool::escape(nasty.toStdWString().c_str());
    std::wostringstream out;
    // The same escaped text goes between single and double quotes, so both kinds of quote must be
    // escaped. Tab, line feed and carriage return need it too, as an XML parser turns literal ones
    // in an attribute into spaces.
    out << L"<x a='" << escaped << L"' b=\"" << escaped << L"\"><l>";
    // The second entry looks like the closing tag of the list and would end it early if written as
    // it is.
    toXML({nasty, QStringLiteral("</l>")}, out);
    out << L"</l></x>";
    const XMLNode node = XMLNode::parseString(QString::fromStdWString(out.str()));
    QVERIFY(!node.isEmpty());
    QCOMPARE(xmltoa(node.getAttribute(L"a")), nasty);
    QCOMPARE(xmltoa(node.getAttribute(L"b")), nasty);
    QCOMPARE(fromXMLSL(node.getChildNode(L"l")), QStringList({nasty, QStringLiteral("</l>")}));
    ToXMLStringTool tool;
    // XML 1.0 has no way to write the character 0x01, so it is dropped. The result is copied into
    // a wstring before freeBuffer releases the tool's memory.
    QCOMPARE(std::wstring(tool.toXML(L"<\x01>")), std::wstring(L"&lt;&gt;"));
    tool.freeBuffer();
}

void TestCore::xmlGarbage_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("not xml") << QStringLiteral("hello");
    QTest::newRow("unclosed") << QStringLiteral("<a><b></a>");
    QTest::newRow("bad attribute") << QStringLiteral("<a x=1/>");
    QTest::newRow("trailing") << QStringLiteral("<a/><b/>");
}

// Failure shows in two ways, an empty node and a message. The wording is left open here;
// xmlRefused pins it.
void TestCore::xmlGarbage()
{
    QFETCH(QString, text);
    XMLError error;
    QVERIFY(XMLNode::parseString(text, &error).isEmpty());
    QVERIFY(!error.message.isEmpty());
}

// Without the mark the result can be appended to other UTF-16 bytes, as the lone surrogate row of
// xmlRefused_data does.
QByteArray utf16(const QString &text, QStringConverter::Encoding encoding, bool bom)
{
    QStringEncoder encoder(encoding, bom ? QStringConverter::Flag::WriteBom
                                         : QStringConverter::Flag::Default);
    return encoder.encode(text);
}

// Each opening tag is three bytes and everything is on one line, so the tag of level n ends in
// column 3 * n.
QByteArray nested(int depth)
{
    return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
}

// The declaration or a byte-order mark says how the bytes are read, not a fixed UTF-8.
void TestCore::xmlEncodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("value");
    const QString euro = QStringLiteral("L\u00e4nder \u20ac");
    const QString doc = QStringLiteral("<?xml version='1.0' encoding='UTF-16'?>\n"
                                       "<r f='L\u00e4nder \u20ac'>\u00fc</r>");
    QTest::newRow("ISO-8859-1") << QByteArray("<?xml version='1.0' encoding='ISO-8859-1'?>\n"
                                              "<r f='L\xe4nder \xa4'>\xfc</r>")
                                << QStringLiteral("L\u00e4nder \u00a4");
    // Byte 0x80 is the euro sign in windows-1252, while 0xA4 in the row above is the currency sign
    // of ISO-8859-1. The two rows therefore tell these similar encodings apart.
    QTest::newRow("windows-1252") << QByteArray("<?xml version='1.0' encoding='windows-1252'?>"
                                                "<r f='L\xe4nder \x80'>\xfc</r>")
                                  << euro;
    QTest::newRow("UTF-8, no declaration")
        << QByteArray("<r f='L\xc3\xa4nder \xe2\x82\xac'>\xc3\xbc</r>") << euro;
    QTest::newRow("UTF-8 with a byte-order mark")
        << QByteArray("\xef\xbb\xbf<r f='L\xc3\xa4nder \xe2\x82\xac'>\xc3\xbc</r>") << euro;
    QTest::newRow("UTF-16LE with a byte-order mark")
        << utf16(doc, QStringConverter::Utf16LE, true) << euro;
    QTest::newRow("UTF-16BE with a byte-order mark")
        << utf16(doc, QStringConverter::Utf16BE, true) << euro;
    // The declaration says UTF-16 but not which byte order, so the order has to be found from the
    // bytes themselves.
    QTest::newRow("UTF-16LE without one") << utf16(doc, QStringConverter::Utf16LE, false) << euro;
}

void TestCore::xmlEncodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, value);
    XMLError error;
    const XMLNode node = XMLNode::parseBytes(bytes, &error);
    QVERIFY2(!node.isEmpty(), qPrintable(error.message));
    QCOMPARE(xmltoa(node.getAttribute(L"f")), value);
    // Each row has the same element text, which checks that the encoding holds for content as well
    // as for attributes.
    QCOMPARE(xmltoa(node.getText(0)), QStringLiteral("\u00fc"));
}

// Each of these once parsed into something other than what the file says, or crashed.
void TestCore::xmlRefused_data()
{
    // Lines and columns count from 1. For bytes that cannot be decoded the column is that of the
    // first bad one; in the other rows it is just behind the tag, reference or declaration that
    // was refused.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    // The tag of level 257 fills columns 769 to 771, so the error is at 772. The row with 30000
    // levels expects the same place, so parsing has to stop at the first level too many.
    QTest::newRow("one level too deep")
        << nested(257) << QStringLiteral("elements nested more than 256 levels deep") << 1
        << 256 * 3 + 4;
    QTest::newRow("30000 levels") << nested(30000)
                                  << QStringLiteral("elements nested more than 256 levels deep")
                                  << 1 << 256 * 3 + 4;
    // A million columns once took 1.7 GB to load and run.
    const QByteArray columns = "<r><columns>" + QByteArray("<s>x</s>").repeated(1000000);
    // The two opening tags take 12 bytes and each entry 8. The error comes behind the opening tag
    // of entry 10001, at 12 + 80000 + 4 = 80016, and stays there however many entries follow.
    QTest::newRow("one column too many")
        << columns.left(12 + 10001 * 8) + "</columns></r>"
        << QStringLiteral("element 'columns' has more than 10000 child elements") << 1
        << 12 + 10000 * 8 + 4;
    QTest::newRow("a million columns")
        << columns + "</columns></r>"
        << QStringLiteral("element 'columns' has more than 10000 child elements") << 1
        << 12 + 10000 * 8 + 4;
    QTest::newRow("UTF-8 that is not") << QByteArray("<r>\n  <f>ok</f>\n  <f>x\xc3(</f></r>")
                                       << QStringLiteral("bytes that are not UTF-8") << 3 << 7;
    QTest::newRow("declared UTF-8, Latin-1 bytes")
        << QByteArray("<?xml version='1.0' encoding='UTF-8'?>\n<r f='L\xe4nder'/>")
        << QStringLiteral("bytes that are not UTF-8") << 2 << 8;
    // The two bytes are the unit 0xD800, the first half of a pair, followed by a plain letter. The
    // last piece is encoded without a mark so that none ends up in the middle of the text.
    QTest::newRow("UTF-16 with a lone surrogate")
        << utf16(QStringLiteral("<r>\nab"), QStringConverter::Utf16LE, true) +
               QByteArray("\x00\xd8", 2) +
               utf16(QStringLiteral("c</r>"), QStringConverter::Utf16LE, false)
        << QStringLiteral("bytes that are not UTF-16LE") << 2 << 3;
    QTest::newRow("UTF-16 cut inside a character")
        << utf16(QStringLiteral("<r/>\n"), QStringConverter::Utf16BE, true) + QByteArray(1, '\0')
        << QStringLiteral("bytes that are not UTF-16BE") << 2 << 1;
    QTest::newRow("encoding nobody knows")
        << QByteArray("<?xml version='1.0' encoding='X-NOWHERE'?><r/>")
        << QStringLiteral("Encoding X-NOWHERE is unsupported") << 1 << 43;
    QTest::newRow("external entity")
        << QByteArray("<!DOCTYPE r [<!ENTITY e SYSTEM 'file:///etc/hostname'>]>\n<r>&e;</r>")
        << QStringLiteral("external entity 'e' cannot be resolved") << 1 << 57;
    QTest::newRow("entity of an external DTD, in text")
        << QByteArray("<!DOCTYPE r SYSTEM 'r.dtd'>\n<r><filter>A = &e;</filter></r>")
        << QStringLiteral("entity 'e' cannot be resolved") << 2 << 19;
    QTest::newRow("entity of an external DTD, in an attribute")
        << QByteArray("<!DOCTYPE r SYSTEM 'r.dtd'>\n<r f='&e;'/>")
        << QStringLiteral("entity 'e' cannot be resolved") << 2 << 10;
    QTest::newRow("undeclared entity")
        << QByteArray("<r>\n&e;</r>") << QStringLiteral("entity 'e' cannot be resolved") << 2 << 4;
}

void TestCore::xmlRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(int, line);
    QFETCH(int, column);
    XMLError error;
    QVERIFY(XMLNode::parseBytes(bytes, &error).isEmpty());
    QCOMPARE(error.message, message);
    QCOMPARE(error.line, line);
    QCOMPARE(error.column, column);
}

// Exactly 10000 children must still load. The extra element behind the list takes the document
// itself past 10000 elements, so the limit has to count per parent.
void TestCore::xmlChildrenAtTheLimit()
{
    XMLError error;
    const XMLNode node = XMLNode::parseBytes(
        "<r><columns>" + QByteArray("<s>x</s>").repeated(10000) + "</columns><s/></r>", &error);
    QVERIFY2(!node.isEmpty(), qPrintable(error.message));
    QCOMPARE(fromXMLSL(node.getChildNode(L"columns")).size(), 10000);
}

void TestCore::xmlDepthAtTheLimit()
{
    XMLError error;
    XMLNode node = XMLNode::parseBytes(nested(256), &error);
    QVERIFY2(!node.isEmpty(), qPrintable(error.message));
    // The root is level 1 and each step down adds one; the innermost element has no child and ends
    // the loop, after 255 steps for 256 levels.
    int depth = 1;
    for (; node.nChildNode() == 1; ++depth)
        node = node.getChildNode(0);
    QCOMPARE(depth, 256);
    // A text handed over whole hits the same limit.
    QVERIFY(XMLNode::parseString(QString::fromLatin1(nested(257)), &error).isEmpty());
    QCOMPARE(error.message, QStringLiteral("elements nested more than 256 levels deep"));
}

// The test passes 7 and true as fallbacks, so 7 means the text was refused as a number. A number
// must be whole and fit an int: 12abc is not read as 12, and 99999999999 is not cut down. For the
// boolean, garbage and empty text give the fallback true.
void TestCore::xmlNumbersAndBools_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("asInt");
    QTest::addColumn<bool>("asBool");
    QTest::newRow("one") << QStringLiteral("1") << 1 << true;
    QTest::newRow("zero") << QStringLiteral("0") << 0 << false;
    QTest::newRow("negative") << QStringLiteral("-12") << -12 << true;
    QTest::newRow("true") << QStringLiteral("TRUE") << 7 << true;
    QTest::newRow("no") << QStringLiteral("no") << 7 << false;
    QTest::newRow("garbage") << QStringLiteral("12abc") << 7 << true;
    QTest::newRow("too big") << QStringLiteral("99999999999") << 7 << true;
    QTest::newRow("empty") << QString() << 7 << true;
}

void TestCore::xmlNumbersAndBools()
{
    QFETCH(QString, text);
    QFETCH(int, asInt);
    QFETCH(bool, asBool);
    const std::wstring w = text.toStdWString();
    QCOMPARE(xmltoi(w.c_str(), 7), asInt);
    QCOMPARE(xmltob(w.c_str(), true), asBool);
    QCOMPARE(xmltoi(nullptr, 7), 7);
    // A null pointer is tried with the opposite fallback, so the result must come from the
    // argument and not from a fixed value.
    QCOMPARE(xmltob(nullptr, false), false);
}

void TestCore::base64()
{
    XMLParserBase64Tool tool;
    // Starts at a value no decode can give, so the first check fails unless decode sets the count.
    int count = -1;
    unsigned char *bytes = tool.decode(L"aGVsbG8=", &count);
    QCOMPARE(count, 5);
    // The count is needed to build the array, as decoded data is plain bytes whose end nothing
    // else marks. The test does not free the pointer.
    QCOMPARE(QByteArray(reinterpret_cast<char *>(bytes), count), QByteArray("hello"));
    // A character outside the alphabet refuses the whole text: the result is null and the count
    // goes back to 0 instead of keeping the earlier 5.
    QCOMPARE(tool.decode(L"not*base64", &count), nullptr);
    QCOMPARE(count, 0);
    QCOMPARE(tool.decode(nullptr, &count), nullptr);
    QCOMPARE(std::wstring(tool.encode(reinterpret_cast<const unsigned char *>("hello"), 5)),
             std::wstring(L"aGVsbG8="));
}

// The values come from expandString: T is KNA1, N is 12, E is empty and R is itself the text ${T}.
// So a${T}b${N}c becomes a, KNA1, b, 12, c.
void TestCore::expandString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expanded");
    QTest::newRow("plain") << QStringLiteral("KNA1") << QStringLiteral("KNA1");
    QTest::newRow("known") << QStringLiteral("${T}") << QStringLiteral("KNA1");
    QTest::newRow("inside") << QStringLiteral("a${T}b${N}c") << QStringLiteral("aKNA1b12c");
    // An unknown name stays as written, whereas the defined but empty E below vanishes; the two
    // must not be mixed up.
    QTest::newRow("unknown stays") << QStringLiteral("x${NOPE}y") << QStringLiteral("x${NOPE}y");
    QTest::newRow("unterminated") << QStringLiteral("x${T") << QStringLiteral("x${T");
    QTest::newRow("empty value") << QStringLiteral("[${E}]") << QStringLiteral("[]");
    // Inserted values are not searched again, so R gives the literal ${T} and a variable that
    // refers to itself cannot loop.
    QTest::newRow("no recursion") << QStringLiteral("${R}") << QStringLiteral("${T}");
}

void TestCore::expandString()
{
    QFETCH(QString, text);
    QFETCH(QString, expanded);
    GlobalParameters gp;
    gp.setVariable(QStringLiteral("T"), QStringLiteral("KNA1"));
    gp.setVariable(QStringLiteral("N"), QStringLiteral("12"));
    gp.setVariable(QStringLiteral("E"), QString());
    gp.setVariable(QStringLiteral("R"), QStringLiteral("${T}"));
    NamedAction action(XMLNode::emptyNode(), &gp);
    QCOMPARE(action.expandString(text), expanded);
    // With no GlobalParameters there is nothing to look names up in, and each text comes back as
    // it was, even ${T}.
    NamedAction withoutHost(XMLNode::emptyNode(), nullptr);
    QCOMPARE(withoutHost.expandString(text), text);
}

void TestCore::undefinedVariableWarning_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::addColumn<QStringList>("warnings");
    // EMPTY is defined although its value is empty, so it gives no warning.
    QTest::newRow("all defined") << QStringList{"${HOST}", "x${EMPTY}y"} << QStringList{};
    QTest::newRow("one undefined") << QStringList{"${HOST}", "${SAP_PASSWORD}"}
                                   << QStringList{"variable SAP_PASSWORD is not defined"};
    // B and A are reported where they first occur and their repeats are ignored; HOST is defined,
    // which leaves C as the third.
    QTest::newRow("each name once, in order of use")
        << QStringList{"${B}", "${A}-${B}", "${A}", "${HOST}${C}"}
        << QStringList{"variable B is not defined", "variable A is not defined",
                       "variable C is not defined"};
    QTest::newRow("unterminated is no variable") << QStringList{"${HOST"} << QStringList{};
}

// Warnings belong to a run. The same settings are expanded before any run, in two runs and after
// them, and only the runs may report anything.
void TestCore::undefinedVariableWarning()
{
    QFETCH(QStringList, settings);
    QFETCH(QStringList, warnings);
    RecordingMainUI host;
    MainUI::setBackend(&host);
    GlobalParameters gp;
    gp.setVariable(QStringLiteral("HOST"), QStringLiteral("secret-host-value"));
    gp.setVariable(QStringLiteral("EMPTY"), QString());
    ExpandingAction action(XMLNode::emptyNode(), &gp);
    action.settings = settings;

    // outside a run (a panel showing a title, say) nothing is warned about
    for (const QString &s : settings)
        action.expandString(s);
    QCOMPARE(host.texts(), QStringList());

    // each run warns afresh
    for (int run = 0; run < 2; ++run) {
        // Clearing the host makes the second run stand alone: it must give the full list again, so
        // names already warned about may not carry over from the first.
        host.clear();
        ActionRunner runner(&action, nullptr);
        QCOMPARE(runner.run(), ActionRunner::Finished);
        QCOMPARE(host.texts(2), warnings);
        // The total must match as well, so the run may report nothing beyond the expected
        // warnings.
        QCOMPARE(host.texts().size(), warnings.size());
        // Variables can hold credentials, so a message may carry a name but not a value.
        for (const QString &line : host.texts())
            QVERIFY(!line.contains(QStringLiteral("secret-host-value")));
    }
    host.clear();
    for (const QString &s : settings)
        action.expandString(s);
    QCOMPARE(host.texts(), QStringList());
    // The host is a local object, so the backend has to let go of it before the function returns.
    MainUI::setBackend(nullptr);
}

// The values are the original positions, which makes the order of equal keys visible: -5 was at 1
// and 3, -3 at 0, 2 and 5, -1 at 4. The end index 6 is exclusive.
void TestCore::sortIsStable()
{
    int keys[] = {-3, -5, -3, -5, -1, -3};
    int values[] = {0, 1, 2, 3, 4, 5};
    sortIntInt(keys, values, 0, 6);
    QCOMPARE(QList<int>(keys, keys + 6), QList<int>({-5, -5, -3, -3, -3, -1}));
    QCOMPARE(QList<int>(values, values + 6), QList<int>({1, 3, 0, 2, 5, 4}));
}

void TestCore::stringFromList()
{
    QCOMPARE(stringFromStringList({}, 50), QString());
    QCOMPARE(stringFromStringList({QStringLiteral("A"), QStringLiteral("B")}, 50),
             QStringLiteral("A, B"));
    // Thirty names with separators make 30 * 5 + 29 * 2 = 208 characters. The limit of 50 includes
    // the dots, which leaves 47 for the text.
    const QString cut = stringFromStringList(QStringList(30, QStringLiteral("KUNNR")), 50);
    QCOMPARE(cut.size(), 50);
    QVERIFY(cut.endsWith(QStringLiteral("...")));
}

// Takes an action through both directions without a runner: rows are fed to an input pin and
// pulled until none is left, then an output row is filled and marked ready.
void TestCore::inputAndOutputRows()
{
    NamedAction action(XMLNode::emptyNode(), nullptr);
    action.setInputRows(0, {{QStringLiteral("KUNNR")}, {QStringLiteral("NAME1")}});
    OneRow *row = action.getNextRowFromInPin(0);
    QVERIFY(row);
    QCOMPARE(row->col(0), QStringLiteral("KUNNR"));
    QCOMPARE(action.getNextRowFromInPin(0)->col(0), QStringLiteral("NAME1"));
    // A null pointer marks the end of the input; a pin that was given no rows, as pin 1, is at its
    // end from the start.
    QCOMPARE(action.getNextRowFromInPin(0), nullptr);
    QCOMPARE(action.getNextRowFromInPin(1), nullptr);

    OneRow *out = action.getOutputRowForOutputPin(0);
    // The columns must exist before one is named. Naming only column 1 leaves column 0 with an
    // empty name.
    out->setNumberOfColumns(2);
    out->setColName(1, QStringLiteral("B"));
    QCOMPARE(out->colNames(), QStringList({QString(), QStringLiteral("B")}));
    // The row keeps a pointer to the cell rather than a copy, so the byte has to outlive it, hence
    // static. 0x80 is the null cell of cellNullAndEmpty.
    static char nullCell = char(0x80);
    out->getAllColForWrite()[0] = &nullCell;
    QVERIFY(out->isNull(0));
    action.setRowReadyForOutput(0);
    QCOMPARE(action.rowsMadeReady(), quint64(1));

    std::wostringstream saved;
    action.saveXML(saved, QString());
    QCOMPARE(QString::fromStdWString(saved.str()),
             QStringLiteral("<Named v='1' ep='0'>\n</Named>\n"));
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestCore)
#include "tst_core.moc"
