#pragma once

#include <QString>

class QLineEdit;

// Marks a line edit that should hold a number with a red frame and a tooltip while its text is
// neither a number nor names a ${VARIABLE}. It only shows: typing is never blocked, and the run
// still reads what was typed.
namespace NumberFieldMark {
bool acceptable(const QString &text);
void attach(QLineEdit *edit);
bool isMarked(const QLineEdit *edit);
} // namespace NumberFieldMark
