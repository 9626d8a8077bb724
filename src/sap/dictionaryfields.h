#pragma once

#include <QString>
#include <QVector>

class SapConnection;

// One active field of a table as the dictionary (DD03L) describes it.
struct DictionaryField
{
    QString name;
    int position = 0;
    bool key = false;
    QString type;
    // Characters of a text, digits of a number.
    int length = 0;
    int decimals = 0;
    QString dataType;
};

// Reads the active fields of `table` from DD03L through `function` over the connection, which
// must be open, in position order. False when they cannot be read: *failure says why, or is
// empty when the run ended. A failure neither is logged nor fails the run.
bool readDictionaryFields(SapConnection &connection, const QString &function, const QString &table,
                          QVector<DictionaryField> &fields, QString *failure);
