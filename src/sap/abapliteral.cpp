/*
 * Prepares text for ABAP conditions, quoting values as literals and checking names character by
 * character.
 */
#include "abapliteral.h"

QString abapLiteral(const QString &value)
{
    QString literal;
    literal.reserve(value.size() + 2);
    literal += u'\'';
    // O'Neil becomes 'O''Neil', and an empty value becomes just the two outer quotes.
    for (const QChar c : value) {
        if (c == u'\'')
            literal += u'\'';
        literal += c;
    }
    literal += u'\'';
    return literal;
}

bool isDictionaryName(const QString &name)
{
    if (name.isEmpty())
        return false;
    // Only ASCII letters pass; an accented letter is refused.
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') ||
                        (u >= u'0' && u <= u'9') || u == u'_' || u == u'/';
        if (!ok)
            return false;
    }
    return true;
}
