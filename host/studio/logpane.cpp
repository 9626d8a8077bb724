/*
 * Shows a growing log as read-only text, with a time, a level prefix and a format for each entry.
 * appendEntry adds at the end and scrolls along only while the view is already there; showLine
 * moves the view to a given text.
 */
#include "logpane.h"

#include <mainui.h>

#include <QDateTime>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

LogPane::LogPane(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    // Bounds memory in a long run: beyond 10,000 blocks Qt drops the oldest, and showLine can no
    // longer find them.
    setMaximumBlockCount(10000);
    // long SAP messages wrap rather than hide behind a scroll bar
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

QColor LogPane::colourFor(int level)
{
    switch (level) {
    case 1:
        return QColor(0xb7, 0x1c, 0x1c);
    case 2:
        return QColor(0x9a, 0x5b, 0x00);
    default:
        // An invalid colour makes appendEntry leave the default text colour.
        return QColor();
    }
}

void LogPane::appendEntry(int level, const QString &text)
{
    QTextCharFormat format;
    const QColor colour = colourFor(level);
    if (colour.isValid())
        format.setForeground(colour);
    if (level == 1)
        format.setFontWeight(QFont::DemiBold);
    const QString line = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz ")) +
                         StderrMainUI::prefixFor(level) + text;
    // Read before the insertion, which can raise the maximum and make a view at the end look
    // scrolled up.
    const bool atEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    // A separate cursor leaves the user's selection alone.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (!document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line, format);
    if (atEnd)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

bool LogPane::showLine(const QString &text)
{
    const QTextCursor found = document()->find(text, QTextCursor(document()));
    if (found.isNull())
        return false;
    setTextCursor(found);
    ensureCursorVisible();
    return true;
}
