#pragma once

#include <QByteArray>
#include <QHash>
#include <QSslServer>
#include <QStringList>

// A small HTTPS server on the loopback address that answers GET requests from a table of
// paths (404 for any other path), on the thread of the caller's event loop.
class HttpsFileServer : public QObject
{
    Q_OBJECT

public:
    // certificate and key: PEM files
    bool start(const QString &certificateFile, const QString &keyFile);
    quint16 port() const { return server.serverPort(); }
    void serve(const QString &path, const QByteArray &content) { files.insert(path, content); }
    QStringList requests;
    QString errorText;

private:
    void answer(QTcpSocket *socket);

    QSslServer server;
    QHash<QString, QByteArray> files;
};
