/*
 * Reads a text embedded as a Qt resource, decodes it as Latin-1 and replaces the clipboard's text
 * with it.
 */
#include "abapsource.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>

void copyAbapSource()
{
    QFile source(QStringLiteral(":/OrvantoSAP/ZRFC_Read_Table.txt"));
    QByteArray bytes;
    if (source.open(QIODevice::ReadOnly))
        bytes = source.readAll();
    QGuiApplication::clipboard()->setText(QString::fromLatin1(bytes), QClipboard::Clipboard);
}
