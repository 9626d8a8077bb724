#pragma once

#include <QString>
#include <QStringList>

// Some exceptions of the table readers say what is wrong but not with what: the notice that
// follows their error names the table or the fields the run asked for. Empty for other keys.
QString requestNotice(const QString &key, const QString &table, const QStringList &fieldNames,
                      const QString &login);
