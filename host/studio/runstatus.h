#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

// The run's figures in the status bar: a text (state, rows, time, rate) and a progress bar that
// shows the percentage and the time left when the total is known, and is a busy bar otherwise.
class RunStatus : public QWidget
{
    Q_OBJECT

public:
    explicit RunStatus(QWidget *parent = nullptr);

    // `total` < 0: unknown; `msLeft` < 0: no estimate. Shows the bar while the run goes.
    void showRunning(const QString &text, quint64 rows, qint64 total, qint64 msLeft);
    // Hides the bar and keeps the text.
    void showEnded(const QString &text);
    void clear();

    QString text() const;
    QProgressBar *bar() const { return progress; }

    // "1:05 left" and the like; empty for a negative time.
    static QString timeLeft(qint64 msLeft);

private:
    QLabel *label = nullptr;
    QProgressBar *progress = nullptr;
};
