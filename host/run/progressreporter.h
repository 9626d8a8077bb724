#pragma once

#include <QElapsedTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Shows rows, rows per second and elapsed time on one terminal line while a run goes.
class ProgressReporter
{
public:
    explicit ProgressReporter(std::function<quint64()> rows);
    ~ProgressReporter();
    void start();
    // Ends the progress line and prints the summary.
    void finish(const char *outcome);

    static QString format(quint64 rows, qint64 elapsedMs);

private:
    void loop();

    std::function<quint64()> rows;
    QElapsedTimer clock;
    std::thread worker;
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
};
