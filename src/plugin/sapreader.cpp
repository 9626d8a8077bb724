// The SAP reader's settings as read back from its saved element.
#include "plugin/sapreader.h"

#include "engine/extractionrun.h"
#include "plugin/passwordseal.h"

#include <QMutexLocker>

#include <globalparameters.h>

SAPReader::SAPReader(XMLNode node, GlobalParameters *globalParameters)
    : ActionItem(node, globalParameters)
{
    maxInPins = 1;
    minInPins = 0;

    if (XMLCSTR stored = node.getAttribute(L"password")) {
        const bool sealed = globalParameters && !globalParameters->plainPasswords &&
                            xmltob(node.getAttribute(L"ep"), true);
        if (sealed) {
            // A text that does not unseal leaves the password empty; there is nothing to tell.
            XMLParserBase64Tool base64;
            int count = 0;
            const unsigned char *bytes = base64.decode(stored, &count);
            (void)unsealPassword(bytes, count, password);
        } else {
            password = xmltoa(stored);
        }
    }

    auto text = [&node](XMLCSTR name, const QString &defaultValue) {
        return xmltoa(node.getAttribute(name), defaultValue);
    };
    auto number = [&node](XMLCSTR name, int defaultValue) {
        return xmltoi(node.getAttribute(name), defaultValue);
    };
    tableName = text(L"tableName", tableName);
    rowCount = text(L"rowCount", rowCount);
    rowSkips = text(L"rowSkips", rowSkips);
    login = text(L"login", login);
    hostName = text(L"hostName", hostName);
    router = text(L"router", router);
    client = text(L"client", client);
    sysid = text(L"sysid", sysid);
    sysnr = text(L"sysnr", sysnr);
    group = text(L"group", group);
    language = text(L"language", language);
    abapFunction = text(L"abapFunction", abapFunction);
    maxExtractSize = text(L"maxExtractSize", maxExtractSize);
    sleepTime2 = text(L"sleepTime2", sleepTime2);
    trace = number(L"trace", trace);
    readModeColumns = number(L"readModeColumns", readModeColumns);
    outputColumnName = number(L"outputColumnName", outputColumnName);
    maxCharOneRow = number(L"maxCharOneRow", maxCharOneRow);
    nRetry = number(L"nRetry", nRetry);
    sleepTime = number(L"sleepTime", sleepTime);
    loadBalancing = xmltob(node.getAttribute(L"loadBalancing"), loadBalancing);
    emptyToNull = xmltob(node.getAttribute(L"emptyToNull"), emptyToNull);
    keyRanges = xmltob(node.getAttribute(L"keyRanges"), keyRanges);
    parallelReads =
        qBound(minParallelReads, number(L"parallelReads", parallelReads), maxParallelReads);
    typedValues = xmltob(node.getAttribute(L"typedValues"), typedValues);

    columns = fromXMLSL(node.getChildNode(L"columns"));
    filter = xmltoa(node.getChildNode(L"filter").getText(0), filter);
}

// A run that close did not end is ended here, its readers joined while the action is whole.
SAPReader::~SAPReader()
{
    QMutexLocker lock(&runMutex);
    run.reset();
}
