// The SAP reader's settings as read back from its saved element.
#include "plugin/sapreader.h"

#include "engine/extractionrun.h"

#include <QMutexLocker>

SAPReader::SAPReader(XMLNode node, GlobalParameters *globalParameters)
    : ActionItem(node, globalParameters)
{
    maxInPins = 1;
    minInPins = 0;

    SettingsSource from{node, globalParameters};
#define ORVANTO_SAP_READ_SETTING(kind, name, ...)                                                  \
    name = SettingKind::kind::read(from, L"" #name __VA_OPT__(, ) __VA_ARGS__);
    ORVANTO_SAP_READER_SETTINGS(ORVANTO_SAP_READ_SETTING)
#undef ORVANTO_SAP_READ_SETTING
    passwordNotUnsealed = from.passwordNotUnsealed;
}

// A run that close did not end is ended here, its readers joined while the action is whole.
SAPReader::~SAPReader()
{
    QMutexLocker lock(&runMutex);
    run.reset();
}
