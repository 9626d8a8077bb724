/*
 * Redraws one line on stderr from a worker thread and ends it with a summary. start launches the
 * thread, which draws about every 250 ms until done is set; finish joins it before printing, so
 * that no progress line can follow the summary. done is not set back, so a reporter serves one
 * run.
 */
#include "progressreporter.h"

#include "progressformat.h"

#include <QString>

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int terminalWidth()
{
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// Overwrites the line and clears what a longer line before it left.
void show(const QString &text, const char *end = "")
{
    const QByteArray line = ("\r" + text + "\x1b[K" + QLatin1String(end)).toUtf8();
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
}

} // namespace

ProgressReporter::ProgressReporter(std::function<quint64()> rows, std::function<qint64()> total)
    : rows(std::move(rows)), total(std::move(total))
{}

ProgressReporter::~ProgressReporter()
{
    stopLoop();
}

void ProgressReporter::start()
{
    clock.start();
    worker = std::thread([this] { loop(); });
}

void ProgressReporter::loop()
{
    std::unique_lock lock(mutex);
    // Waits before drawing, so a shorter run shows only its summary. Both callbacks run on this
    // thread, beside the work they report on.
    while (!wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return done; }))
        show(progressformat::line(rows(), total(), clock.elapsed(), terminalWidth()));
}

void ProgressReporter::stopLoop()
{
    // The destructor comes here again after finish, when there is no thread left to join.
    if (!worker.joinable())
        return;
    {
        // Without the mutex the loop could miss the wake-up between its check and its wait.
        std::lock_guard lock(mutex);
        done = true;
    }
    wake.notify_all();
    worker.join();
}

void ProgressReporter::finish(const char *outcome)
{
    finish(QString::fromLatin1(outcome));
}

void ProgressReporter::finish(const QString &outcome)
{
    stopLoop();
    show(progressformat::summary(rows(), clock.elapsed(), outcome), "\n");
}
