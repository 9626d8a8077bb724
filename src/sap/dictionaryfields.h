#pragma once

#include "result.h"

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
// must be open, in position order. A dictionary that answers without a field ends with an error
// of the call that has no key, its text saying so.
Result readDictionaryFields(SapConnection &connection, const QString &function,
                            const QString &table, QVector<DictionaryField> &fields);
