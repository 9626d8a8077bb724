#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

class QProcess;
class QProgressDialog;
class QWidget;

// Downloads the SAP components archive into the application folder with curl, unpacks it there
// with unzip and tells the user the outcome. The tools are started directly with argument lists,
// never through a shell. A modal progress dialog shows each tool while it runs; the event loop
// keeps running.
//
// Settings (environment):
//   ORVANTO_SAP_DOWNLOAD_HOST  host[:port] of the download server (default: the build's
//                              ORVANTO_SAP_DOWNLOAD_HOST cache variable)
//   ORVANTO_SAP_DOWNLOAD_CA    a CA certificate file that curl trusts for this download in place
//                              of the system's store (for a private server or a test)
class SapComponentsInstaller
{
public:
    explicit SapComponentsInstaller(QWidget *parent, const QString &applicationDir = QString());

    // The whole sequence: download, unzip, check, message boxes.
    void run();

    static QString downloadHost();
    // Empty when the host setting is not a plain host name or address with an optional port.
    static QString downloadUrl();

    QString applicationDir() const { return appDir; }
    QString archivePath() const;
    QString libraryPath() const;
    // Beside the application as shipped, else from the PATH; empty when there is none.
    QString curlProgram() const;
    QString unzipProgram() const;
    QStringList curlArguments() const;
    QStringList unzipArguments() const;

    // Long enough for a slow line; tests shorten them.
    int startTimeoutMs = 30000;
    int downloadTimeoutMs = 600000;

private:
    enum class Wait
    {
        Done,
        TimedOut,
        Cancelled
    };

    bool download(QProcess &process);
    bool unzip(QProcess &process);
    // True when the tool started and ended by itself within the times.
    bool runTool(QProcess &process, const QString &program, const QStringList &arguments,
                 const QString &title, bool cancellable, int startTimeout, int finishTimeout);
    QProgressDialog *showProgress(const QString &title, bool cancellable);
    static Wait waitWhile(QProcess &process, int state, int timeoutMs, QProgressDialog *progress);
    void showFailure();
    // The first cause of a failure wins: later steps do not overwrite it.
    void fail(const QString &why, const QString &toolOutput = QString());

    QPointer<QWidget> parent;
    QString appDir;
    // Why the installation failed, and what the tool said, for the failure box.
    QString reason;
    QString details;
    Wait lastWait = Wait::Done;
    bool lastFailedToStart = false;
};
