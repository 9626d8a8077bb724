#include "ui/panel/sapcomponentsinstaller.h"

#include "sap/saprfclibrary.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#ifndef ORVANTO_SAP_DOWNLOAD_HOST_DEFAULT
#define ORVANTO_SAP_DOWNLOAD_HOST_DEFAULT "downloads.orvanto.example"
#endif

namespace {

const char archiveName[] = "sap.zip";
const char downloadPath[] = "/ODBC/ODBC_drivers_SAP/RFC/sapnwrfc_x64.zip";

QString tr(const char *text)
{
    return QCoreApplication::translate("Interface_ActionSAP", text);
}

QString shippedOrOnPath(const QString &shipped, const QString &name)
{
    const QFileInfo info(shipped);
    if (info.isFile() && info.isExecutable())
        return info.absoluteFilePath();
    return QStandardPaths::findExecutable(name);
}

} // namespace

SapComponentsInstaller::SapComponentsInstaller(QWidget *parent, const QString &applicationDir)
    : parent(parent),
      appDir(applicationDir.isEmpty() ? QCoreApplication::applicationDirPath() : applicationDir)
{}

QString SapComponentsInstaller::downloadHost()
{
    const QString host = qEnvironmentVariable("ORVANTO_SAP_DOWNLOAD_HOST").trimmed();
    return host.isEmpty() ? QStringLiteral(ORVANTO_SAP_DOWNLOAD_HOST_DEFAULT) : host;
}

QString SapComponentsInstaller::downloadUrl()
{
    // Only a host and a port: anything else would let the setting change the path or the peer.
    static const QRegularExpression plainHost(
        QStringLiteral("^([A-Za-z0-9][A-Za-z0-9.-]*|\\[[0-9A-Fa-f:.]+\\])(:[0-9]{1,5})?$"));
    const QString host = downloadHost();
    if (!plainHost.match(host).hasMatch())
        return QString();
    return QStringLiteral("https://") + host + QLatin1String(downloadPath);
}

QString SapComponentsInstaller::archivePath() const
{
    return appDir + u'/' + QLatin1String(archiveName);
}

QString SapComponentsInstaller::libraryPath() const
{
    return appDir + u'/' + rfcLibraryFileName();
}

QString SapComponentsInstaller::curlProgram() const
{
    return shippedOrOnPath(appDir + QStringLiteral("/../curl/curl"), QStringLiteral("curl"));
}

QString SapComponentsInstaller::unzipProgram() const
{
    return shippedOrOnPath(appDir + QStringLiteral("/unzip"), QStringLiteral("unzip"));
}

QStringList SapComponentsInstaller::curlArguments() const
{
    QStringList args{
        QStringLiteral("--fail"),       QStringLiteral("--globoff"),     QStringLiteral("--silent"),
        QStringLiteral("--show-error"), QStringLiteral("--location"),    QStringLiteral("--proto"),
        QStringLiteral("=https"),       QStringLiteral("--proto-redir"), QStringLiteral("=https"),
        QStringLiteral("--output"),     QLatin1String(archiveName)};
    const QString ca = qEnvironmentVariable("ORVANTO_SAP_DOWNLOAD_CA");
    if (!ca.isEmpty())
        args << QStringLiteral("--cacert") << ca;
    args << downloadUrl();
    return args;
}

QStringList SapComponentsInstaller::unzipArguments() const
{
    // -o: overwrite an earlier installation without asking; unzip itself refuses entries that
    // would land outside the folder.
    return {QStringLiteral("-o"), QStringLiteral("-q"), QLatin1String(archiveName)};
}

void SapComponentsInstaller::run()
{
    QProcess process;
    process.setWorkingDirectory(appDir);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());

    if (!download(process)) {
        showFailure();
        return;
    }
    QMessageBox::information(parent, tr("Downloading SAP Components"),
                             tr("SAP Components are now downloaded.\nUnzipping..."),
                             QMessageBox::Ok);
    if (!unzip(process) || !QFileInfo::exists(libraryPath())) {
        showFailure();
        return;
    }
    QMessageBox::information(parent, tr("Installing SAP Components"),
                             tr("Success!\nSAP Components are installed."), QMessageBox::Ok);
    QFile::remove(archivePath());
}

