// Temporary definitions so that the library links while the plug-in shell is being written.
// Delete each one as its real definition lands.
#include "sapreader.h"

SAPReader::SAPReader(XMLNode node, GlobalParameters *globalParameters)
    : ActionItem(node, globalParameters), primaryReader(this)
{}
SAPReader::~SAPReader() = default;
const char *SAPReader::getTypeName()
{
    return "SAPReader";
}
QPixmap *SAPReader::getIcon(double)
{
    return nullptr;
}
QString SAPReader::getDescription()
{
    return QString();
}
void SAPReader::showHelp() {}
QStringList SAPReader::getCategories()
{
    return {};
}
QStringList SAPReader::getKeywords()
{
    return {};
}
void SAPReader::saveXML(std::wostream &, const QString &) {}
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
    return new SAPReader(node, globalParameters);
}
