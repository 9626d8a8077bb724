#pragma once

#include <QElapsedTimer>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Shows the progress of a run on one terminal line while it goes: rows, rate and time, and with
// a known total the share, the time left and a bar.
class ProgressReporter
{
public:
    // rows: the rows so far; total: the rows expected, -1 while unknown.
    ProgressReporter(std::function<quint64()> rows, std::function<qint64()> total);
    ~ProgressReporter();
    void start();
    // Ends the progress line and prints the summary.
    void finish(const char *outcome);
    void finish(const QString &outcome);

private:
    void loop();
    void stopLoop();

    std::function<quint64()> rows;
    std::function<qint64()> total;
    QElapsedTimer clock;
    std::thread worker;
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
};
