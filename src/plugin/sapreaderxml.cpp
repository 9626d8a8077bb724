// The SAP reader's saved element: only settings that differ from their defaults are written.
#include "plugin/sapreader.h"

#include "plugin/passwordseal.h"

#include <globalparameters.h>

namespace {

// One escaping tool serves every save; the host saves one action at a time.
ToXMLStringTool &escaping()
{
    static ToXMLStringTool tool;
    return tool;
}

void writeText(std::wostream &out, const wchar_t *name, const QString &value)
{
    out << L' ' << name << L"='" << escaping().toXML(toWide(value).c_str()) << L'\'';
}

void writeNumber(std::wostream &out, const wchar_t *name, qint32 value)
{
    out << L' ' << name << L"='" << value << L'\'';
}

} // namespace

void SAPReader::saveXML(std::wostream &out, const QString &text)
{
    saveAI(out, text, 2.09);

    if (!password.isEmpty()) {
        if (globalParams && !globalParams->plainPasswords) {
            const QByteArray sealed = sealPassword(password);
            writeText(out, L"password", QString::fromLatin1(sealed.toBase64()));
        } else {
            writeText(out, L"password", password);
        }
    }
    if (!tableName.isEmpty())
        writeText(out, L"tableName", tableName);
    if (!router.isEmpty())
        writeText(out, L"router", router);
    if (readModeColumns != 0)
        writeNumber(out, L"readModeColumns", readModeColumns);
    if (outputColumnName == 0)
        out << L" outputColumnName='0'";
    if (rowSkips != u"0")
        writeText(out, L"rowSkips", rowSkips);
    if (rowCount != u"0")
        writeText(out, L"rowCount", rowCount);
    if (emptyToNull)
        out << L" emptyToNull='1'";
    if (loadBalancing)
        out << L" loadBalancing='1'";
    if (hostName != u"127.0.0.1")
        writeText(out, L"hostName", hostName);
    if (client != u"800")
        writeText(out, L"client", client);
    if (sysnr != u"50")
        writeText(out, L"sysnr", sysnr);
    if (!sysid.isEmpty())
        writeText(out, L"sysid", sysid);
    if (!group.isEmpty())
        writeText(out, L"group", group);
    if (login != u"user")
        writeText(out, L"login", login);
    if (language != u"EN")
        writeText(out, L"language", language);
    if (trace != 0)
        writeNumber(out, L"trace", trace);
    if (abapFunction != u"BBP_RFC_READ_TABLE")
        writeText(out, L"abapFunction", abapFunction);
    if (maxExtractSize != u"200000")
        writeText(out, L"maxExtractSize", maxExtractSize);
    if (maxCharOneRow != 512)
        writeNumber(out, L"maxCharOneRow", maxCharOneRow);
    if (nRetry != 5)
        writeNumber(out, L"nRetry", nRetry);
    if (sleepTime != 10)
        writeNumber(out, L"sleepTime", sleepTime);
    if (sleepTime2 != u"0")
        writeText(out, L"sleepTime2", sleepTime2);
    if (keyRanges)
        out << L" keyRanges='1'";
    const qint32 parallel = qBound(minParallelReads, parallelReads, maxParallelReads);
    if (parallel != 1)
        writeNumber(out, L"parallelReads", parallel);
    if (typedValues)
        out << L" typedValues='1'";
    out << L">\n";

    const QString trimmedFilter = filter.trimmed();
    if (!trimmedFilter.isEmpty())
        out << L"\t<filter>" << escaping().toXML(toWide(trimmedFilter).c_str()) << L"</filter>\n";
    if (!columns.isEmpty()) {
        out << L"\t<columns>";
        toXML(columns, out);
        out << L"</columns>\n";
    }
    out << L"</SAPReader>\n";
    escaping().freeBuffer();
}
