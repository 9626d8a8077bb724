/*
 * Fetches a zip archive with curl, unpacks it with unzip in the application folder and reports the
 * result in message boxes. run drives the sequence with a single QProcess: download and unzip each
 * pass their tool to runTool, which shows a progress dialog and waits in a local event loop.
 * Failures are recorded through fail and shown once by showFailure. The tools get the bare archive
 * name, so they depend on the working directory that run sets before either starts.
 */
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

// The installer class is not a QObject and has no tr of its own; this one uses the translation
// context of the panel.
QString tr(const char *text)
{
    return QCoreApplication::translate("Interface_ActionSAP", text);
}

QString shippedOrOnPath(const QString &shipped, const QString &name)
{
    const QFileInfo info(shipped);
    // A shipped file that is not executable is passed over for the one on the PATH. If that is
    // missing too, findExecutable returns an empty string, which the callers test.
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
    // For example, "mirror.example:8443" passes and gives an https address with that port, while
    // "mirror.example/x" fails on the slash and gives an empty string, which download reports as a
    // bad setting.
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
    // Without --fail an HTTP error page would be saved as the archive with exit code 0. --globoff
    // keeps curl from reading the brackets of an IPv6 address as a pattern. Both --proto options
    // are needed, since --location follows redirects and these must stay on https too.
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
    // With the null device as input, a tool that asks a question reads end of file instead of
    // waiting for an answer nobody can type. The redirections stay set on the process for both
    // tools.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    // the tools' error output is kept for the failure box
    reason.clear();
    // fail keeps the first reason it is given, so a cause left from an earlier run would hide the
    // new one.
    details.clear();

    if (!download(process)) {
        showFailure();
        return;
    }
    QMessageBox::information(parent, tr("Downloading SAP Components"),
                             tr("SAP Components are now downloaded.\nUnzipping..."),
                             QMessageBox::Ok);
    // The library check runs only if unzip succeeded. If unzip failed, it has already recorded its
    // reason and the fail call below changes nothing; the message below therefore appears only
    // when unpacking went well but the library is not there.
    if (!unzip(process) || !QFileInfo::exists(libraryPath())) {
        fail(tr("The archive holds no %1.").arg(rfcLibraryFileName()));
        showFailure();
        return;
    }
    QMessageBox::information(parent, tr("Installing SAP Components"),
                             tr("Success!\nSAP Components are installed."), QMessageBox::Ok);
    // Reached only on success. After a failed unpacking the archive stays in the folder until the
    // next download removes it.
    QFile::remove(archivePath());
}

void SapComponentsInstaller::fail(const QString &why, const QString &toolOutput)
{
    if (!reason.isEmpty())
        return;
    reason = why;
    details = toolOutput.trimmed();
}

bool SapComponentsInstaller::download(QProcess &process)
{
    const QString program = curlProgram();
    const QString url = downloadUrl();
    // Both checks come before the old archive is deleted, so a missing tool or a bad setting
    // leaves the folder as it was.
    if (program.isEmpty()) {
        fail(tr("The download tool curl was found neither beside the program nor on the PATH."));
        return false;
    }
    if (url.isEmpty()) {
        fail(tr("The setting ORVANTO_SAP_DOWNLOAD_HOST is not a host name with an optional "
                "port, so nothing was downloaded."));
        return false;
    }
    // What lies there is from an earlier attempt; only this download's archive may be unpacked.
    QFile::remove(archivePath());
    const bool ended = runTool(process, program, curlArguments(), tr("Downloading SAP Components"),
                               true, startTimeoutMs, downloadTimeoutMs);
    const QString said = QString::fromLocal8Bit(process.readAllStandardError());
    if (!ended) {
        // Cancelling is tested first because runTool returns the same false for a cancel, a failed
        // start and a timeout; only lastWait and lastFailedToStart tell them apart.
        if (lastWait == Wait::Cancelled)
            fail(tr("The download was cancelled."));
        else if (lastFailedToStart)
            fail(tr("The download tool %1 could not be started.").arg(program));
        else
            fail(tr("The download did not end in time and was stopped."), said);
        return false;
    }
    // Tested before the exit code, which has no meaning for a process that crashed.
    if (process.exitStatus() != QProcess::NormalExit) {
        fail(tr("The download tool ended abnormally."), said);
        return false;
    }
    if (process.exitCode() != 0) {
        fail(tr("The download failed: curl ended with exit code %1.").arg(process.exitCode()),
             said);
        return false;
    }
    if (!QFileInfo::exists(archivePath())) {
        fail(tr("The download wrote no archive."), said);
        return false;
    }
    return true;
}

