#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Writes a zip archive of stored (uncompressed) entries: enough for unzip to read.
QByteArray zipArchive(const QList<QPair<QString, QByteArray>> &entries);
