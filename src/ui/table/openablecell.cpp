/*
 * Recognises openable columns by a case-insensitive part of their title, strips the url(...)
 * wrapper from a cell's text and builds the QUrl to open.
 */
#include "openablecell.h"

#include <QDir>

bool isOpenableColumnTitle(const QString &title)
{
    return title.contains(QLatin1String("filepath"), Qt::CaseInsensitive) ||
           title.contains(QLatin1String("url"), Qt::CaseInsensitive) ||
           title.contains(QLatin1String("graph"), Qt::CaseInsensitive);
}

QString openableCellTarget(QString text)
{
    if (!text.startsWith(QLatin1String("url(\""), Qt::CaseInsensitive))
        return text;
    // In url("Doc","a.txt") the separator is at 8, so the target starts at 11 and loses its
    // closing quote and bracket. Without a label it starts at 5.
    const qsizetype separator = text.indexOf(QLatin1String("\",\""));
    text = separator > 0 ? text.mid(separator + 3) : text.mid(5);
    if (text.endsWith(QLatin1String("\")")))
        text.chop(2);
    return text;
}

QUrl openableCellUrl(const QString &title, const QString &target)
{
    const bool urlColumn = title.contains(QLatin1String("url"), Qt::CaseInsensitive);
    return QUrl::fromUserInput(target, QDir::currentPath(),
                               urlColumn ? QUrl::DefaultResolution : QUrl::AssumeLocalFile);
}
