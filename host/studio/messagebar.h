#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

// A coloured bar above the rows that keeps one message in sight until it is closed or replaced,
// with a button that takes the user to the log.
class MessageBar : public QFrame
{
    Q_OBJECT

public:
    explicit MessageBar(QWidget *parent = nullptr);

    // Level 1 an error, 2 a warning; shows the bar.
    void showMessage(int level, const QString &text);
    QString text() const;
    int level() const { return shownLevel; }

signals:
    void logRequested();

private:
    QLabel *icon = nullptr;
    QLabel *message = nullptr;
    QPushButton *showLog = nullptr;
    QPushButton *closeButton = nullptr;
    int shownLevel = 0;
};
