#pragma once

#include "orvantocore_global.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <ostream>
#include <string>

// Texts of the XML layer are zero-terminated wide strings, as the host has always handed them out.
using XMLCHAR = wchar_t;
using XMLSTR = XMLCHAR *;
using XMLCSTR = const XMLCHAR *;

struct XMLError
{
    QString message;
    qint64 line = 0;
    qint64 column = 0; // from 1; 0 when the error has no place in the text
};

// A parsed XML element, shared by value. Texts returned as XMLCSTR live as long as any copy of
// the node does.
class ORVANTOCORE_EXPORT XMLNode
{
public:
    XMLNode();
    static XMLNode emptyNode();
    // A document nested deeper than XmlTreeReader::maxDepth, or naming an entity that cannot
    // be resolved, is an error.
    static XMLNode parseString(const QString &xml, XMLError *error = nullptr);
    // Bytes in the encoding that their byte-order mark or declaration names (UTF-8 without
    // either); bytes that are not in it are an error.
    static XMLNode parseBytes(const QByteArray &bytes, XMLError *error = nullptr);
    static XMLNode parseFile(const QString &path, XMLError *error = nullptr);

    bool isEmpty() const;
    XMLCSTR getName() const;

    // The attribute's text, or null when the element has no attribute of that name.
    XMLCSTR getAttribute(XMLCSTR name) const;
    int nAttribute() const;
    XMLCSTR getAttributeName(int i) const;
    XMLCSTR getAttributeValue(int i) const;

    // The first child element of that name, or an empty node.
    XMLNode getChildNode(XMLCSTR name) const;
    XMLNode getChildNode(int i) const;
    int nChildNode() const;
    int nChildNode(XMLCSTR name) const;

    // The i-th run of character data, or null.
    XMLCSTR getText(int i = 0) const;
    int nText() const;

    struct Data;

private:
    explicit XMLNode(std::shared_ptr<const Data> d);
    std::shared_ptr<const Data> d;
};

ORVANTOCORE_EXPORT QString xmltoa(XMLCSTR text, const QString &defaultValue = QString());
// A text that is not a whole decimal number in the int range gives the default.
ORVANTOCORE_EXPORT int xmltoi(XMLCSTR text, int defaultValue = 0);
// 1/0, true/false, yes/no (any case); anything else gives the default.
ORVANTOCORE_EXPORT bool xmltob(XMLCSTR text, bool defaultValue = false);

// A string list is written as <s>…</s> children of the element that holds it.
ORVANTOCORE_EXPORT QStringList fromXMLSL(const XMLNode &node);
ORVANTOCORE_EXPORT void toXML(const QStringList &list, std::wostream &out);

ORVANTOCORE_EXPORT std::wstring toWide(const QString &text);
ORVANTOCORE_EXPORT QString fromWide(XMLCSTR text);

class ORVANTOCORE_EXPORT XMLParserBase64Tool
{
public:
    XMLParserBase64Tool();
    ~XMLParserBase64Tool();
    // Decodes standard Base64 (padding optional, blanks ignored). Text that is not Base64 gives
    // null with a count of 0. The bytes belong to the tool until the next call or its end.
    unsigned char *decode(XMLCSTR text, int *outCount = nullptr, XMLError *error = nullptr);
    XMLSTR encode(const unsigned char *bytes, int count);

private:
    QByteArray bytes;
    std::wstring text;
};

class ORVANTOCORE_EXPORT ToXMLStringTool
{
public:
    ToXMLStringTool();
    ~ToXMLStringTool();
    // Escapes & < > " ' and the blanks that attribute normalisation would eat (tab, LF, CR);
    // other control characters cannot be written in XML 1.0 and are left out.
    XMLSTR toXML(XMLCSTR source);
    void freeBuffer();
    static std::wstring escape(XMLCSTR source);

private:
    std::wstring buffer;
};
