#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <libpq-fe.h>

// The rows of a COPY on their way to PostgreSQL: the producer fills chunks, a thread of its own
// hands them to libpq, so that reading SAP and writing PostgreSQL overlap. At most `maxChunks`
// chunks wait: when PostgreSQL is slower, the producer waits, and memory stays flat.
class CopyStream
{
public:
    // The connection is in COPY IN state; the stream drives it until finish.
    CopyStream(PGconn *conn, std::function<void()> onFailure);
    ~CopyStream();
    CopyStream(const CopyStream &) = delete;
    CopyStream &operator=(const CopyStream &) = delete;

    static constexpr qsizetype chunkBytes = qsizetype(1) << 20;
    static constexpr size_t maxChunks = 4;

    // The chunk being filled; the producer's alone.
    QByteArray &chunk() { return filling; }
    // Hands the chunk over once it is full enough; waits while the queue is full. False once the
    // stream failed: nothing more is sent.
    bool handOver(bool force = false);
    // Sends what is left and ends the COPY: true when PostgreSQL took every row. With `abort`,
    // the COPY is ended as failed instead.
    bool finish(bool abort);

    bool failed() const { return failure.load(); }
    // Bytes PostgreSQL has been handed.
    quint64 bytesSent() const { return sent.load(); }
    // PostgreSQL's message of the failure; its line and column, when it names one (line 0:
    // none).
    QString error() const { return message; }
    quint64 failedLine() const { return line; }
    QString failedColumn() const { return column; }

private:
    void loop();
    bool send(const QByteArray &data);
    // A message from the server during COPY is its error: the rows after it are thrown away.
    bool serverSpoke() const;
    void takeResult(bool aborting);
    void fail();

    PGconn *conn;
    std::function<void()> onFailure;
    QByteArray filling;
    QElapsedTimer sinceHandOver;
    std::deque<QByteArray> queue;
    std::mutex mutex;
    std::condition_variable changed;
    bool ending = false;
    bool aborting = false;
    std::atomic<bool> failure{false};
    std::atomic<quint64> sent{0};
    bool ok = false;
    QString message;
    quint64 line = 0;
    QString column;
    std::thread writer;
};
