// The SAP reader's saved element: only settings that differ from their defaults are written.
#include "plugin/sapreader.h"

void SAPReader::saveXML(std::wostream &out, const QString &text)
{
    saveAI(out, text, 2.09);
    const SettingsSink to{out, globalParams};
#define ORVANTO_SAP_WRITE_SETTING(kind, name, ...)                                                 \
    if (SettingKind::kind::child == children)                                                      \
        SettingKind::kind::write(to, L"" #name, name __VA_OPT__(, ) __VA_ARGS__);
    // The attributes go into the start tag that saveAI left open, the child elements after it.
    for (const bool children : {false, true}) {
        ORVANTO_SAP_READER_SETTINGS(ORVANTO_SAP_WRITE_SETTING)
        if (!children)
            out << L">\n";
    }
#undef ORVANTO_SAP_WRITE_SETTING
    out << L"</SAPReader>\n";
    releaseSettingsEscaping();
}
