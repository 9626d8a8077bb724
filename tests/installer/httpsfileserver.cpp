/*
 * Serves byte arrays over HTTPS from a table in memory, one answer per connection. start loads the
 * certificate and key, then listens on a free loopback port; each accepted socket hands its
 * incoming data to answer, which waits for the end of the header, notes the path and closes the
 * connection after the reply. It needs a running event loop, since everything after start happens
 * in signal handlers.
 */
#include "httpsfileserver.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

bool HttpsFileServer::start(const QString &certificateFile, const QString &keyFile)
{
    QFile cert(certificateFile);
    QFile key(keyFile);
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        errorText = QStringLiteral("cannot read the certificate or the key");
        return false;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(&cert, QSsl::Pem));
    config.setPrivateKey(QSslKey(&key, QSsl::Rsa, QSsl::Pem));
    // The server asks the client for no certificate; the client's check of this server is not
    // affected.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server.setSslConfiguration(config);
    connect(&server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // Data that arrived before readyRead was connected would raise no signal for this
            // handler.
            if (socket->bytesAvailable())
                answer(socket);
        }
    });
    // Port 0 lets the system pick a free port, which port() reports afterwards.
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        errorText = server.errorString();
        return false;
    }
    return true;
}

void HttpsFileServer::answer(QTcpSocket *socket)
{
    // A request may arrive in pieces, so what came so far is kept on the socket and joined with
    // the new bytes.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n"))
        return;
    // From "GET /a.zip HTTP/1.1" the second word is the path.
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = words.size() > 1 ? QString::fromLatin1(words[1]) : QString();
    // Noted before the lookup, so requests answered with 404 are listed too.
    requests.append(path);
    QByteArray response;
    if (words.value(0) == "GET" && files.contains(path)) {
        const QByteArray body = files.value(path);
        response = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    } else {
        response = "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\n"
                   "not found";
    }
    socket->write(response);
    // Closes once the written response has been sent; the disconnected signal then deletes the
    // socket.
    socket->disconnectFromHost();
}
