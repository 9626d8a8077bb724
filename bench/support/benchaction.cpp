/*
 * Prepares a reader for a benchmark and takes two measurements: the process's peak memory and the
 * delay between a stop and the producer's return. For the delay, the producer's thread and the
 * caller share one clock. The producer stores its time of return, and the caller subtracts the
 * moment of the stop after joining it.
 */
#include "benchaction.h"

#include "plugin/sapreader.h"

#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <chrono>
#include <thread>

BenchAction::BenchAction(const QString &table)
{
    globals.plainPasswords = true;
    reader = std::make_unique<SAPReader>(XMLNode(), &globals);
    reader->tableName = table;
    reader->password = QStringLiteral("demo");
    reader->sleepTime = 0;
}

BenchAction::~BenchAction() = default;

long peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

double stopLatencyMs(BenchAction &action, int afterMs)
{
    SAPReader *reader = action.reader.get();
    QElapsedTimer clock;
    std::atomic<qint64> returned{-1};
    action.globals.runState = GlobalParameters::Running;
    reader->initRun();
    clock.start();
    std::thread producer([&] {
        while (!reader->rowProducer(reader)) {
        }
        returned = clock.nsecsElapsed();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
    const qint64 stopped = clock.nsecsElapsed();
    // Read before the stop is issued; afterwards, a producer that had ended by itself could not be
    // told from a stopped one.
    const bool early = returned.load() >= 0;
    action.globals.runState = GlobalParameters::Stopped;
    reader->stop();
    producer.join();
    reader->close();
    return early ? -1.0 : double(returned.load() - stopped) / 1e6;
}
