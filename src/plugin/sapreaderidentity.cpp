// How the SAP reader presents itself to the host: names, icon, help and lists.
#include "plugin/sapreader.h"

#include <hosthelpers.h>

#include <QPixmap>

const char *SAPReader::getTypeName()
{
    return "SAPReader";
}

QPixmap *SAPReader::getIcon(double size)
{
    // renderSVG keeps its rendering here, together with what it was rendered for.
    static QPixmap iconCache;
    static void *iconCacheKey = nullptr;
    return renderSVG(size, QStringLiteral(":/OrvantoSAP/sap.svg"), &iconCache, &iconCacheKey);
}

QString SAPReader::getDescription()
{
    return QStringLiteral("Download data from SAP");
}

void SAPReader::showHelp()
{
    openHelp(QStringLiteral("5_2_25_read_sap_tables"), QString());
}

QStringList SAPReader::getCategories()
{
    return QStringList{QStringLiteral("Uncommon")};
}

QStringList SAPReader::getKeywords()
{
    static const QStringList keywords{QStringLiteral("in"),        QStringLiteral("sap"),
                                      QStringLiteral("netweaver"), QStringLiteral("abap"),
                                      QStringLiteral("rfc"),       QStringLiteral(""),
                                      QStringLiteral("import"),    QStringLiteral("load"),
                                      QStringLiteral("input"),     QStringLiteral("database")};
    return keywords;
}

bool SAPReader::isHidden()
{
    return false;
}

float SAPReader::getProgress()
{
    return -1.0f;
}

ActionItem *SAPReader::createFromXML(XMLNode node, GlobalParameters *globalParameters)
{
    // Nothing may escape into the host, not even a failed allocation.
    try {
        return new SAPReader(node, globalParameters);
    } catch (...) {
        return nullptr;
    }
}
