#pragma once

#include <QPlainTextEdit>

// The run's log as the user reads it: each line with its time, coloured by level.
class LogPane : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit LogPane(QWidget *parent = nullptr);

    // Levels as MainUI::addLog: 1 error, 2 warning, anything else a notice.
    void appendEntry(int level, const QString &text);
    // Selects the first occurrence of the text and puts it in view.
    bool showLine(const QString &text);

    static QColor colourFor(int level);
};
