#include "progressreporter.h"

#include <QString>

#include <cstdio>

ProgressReporter::ProgressReporter(std::function<quint64()> rows) : rows(std::move(rows)) {}

ProgressReporter::~ProgressReporter()
{
    if (worker.joinable()) {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        wake.notify_all();
        worker.join();
    }
}

QString ProgressReporter::format(quint64 rows, qint64 elapsedMs)
{
    const double seconds = double(qMax<qint64>(elapsedMs, 1)) / 1000.0;
    return QStringLiteral("%1 rows, %2 rows/s, %3 s")
        .arg(rows)
        .arg(qint64(double(rows) / seconds))
        .arg(double(elapsedMs) / 1000.0, 0, 'f', 1);
}

void ProgressReporter::start()
{
    clock.start();
    worker = std::thread([this] { loop(); });
}

void ProgressReporter::loop()
{
    std::unique_lock lock(mutex);
    while (!wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return done; })) {
        const QByteArray line = ("\r" + format(rows(), clock.elapsed()) + "\x1b[K").toUtf8();
        std::fputs(line.constData(), stderr);
        std::fflush(stderr);
    }
}

void ProgressReporter::finish(const char *outcome)
{
    if (worker.joinable()) {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        wake.notify_all();
        worker.join();
    }
    const QByteArray line = ("\r" + format(rows(), clock.elapsed()) +
                             QStringLiteral(" (%1)\x1b[K\n").arg(QLatin1String(outcome)))
                                .toUtf8();
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
}
