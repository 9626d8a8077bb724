/*
 * Wraps a parsed element tree in cheap handles and converts its wide texts to and from Qt types,
 * lists, Base64 and escaped XML. Strings, bytes and files all end in XmlTreeReader, whose root
 * becomes the data a node shares; a failed parse gives a null pointer and so an empty node.
 * Lookups on an empty node return null, 0 or another empty node, so calls can be chained without a
 * check at each step.
 */
#include "xmlnode.h"

#include "xmltreereader.h"

#include <QFile>
#include <QXmlStreamReader>

#include <utility>

XMLNode::XMLNode() = default;

XMLNode::XMLNode(std::shared_ptr<const Data> data) : d(std::move(data)) {}

XMLNode XMLNode::emptyNode()
{
    return XMLNode();
}

XMLNode XMLNode::parseString(const QString &xml, XMLError *error)
{
    QXmlStreamReader reader(xml);
    // No bytes go along: the text is already decoded, so the reader skips its check of the
    // encoding.
    return XMLNode(XmlTreeReader().read(reader, nullptr, error));
}

XMLNode XMLNode::parseBytes(const QByteArray &bytes, XMLError *error)
{
    // The reader takes the encoding from a byte-order mark or the declaration itself.
    QXmlStreamReader reader(bytes);
    return XMLNode(XmlTreeReader().read(reader, &bytes, error));
}

XMLNode XMLNode::parseFile(const QString &path, XMLError *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) {
            error->message = file.errorString();
            error->line = 0;
            error->column = 0;
        }
        return XMLNode();
    }
    // The raw bytes are passed on undecoded, so that the encoding is found from the document
    // itself.
    return parseBytes(file.readAll(), error);
}

bool XMLNode::isEmpty() const
{
    return !d;
}

XMLCSTR XMLNode::getName() const
{
    return d ? d->name.c_str() : nullptr;
}

XMLCSTR XMLNode::getAttribute(XMLCSTR name) const
{
    if (!d || !name)
        return nullptr;
    // Attribute names are stored with their prefix and compared exactly: `x:id` is not found as
    // `id`.
    for (const auto &a : d->attributes)
        if (a.first == name)
            return a.second.c_str();
    return nullptr;
}

int XMLNode::nAttribute() const
{
    return d ? int(d->attributes.size()) : 0;
}

XMLCSTR XMLNode::getAttributeName(int i) const
{
    return (d && i >= 0 && i < nAttribute()) ? d->attributes[size_t(i)].first.c_str() : nullptr;
}

XMLCSTR XMLNode::getAttributeValue(int i) const
{
    return (d && i >= 0 && i < nAttribute()) ? d->attributes[size_t(i)].second.c_str() : nullptr;
}

XMLNode XMLNode::getChildNode(XMLCSTR name) const
{
    if (!d || !name)
        return XMLNode();
    // Element names are stored without their prefix, so `x:item` is found as `item`.
    for (const auto &c : d->children)
        if (c->name == name)
            return XMLNode(c);
    return XMLNode();
}

XMLNode XMLNode::getChildNode(int i) const
{
    // The range is checked before the cast, which would turn a negative index into a huge one.
    return (d && i >= 0 && i < nChildNode()) ? XMLNode(d->children[size_t(i)]) : XMLNode();
}

int XMLNode::nChildNode() const
{
    return d ? int(d->children.size()) : 0;
}

int XMLNode::nChildNode(XMLCSTR name) const
{
    int n = 0;
    if (d && name)
        for (const auto &c : d->children)
            n += c->name == name ? 1 : 0;
    return n;
}

XMLCSTR XMLNode::getText(int i) const
{
    // Child elements split the text into runs: `a<b/>c` has run 0 `a` and run 1 `c`.
    return (d && i >= 0 && i < nText()) ? d->texts[size_t(i)].c_str() : nullptr;
}

int XMLNode::nText() const
{
    return d ? int(d->texts.size()) : 0;
}

QString xmltoa(XMLCSTR text, const QString &defaultValue)
{
    // Only null gives the default; an empty text stays empty.
    return text ? QString::fromWCharArray(text) : defaultValue;
}