bool SapComponentsInstaller::unzip(QProcess &process)
{
    const QString program = unzipProgram();
    if (program.isEmpty()) {
        fail(tr("The unzip tool was found neither beside the program nor on the PATH."));
        return false;
    }
    // 1 is unzip's "done, with warnings"; anything else left the earlier files in place.
    const bool ended =
        runTool(process, program, unzipArguments(), tr("Unzipping SAP Components"), false, -1, -1);
    const QString said = QString::fromLocal8Bit(process.readAllStandardError());
    // No timeout message is needed here: the limits of -1 passed to runTool mean that waitWhile
    // never starts its timer.
    if (!ended || process.exitStatus() != QProcess::NormalExit ||
        (process.exitCode() != 0 && process.exitCode() != 1)) {
        fail(tr("Unpacking the archive failed (unzip exit code %1).").arg(process.exitCode()),
             said);
        return false;
    }
    return true;
}

// Runs one tool to its end in two waits, first for leaving the Starting state, then for leaving
// Running, each with its own limit. The result says only that the tool ended by itself; the exit
// status, exit code and error output stay in the process for the caller to judge.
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
    // A failed start also leaves the Starting state, so the first wait reports Done for it. Only
    // the flag set by errorOccurred shows that there is nothing to wait for.
    if (wait == Wait::Done && !failedToStart)
        wait = waitWhile(process, QProcess::Running, finishTimeout, progress);
    if (process.state() != QProcess::NotRunning) {
        // Still starting or running after the wait, or cancelled: what it wrote is no use.
        process.kill();
        // Gives the killed process up to five seconds to be gone, so that its exit is collected
        // before the caller reads from it.
        process.waitForFinished(5000);
    }
    delete progress;
    // The handler refers to a local variable of this call, while the process lives on and is
    // started again for the next tool.
    QObject::disconnect(onError);
    lastWait = wait;
    lastFailedToStart = failedToStart;
    return wait == Wait::Done && !failedToStart;
}

QProgressDialog *SapComponentsInstaller::showProgress(const QString &title, bool cancellable)
{
    auto *progress = new QProgressDialog(parent);
    progress->setObjectName(QStringLiteral("sapInstallerProgress"));
    progress->setWindowTitle(title);
    progress->setLabelText(title + QStringLiteral("..."));
    progress->setWindowModality(Qt::ApplicationModal);
    // An empty range turns the bar into a busy indicator, as no progress figures are read from the
    // tools.
    progress->setRange(0, 0);
    // the window's title must fit its frame, whatever the label asks for
    progress->setMinimumWidth(progress->fontMetrics().horizontalAdvance(title) + 160);
    // Shows the dialog without the delay that QProgressDialog applies by default.
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    if (!cancellable)
        progress->setCancelButton(nullptr);
    progress->show();
    return progress;
}

// Waits while the process is in the given state. A negative timeout means no limit, and a null
// progress means that no cancel is watched.
SapComponentsInstaller::Wait SapComponentsInstaller::waitWhile(QProcess &process, int state,
                                                               int timeoutMs,
                                                               QProgressDialog *progress)
{
    // The process may have moved on before this call. Its stateChanged signal would then be past,
    // and the loop could wait for something that never comes.
    if (process.state() != state)
        return Wait::Done;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // The loop is the context object, so these connections end with it and cannot reach a loop
    // that is gone.
    QObject::connect(&process, &QProcess::stateChanged, &loop, [&](QProcess::ProcessState now) {
        if (now != state)
            loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (progress)
        QObject::connect(progress, &QProgressDialog::canceled, &loop, &QEventLoop::quit);
    if (timeoutMs >= 0)
        timer.start(timeoutMs);
    // a Cancel pressed while the tool was still starting has been signalled already
    if (progress && progress->wasCanceled())
        return Wait::Cancelled;
    loop.exec();
    // The state is read before the cancel flag, so a tool that ended just as Cancel was pressed
    // counts as done.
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
    // the reason and the tool's own words come beside the text, which stays as it is
    QMessageBox box(QMessageBox::Warning, tr("Downloading SAP Components"), text, QMessageBox::Ok,
                    parent);
    box.setObjectName(QStringLiteral("sapInstallerFailure"));
    if (!reason.isEmpty())
        box.setInformativeText(reason);
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.exec();
}
