#pragma once

#include <QString>

// A value as an ABAP character literal: in single quotes, every quote inside doubled, so that
// no value can end the literal early and change the condition around it.
QString abapLiteral(const QString &value);

// True when the name is one the dictionary can hold (letters, digits, '_' and the '/' of
// namespaces): the only text of a condition that is not a literal.
bool isDictionaryName(const QString &name);