bool SapComponentsInstaller::download(QProcess &process)
{
    const QString program = curlProgram();
    const QString url = downloadUrl();
    if (program.isEmpty() || url.isEmpty())
        return false;
    // What lies there is from an earlier attempt; only this download's archive may be unpacked.
    QFile::remove(archivePath());
    return runTool(process, program, curlArguments(), tr("Downloading SAP Components"), true,
                   startTimeoutMs, downloadTimeoutMs) &&
           process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
           QFileInfo::exists(archivePath());
}

bool SapComponentsInstaller::unzip(QProcess &process)
{
    const QString program = unzipProgram();
    if (program.isEmpty())
        return false;
    // 1 is unzip's "done, with warnings"; anything else left the earlier files in place.
    return runTool(process, program, unzipArguments(), tr("Unzipping SAP Components"), false, -1,
                   -1) &&
           process.exitStatus() == QProcess::NormalExit &&
           (process.exitCode() == 0 || process.exitCode() == 1);
}

bool SapComponentsInstaller::runTool(QProcess &process, const QString &program,
                                     const QStringList &arguments, const QString &title,
                                     bool cancellable, int startTimeout, int finishTimeout)
{
    bool failedToStart = false;
    const QMetaObject::Connection onError =
        QObject::connect(&process, &QProcess::errorOccurred, [&](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                failedToStart = true;
        });
    QProgressDialog *progress = showProgress(title, cancellable);
    process.start(program, arguments);
    Wait wait = waitWhile(process, QProcess::Starting, startTimeout, progress);
    if (wait == Wait::Done && !failedToStart)
        wait = waitWhile(process, QProcess::Running, finishTimeout, progress);
    if (process.state() != QProcess::NotRunning) {
        // Still starting or running after the wait, or cancelled: what it wrote is no use.
        process.kill();
        process.waitForFinished(5000);
    }
    delete progress;
    QObject::disconnect(onError);
    return wait == Wait::Done && !failedToStart;
}

QProgressDialog *SapComponentsInstaller::showProgress(const QString &title, bool cancellable)
{
    auto *progress = new QProgressDialog(parent);
    progress->setObjectName(QStringLiteral("sapInstallerProgress"));
    progress->setWindowTitle(title);
    progress->setLabelText(title + QStringLiteral("..."));
    progress->setWindowModality(Qt::ApplicationModal);
    progress->setRange(0, 0);
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    if (!cancellable)
        progress->setCancelButton(nullptr);
    progress->show();
    return progress;
}

SapComponentsInstaller::Wait SapComponentsInstaller::waitWhile(QProcess &process, int state,
                                                               int timeoutMs,
                                                               QProgressDialog *progress)
{
    if (process.state() != state)
        return Wait::Done;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&process, &QProcess::stateChanged, &loop, [&](QProcess::ProcessState now) {
        if (now != state)
            loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (progress)
        QObject::connect(progress, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
    if (timeoutMs >= 0)
        timer.start(timeoutMs);
    loop.exec();
    if (process.state() != state)
        return Wait::Done;
    return progress && progress->wasCanceled() ? Wait::Cancelled : Wait::TimedOut;
}

void SapComponentsInstaller::showFailure()
{
    const QString text =
        tr("ERROR: SAP Components are not installed.\n\nPlease unzip manually the zip file "
           "downloaded from:\n  ") +
        QStringLiteral("https://") + downloadHost() + QLatin1String(downloadPath) +
        tr("\ninside the directory:\n  ") + appDir;
    QMessageBox::information(parent, tr("Downloading SAP Components"), text, QMessageBox::Ok);
}
