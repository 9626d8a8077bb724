// Temporary definitions so that the library links while the plug-in shell is being written.
// Delete each one as its real definition lands.
#include "sapreader.h"

SAPReader::SAPReader(XMLNode node, GlobalParameters *globalParameters)
    : ActionItem(node, globalParameters), primaryReader(this)
{
    maxInPins = 1;
    minInPins = 0;
}
SAPReader::~SAPReader() = default;
void SAPReader::saveXML(std::wostream &, const QString &) {}
