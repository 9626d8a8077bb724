#pragma once

#include <QSettings>

// The studio's own settings: recent files and the window's layout.
inline QSettings studioSettings()
{
    return QSettings(QStringLiteral("Orvanto"), QStringLiteral("orvanto-studio"));
}
