// Any text or stored bytes as a saved SAPReader element, and any bytes as its sealed password: the
// action is built without a crash, and what it saves reads back to an action that saves the same
// text.
#include "plugin/sapreader.h"

#include <globalparameters.h>
#include <xmlnode.h>

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace {

QString saved(SAPReader &action)
{
    std::wostringstream out;
    action.saveXML(out, QString());
    return QString::fromStdWString(out.str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    GlobalParameters gp;
    gp.plainPasswords = mode & 1;

    XMLNode node;
    if (mode & 8) { // the bytes as a stored graph, in whatever encoding they declare
        node = XMLNode::parseBytes(rest);
    } else {
        QString xml;
        if (mode & 2) // the bytes as the sealed password, a host attribute beside it
            xml = QStringLiteral("<SAPReader ep='%1' password='%2'/>")
                      .arg(QLatin1String(mode & 4 ? "1" : "x"), QLatin1String(rest.toBase64()));
        else
            xml = QString::fromUtf8(rest);
        node = XMLNode::parseString(xml);
    }
    SAPReader action(node, &gp);

    // Saved once, the element is in its settled form: reading it back changes nothing.
    gp.plainPasswords = true;
    const QString first = saved(action);
    SAPReader again(XMLNode::parseString(first), &gp);
    if (saved(again) != first)
        std::abort();
    return 0;
}
