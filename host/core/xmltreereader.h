#pragma once

#include "xmlnode.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct XMLNode::Data
{
    std::wstring name;
    std::vector<std::pair<std::wstring, std::wstring>> attributes;
    std::vector<std::wstring> texts;
    std::vector<std::shared_ptr<const Data>> children;
};

// Builds the element tree of a whole document without recursion. A graph is outside input: it
// may nest without end, list children without end, name entities that nothing can resolve, or
// hold bytes that are not in its encoding, and each of these is an error with its place rather
// than a crash, a quiet change of what the graph says, or gigabytes of memory.
class XmlTreeReader
{
public:
    static constexpr int maxDepth = 256;
    // An action's column list is one child each; no SAP table has nearly as many fields.
    static constexpr int maxChildren = 10000;

    // bytes: the document as it was stored, when it came as bytes; it lets an encoding error
    // be placed at the character where it is.
    std::shared_ptr<XMLNode::Data> read(QXmlStreamReader &reader, const QByteArray *bytes,
                                        XMLError *error);
};
