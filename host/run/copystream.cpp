/*
 * Feeds an open COPY from two threads: the producer fills a chunk and handOver queues it, while
 * loop, on the writer thread, takes chunks off the queue and passes them to libpq. The mutex
 * guards the queue and the ending flags; the connection belongs to the writer thread until finish
 * has joined it. The outcome is written on that thread too, and is to be read once failed() is
 * true or finish has returned. A failure goes through fail, which wakes a waiting producer and
 * calls onFailure.
 */
#include "copystream.h"

#include "pgconnection.h"

#include <QRegularExpression>

#include <chrono>

#include <poll.h>
#include <sys/socket.h>

CopyStream::CopyStream(PGconn *conn, std::function<void()> onFailure)
    : conn(conn), onFailure(std::move(onFailure))
{
    // A chunk is handed over only after the row that carried it past chunkBytes, so a quarter more
    // is reserved for that row.
    filling.reserve(chunkBytes + chunkBytes / 4);
    sinceHandOver.start();
    writer = std::thread([this] { loop(); });
}

CopyStream::~CopyStream()
{
    if (writer.joinable())
        finish(true);
}

bool CopyStream::handOver(bool force)
{
    if (failure.load())
        return false;
    // A slow source still sends its rows on their way, a piece at least every quarter second.
    if (!force && filling.size() < chunkBytes &&
        (filling.isEmpty() || sinceHandOver.elapsed() < 250))
        return true;
    sinceHandOver.start();
    std::unique_lock lock(mutex);
    // fail sets failure under this mutex and notifies, so a producer waiting at a full queue wakes
    // up although nothing drains it any more.
    changed.wait(lock, [this] { return queue.size() < maxChunks || failure.load(); });
    if (failure.load())
        return false;
    queue.push_back(std::move(filling));
    filling = QByteArray();
    filling.reserve(chunkBytes + chunkBytes / 4);
    changed.notify_all();
    return true;
}

bool CopyStream::finish(bool abort)
{
    if (!abort && !filling.isEmpty())
        handOver(true);
    {
        std::lock_guard lock(mutex);
        ending = true;
        aborting = abort;
        changed.notify_all();
    }
    if (writer.joinable())
        writer.join();
    return ok;
}

void CopyStream::loop()
{
    for (;;) {
        QByteArray data;
        {
            std::unique_lock lock(mutex);
            // While SAP is slow, a server that went away is noticed all the same.
            while (!changed.wait_for(lock, std::chrono::milliseconds(200),
                                     [this] { return !queue.empty() || ending; })) {
                // fail takes the same mutex, and takeResult may wait for the server, so neither
                // may run under the lock.
                lock.unlock();
                if (serverSpoke()) {
                    takeResult(true);
                    fail();
                    return;
                }
                lock.lock();
            }
            // Without abort the queue is drained first: ending alone stops the loop only once no
            // chunk is left.
            if (queue.empty() || aborting)
                break;
            data = std::move(queue.front());
            queue.pop_front();
            changed.notify_all();
        }
        if (!send(data)) {
            fail();
            return;
        }
    }
    bool abort = false;
    {
        std::lock_guard lock(mutex);
        abort = aborting;
        queue.clear();
    }
    takeResult(abort);
    if (!ok && !abort)
        fail();
}

bool CopyStream::send(const QByteArray &data)
{
    if (PQputCopyData(conn, data.constData(), int(data.size())) != 1) {
        takeResult(true);
        if (message.isEmpty())
            message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        return false;
    }
    sent += quint64(data.size());
    if (serverSpoke()) {
        takeResult(true);
        return false;
    }
    return true;
}

bool CopyStream::serverSpoke() const
{
    // Behind TLS the bytes cannot be read before libpq does: its error then comes at the end.
    if (PQsslInUse(conn))
        return false;
    pollfd p{PQsocket(conn), POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    if (p.revents & (POLLHUP | POLLERR))
        return true;
    // Peeking leaves the byte in the socket, so libpq still gets the whole message.
    char type = 0;
    // A notice ('N') or a changed setting ('S') is no failure.
    return ::recv(p.fd, &type, 1, MSG_PEEK | MSG_DONTWAIT) == 1 && type != 'N' && type != 'S';
}

void CopyStream::takeResult(bool aborting)
{
    if (PQputCopyEnd(conn, aborting ? "the load was ended" : nullptr) != 1 && message.isEmpty())
        message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    ok = false;
    bool first = true;
    // Results are read until null, as libpq accepts no new command on the connection before that.
    while (PGresult *result = PQgetResult(conn)) {
        const ExecStatusType status = PQresultStatus(result);
        if (first && status == PGRES_COMMAND_OK)
            ok = !aborting;
        if (status == PGRES_FATAL_ERROR && message.isEmpty()) {
            message = PgConnection::resultError(result);
            // "COPY t, line 12, column amount: "12x""
            static const QRegularExpression place(
                QStringLiteral("COPY .*, line (\\d+)(?:, column ([^:]+))?"));
            const QRegularExpressionMatch m =
                place.match(QString::fromUtf8(PQresultErrorField(result, PG_DIAG_CONTEXT)));
            if (m.hasMatch()) {
                line = m.captured(1).toULongLong();
                column = m.captured(2);
            }
        }
        first = false;
        PQclear(result);
        // A lost connection gives the same error for ever.
        if (PQstatus(conn) == CONNECTION_BAD)
            break;
    }
    if (!ok && message.isEmpty() && !aborting)
        message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
}

void CopyStream::fail()
{
    {
        std::lock_guard lock(mutex);
        failure = true;
        changed.notify_all();
    }
    // Runs on the writer thread, so the handler must not call finish, which would join the thread
    // from itself.
    if (onFailure)
        onFailure();
}