int xmltoi(XMLCSTR text, int defaultValue)
{
    if (!text)
        return defaultValue;
    // Blanks around the number are allowed: ` 12 ` gives 12, while `12a`, an empty text and
    // 3000000000 give the default.
    bool ok = false;
    const int value = QString::fromWCharArray(text).trimmed().toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool xmltob(XMLCSTR text, bool defaultValue)
{
    if (!text)
        return defaultValue;
    const QString t = QString::fromWCharArray(text).trimmed().toLower();
    if (t == u"1" || t == u"true" || t == u"yes" || t == u"y")
        return true;
    if (t == u"0" || t == u"false" || t == u"no" || t == u"n")
        return false;
    return defaultValue;
}

QStringList fromXMLSL(const XMLNode &node)
{
    QStringList list;
    for (int i = 0; i < node.nChildNode(); ++i) {
        const XMLNode child = node.getChildNode(i);
        // The index is in range, so the name is not null and can build a wstring. Children of
        // another name are skipped; an `<s>` without text still adds an empty entry, which keeps
        // the later ones in position.
        if (std::wstring(child.getName()) == L"s")
            list.append(xmltoa(child.getText(0), QString()));
    }
    return list;
}

void toXML(const QStringList &list, std::wostream &out)
{
    for (const QString &s : list) {
        const std::wstring w = s.toStdWString();
        out << L"<s>" << ToXMLStringTool::escape(w.c_str()) << L"</s>";
    }
}

std::wstring toWide(const QString &text)
{
    return text.toStdWString();
}

QString fromWide(XMLCSTR text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

XMLParserBase64Tool::XMLParserBase64Tool() = default;
XMLParserBase64Tool::~XMLParserBase64Tool() = default;

unsigned char *XMLParserBase64Tool::decode(XMLCSTR text, int *outCount, XMLError *error)
{
    // The last result goes first, so a failed call leaves nothing of it behind, and its pointer
    // must no longer be used.
    bytes.clear();
    if (outCount)
        *outCount = 0;
    if (!text)
        return nullptr;
    QByteArray ascii = QString::fromWCharArray(text).toLatin1();
    // simplified() makes each run of blanks and line breaks one space, which replace() then
    // removes; the strict decoding below would fail on them.
    ascii = ascii.simplified().replace(' ', QByteArray());
    const auto result =
        QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        if (error)
            error->message = QStringLiteral("not Base64");
        return nullptr;
    }
    bytes = *result;
    if (outCount)
        *outCount = int(bytes.size());
    // Empty input is valid and gives a pointer with a count of 0; null is kept for failure.
    return reinterpret_cast<unsigned char *>(bytes.data());
}

XMLSTR XMLParserBase64Tool::encode(const unsigned char *data, int count)
{
    // Null data counts as no bytes, whatever the count says. The returned text belongs to the tool
    // and lasts until the next encode.
    const QByteArray raw(reinterpret_cast<const char *>(data), data ? count : 0);
    text = QString::fromLatin1(raw.toBase64()).toStdWString();
    return text.data();
}

ToXMLStringTool::ToXMLStringTool() = default;
ToXMLStringTool::~ToXMLStringTool() = default;

std::wstring ToXMLStringTool::escape(XMLCSTR source)
{
    std::wstring out;
    if (!source)
        return out;
    for (const XMLCHAR *p = source; *p; ++p) {
        switch (*p) {
        case L'&':
            out += L"&amp;";
            break;
        case L'<':
            out += L"&lt;";
            break;
        case L'>':
            out += L"&gt;";
            break;
        case L'"':
            out += L"&quot;";
            break;
        case L'\'':
            out += L"&apos;";
            break;
        case L'\t':
            out += L"&#9;";
            break;
        case L'\n':
            out += L"&#10;";
            break;
        case L'\r':
            out += L"&#13;";
            break;
        default:
            // The last two are not characters in XML 1.0 and are dropped like the control
            // characters.
            if (*p >= 0x20 && *p != 0xFFFE && *p != 0xFFFF)
                out += *p;
        }
    }
    return out;
}

XMLSTR ToXMLStringTool::toXML(XMLCSTR source)
{
    // The next call overwrites this buffer, so two results needed at once take two tools, or
    // escape().
    buffer = escape(source);
    return buffer.data();
}

void ToXMLStringTool::freeBuffer()
{
    // Swapping with a temporary gives the memory back, which clear() need not do; pointers from
    // toXML end here.
    std::wstring().swap(buffer);
}
