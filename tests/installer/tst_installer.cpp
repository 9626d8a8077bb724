// The SAP components installer end to end: curl against a local HTTPS server with a test
// certificate (or a stand-in curl beside the application), the real unzip, the message boxes.
#include "../ui_panel/messageboxwatcher.h"
#include "httpsfileserver.h"
#include "ziparchive.h"

#include "sap/saprfclibrary.h"
#include "ui/panel/sapcomponentsinstaller.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Both the expected address and the entry in the test server use this path.
const QString archivePath = QStringLiteral("/ODBC/ODBC_drivers_SAP/RFC/sapnwrfc_x64.zip");

// Replaces an existing file, and counts a short write as a failure.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// The marker keeps a missing file apart from an empty one and shows up in the output of a failed
// comparison.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Records the titles of the installer's progress dialogs while they show.
struct ProgressWatcher
{
    // A set, because the timer meets the same dialog many times.
    QSet<QString> titles;
    // Stays true when no dialog was seen, so it says something only together with titles.
    bool modal = true;
    QTimer timer;
    ProgressWatcher()
    {
        // Polling works while the installer waits in an event loop; if it blocked the thread, no
        // dialog would be recorded.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *p = qobject_cast<QProgressDialog *>(w);
                if (p && p->isVisible() && p->objectName() == "sapInstallerProgress") {
                    titles.insert(p->windowTitle());
                    modal = modal && p->windowModality() == Qt::ApplicationModal;
                }
            }
        });
        timer.start(5);
    }
};

} // namespace

// The certificate and the server last for the whole run. The directory, the expected address, the
// environment settings and the served archive are set anew by init before each test, so a test may
// change them freely.
class TestInstaller : public QObject
{
    Q_OBJECT

    QTemporaryDir keys;
    // Serves both as the server's certificate and as the authority curl is told to accept, since
    // it is self-signed.
    QString certificate;
    HttpsFileServer server;
    QByteArray library = "ELF stand-in of the RFC library, new release\n";

    // Replacing the pointer deletes the directory of the previous test with all it holds.
    std::unique_ptr<QTemporaryDir> root;
    QString app;
    // Goes into failureText too, so a test that changes the host must change this as well.
    QString downloadUrl;

    QString failureText() const
    {
        return "ERROR: SAP Components are not installed.\n\nPlease unzip manually the zip file "
               "downloaded from:\n  " +
               downloadUrl + "\ninside the directory:\n  " + app;
    }

    // A curl beside the application: records its arguments, then does what the test says.
    void installStandInCurl(const QString &behaviour)
    {
        // The script goes to curl/curl next to the app directory, inside the same temporary root.
        QVERIFY(QDir().mkpath(root->path() + "/curl"));
        const QString script = root->path() + "/curl/curl";
        // Writes one argument per line, so arguments with blanks stay whole, and does so before
        // the given behaviour runs. The exit code of that behaviour is the one the installer sees.
        QVERIFY(writeFile(script, "#!/bin/sh\n"
                                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                      root->filePath("curl-args").toUtf8() + "\"\n" +
                                      behaviour.toUtf8() + "\n"));
        // A newly written file is not executable, so the installer could not start it without
        // this.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The watcher must exist before the call, because the message boxes appear while run() is
    // still going.
    void runInstaller(MessageBoxWatcher &boxes, int downloadTimeoutMs = 60000)
    {
        QWidget panel;
        panel.show();
        SapComponentsInstaller installer(&panel, app);
        installer.downloadTimeoutMs = downloadTimeoutMs;
        installer.run();
        // Without any box the installer ended silently, which counts as a failure in all tests
        // that use this helper.
        QCOMPARE(boxes.boxes.isEmpty(), false);
    }

private slots:
    void initTestCase()
    {
        // tools/install-deps.sh installs them: a machine without them fails, it does not skip
        for (const char *tool : {"openssl", "curl", "unzip"})
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
        certificate = keys.filePath("cert.pem");
        QProcess openssl;
        openssl.start("openssl",
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                       keys.filePath("key.pem"), "-out", certificate, "-days", "1", "-subj",
                       "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        QVERIFY(openssl.waitForFinished(60000));
        QCOMPARE(openssl.exitCode(), 0);
        QVERIFY2(server.start(certificate, keys.filePath("key.pem")), qPrintable(server.errorText));
    }

    void init()
    {
        root = std::make_unique<QTemporaryDir>();
        app = root->path() + "/app";
        QVERIFY(QDir().mkpath(app));
        const QString host = QStringLiteral("127.0.0.1:%1").arg(server.port());
        // Set before each test, which also undoes what the previous test changed or unset.
        qputenv("ORVANTO_SAP_DOWNLOAD_HOST", host.toUtf8());
        qputenv("ORVANTO_SAP_DOWNLOAD_CA", certificate.toUtf8());
        downloadUrl = "https://" + host + archivePath;
        // Replaces the archive a previous test may have served under the same path.
        server.serve(archivePath,
                     zipArchive({{rfcLibraryFileName(), library}, {"sapnwrfc.ini", "TRACE=0\n"}}));
        // The server is shared, and the tests compare the exact list of requests.
        server.requests.clear();
    }

    void settings()
    {
        QCOMPARE(SapComponentsInstaller::downloadUrl(), downloadUrl);
        // An empty setting counts as none and gives the default host.
        qputenv("ORVANTO_SAP_DOWNLOAD_HOST", "");
        QCOMPARE(SapComponentsInstaller::downloadUrl(),
                 "https://downloads.orvanto.example" + archivePath);
        // Each of these would be more than a host and port: a path, a user name, a blank, a query,
        // or a word that curl would take for an option. The address must come back empty.
        for (const char *bad : {"evil.example/x", "user@evil.example", "a b", "x?y", "-k"}) {
            qputenv("ORVANTO_SAP_DOWNLOAD_HOST", bad);
            QVERIFY2(SapComponentsInstaller::downloadUrl().isEmpty(), bad);
        }
        // Colons inside the brackets belong to the IPv6 address, and the port follows them.
        qputenv("ORVANTO_SAP_DOWNLOAD_HOST", "[::1]:8443");
        QCOMPARE(SapComponentsInstaller::downloadUrl(), "https://[::1]:8443" + archivePath);
    }

    void installs()
    {
        MessageBoxWatcher boxes;
        ProgressWatcher progress;
        runInstaller(boxes);
        // One box after the download and one after unpacking.
        QCOMPARE(boxes.boxes.size(), 2);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Downloading SAP Components"));
        QCOMPARE(boxes.boxes[0].text,
                 QStringLiteral("SAP Components are now downloaded.\nUnzipping..."));
        QCOMPARE(boxes.boxes[1].title, QStringLiteral("Installing SAP Components"));
        QCOMPARE(boxes.boxes[1].text, QStringLiteral("Success!\nSAP Components are installed."));
        QCOMPARE(readFile(app + '/' + rfcLibraryFileName()), library);
        QCOMPARE(readFile(app + "/sapnwrfc.ini"), QByteArray("TRACE=0\n"));
        // The archive is removed once its content is installed.
        QVERIFY(!QFileInfo::exists(app + "/sap.zip"));
        QCOMPARE(server.requests, QStringList{archivePath});
        // the event loop ran while the tools did: the progress dialogs showed
        QVERIFY(progress.titles.contains("Downloading SAP Components"));
        QVERIFY(progress.modal);
    }

    void overwritesAnEarlierInstallation()
    {
        // unzip asks before it replaces a file unless told otherwise, so both files are there
        // beforehand to show that the update goes through without an answer.
        QVERIFY(writeFile(app + '/' + rfcLibraryFileName(), "old release"));
        QVERIFY(writeFile(app + "/sapnwrfc.ini", "TRACE=3\n"));
        MessageBoxWatcher boxes;
        runInstaller(boxes);
        QCOMPARE(boxes.texts().last(), QStringLiteral("Success!\nSAP Components are installed."));
        QCOMPARE(readFile(app + '/' + rfcLibraryFileName()), library);
        QCOMPARE(readFile(app + "/sapnwrfc.ini"), QByteArray("TRACE=0\n"));
    }

    void noArchiveOnTheServer()
    {
        // a server that has no such file answers 404
        HttpsFileServer empty;
        // Uses the same certificate, so the connection itself succeeds and only the missing file
        // makes the download fail.
        QVERIFY(empty.start(certificate, keys.filePath("key.pem")));
        const QString host = QStringLiteral("127.0.0.1:%1").arg(empty.port());
        qputenv("ORVANTO_SAP_DOWNLOAD_HOST", host.toUtf8());
        downloadUrl = "https://" + host + archivePath;
        MessageBoxWatcher boxes;
        runInstaller(boxes);
        // The request did arrive, which rules out a failed connection as the cause.
        QCOMPARE(empty.requests, QStringList{archivePath});
        // A single box: unpacking was not announced.
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Downloading SAP Components"));
        QCOMPARE(boxes.boxes[0].text, failureText());
        QVERIFY(!QFileInfo::exists(app + "/sap.zip"));
        QVERIFY(!QFileInfo::exists(app + '/' + rfcLibraryFileName()));
    }

    void archiveWithoutTheLibraryStays()
    {
        const QByteArray archive = zipArchive({{"readme.txt", "nothing useful"}});
        server.serve(archivePath, archive);
        MessageBoxWatcher boxes;
        runInstaller(boxes);
        // The download counts as successful, and the failure comes after unpacking, when the
        // library is not there.
        QCOMPARE(boxes.texts(),
                 (QStringList{"SAP Components are now downloaded.\nUnzipping...", failureText()}));
        // The archive stays, as the message asks the user to unzip it by hand.
        QCOMPARE(readFile(app + "/sap.zip"), archive);
        QVERIFY(!QFileInfo::exists(app + '/' + rfcLibraryFileName()));
    }

    void serverCertificateIsVerified()
    {
        // Without this setting curl knows just the usual authorities and refuses the self-signed
        // certificate.
        qunsetenv("ORVANTO_SAP_DOWNLOAD_CA");
        MessageBoxWatcher boxes;
        runInstaller(boxes);
        QCOMPARE(boxes.texts(), QStringList{failureText()});
        QVERIFY(!QFileInfo::exists(app + '/' + rfcLibraryFileName()));
    }

    void standInCurlBesideTheApplication()
    {
        const QString prepared = root->filePath("prepared.zip");
        QVERIFY(writeFile(prepared, zipArchive({{rfcLibraryFileName(), "from the stand-in"}})));
        // The relative name works because curl is started with the app directory as its working
        // directory.
        installStandInCurl("cp \"" + prepared + "\" sap.zip");
        MessageBoxWatcher boxes;
        runInstaller(boxes);
        QCOMPARE(boxes.texts().last(), QStringLiteral("Success!\nSAP Components are installed."));
        QCOMPARE(readFile(app + '/' + rfcLibraryFileName()), QByteArray("from the stand-in"));
        // Shows that the curl beside the application was taken and not the installed one.
        QVERIFY(server.requests.isEmpty());

        const QStringList args = QString::fromUtf8(readFile(root->filePath("curl-args")))
                                     .split('\n', Qt::SkipEmptyParts);
        // The address comes last, after the options.
        QCOMPARE(args.last(), downloadUrl);
        for (const char *wanted : {"--fail", "--globoff"})
            QVERIFY2(args.contains(wanted), wanted);
        // When an option is missing, indexOf gives -1 and this reads the first argument, which
        // does not match the wanted value.
        QCOMPARE(args.value(args.indexOf("--output") + 1), QStringLiteral("sap.zip"));
        QCOMPARE(args.value(args.indexOf("--cacert") + 1), certificate);
        // With the equals sign curl allows https and nothing else.
        QCOMPARE(args.value(args.indexOf("--proto") + 1), QStringLiteral("=https"));
        QVERIFY(!args.contains("-k") && !args.contains("--insecure"));
    }

    void failedDownloadIsNotUnpacked()
    {
        // curl's exit code counts even when a file was written
        const QString prepared = root->filePath("prepared.zip");
        QVERIFY(writeFile(prepared, zipArchive({{rfcLibraryFileName(), "partial"}})));
        // Leaves a complete archive behind but ends with 22, the code curl gives for an HTTP error
        // under --fail.
        installStandInCurl("cp \"" + prepared + "\" sap.zip; exit 22");
        MessageBoxWatcher boxes;
        runInstaller(boxes);
        QCOMPARE(boxes.texts(), QStringList{failureText()});
        QVERIFY(!QFileInfo::exists(app + '/' + rfcLibraryFileName()));
    }

    void hangingDownloadIsStopped()
    {
        // exec replaces the shell, so stopping the process stops the sleep itself and leaves no
        // child running.
        installStandInCurl("exec sleep 30");
        MessageBoxWatcher boxes;
        QElapsedTimer clock;
        clock.start();
        runInstaller(boxes, 300);
        // Far above the limit of 300 ms, to allow for slow machines, yet well below the 30 seconds
        // of the sleep.
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(boxes.texts(), QStringList{failureText()});
    }

    void brokenArchiveOverAnEarlierInstallation()
    {
        // the earlier library is still there, but this update did not happen
        QVERIFY(writeFile(app + '/' + rfcLibraryFileName(), "old release"));
        server.serve(archivePath, "this is not a zip archive at all");
        MessageBoxWatcher boxes;
        runInstaller(boxes);
        // The library from before is present, so its mere existence must not be taken for success.
        QCOMPARE(boxes.texts().last(), failureText());
        QCOMPARE(readFile(app + '/' + rfcLibraryFileName()), QByteArray("old release"));
        QVERIFY(QFileInfo::exists(app + "/sap.zip"));
    }

    // how picks the set-up, reason is looked for in the informative text and details in the
    // detailed text. Empty details mean that no message of curl may appear there.
    void failureSaysWhy_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("details");
        // 7 is curl's exit code for a host it could not connect to.
        QTest::newRow("connection refused") << "refused"
                                            << "curl ended with exit code 7"
                                            << "Failed to connect";
        QTest::newRow("cancelled") << "cancel"
                                   << "The download was cancelled."
                                   << "";
        QTest::newRow("no library in the archive")
            << "nolibrary"
            << "The archive holds no " + rfcLibraryFileName() << "";
    }

    void failureSaysWhy()
    {
        QFETCH(QString, how);
        QFETCH(QString, reason);
        QFETCH(QString, details);
        // Declared outside the branches because it has to tick while runInstaller is waiting.
        QTimer canceller;
        if (how == "refused") {
            // a port nobody listens on any more
            QTcpServer probe;
            // The system picks a free port; closing the probe leaves a number where a connection
            // is refused.
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            const QString host = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
            probe.close();
            qputenv("ORVANTO_SAP_DOWNLOAD_HOST", host.toUtf8());
            downloadUrl = "https://" + host + archivePath;
        } else if (how == "cancel") {
            installStandInCurl("exec sleep 30");
            // the user presses Cancel in the progress window
            QObject::connect(&canceller, &QTimer::timeout, [] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *p = qobject_cast<QProgressDialog *>(w); p && p->isVisible())
                        if (auto *button = p->findChild<QPushButton *>())
                            button->click();
            });
            // Repeats, since the progress window may not be up at the first tick.
            canceller.start(50);
        } else {
            server.serve(archivePath, zipArchive({{"readme.txt", "nothing useful"}}));
        }
        MessageBoxWatcher boxes;
        runInstaller(boxes);
        canceller.stop();
        // The archive without the library gives the download box first, so the failure is the last
        // box in all three cases.
        const MessageBoxWatcher::Box &box = boxes.boxes.last();
        // the text stays as it was; the reason comes beside it, with a warning icon
        QCOMPARE(box.text, failureText());
        QCOMPARE(box.icon, QMessageBox::Warning);
        QVERIFY2(box.informativeText.contains(reason), qPrintable(box.informativeText));
        if (details.isEmpty())
            QVERIFY(!box.detailedText.contains("curl:"));
        else
            QVERIFY2(box.detailedText.contains(details), qPrintable(box.detailedText));
    }

    void progressWindowFitsItsTitle()
    {
        // Keeps the progress window open for about 0.3 seconds, enough for many looks at 5 ms
        // intervals.
        installStandInCurl("sleep 0.3; exit 22");
        QStringList clipped;
        QTimer look;
        // The window must be at least 100 pixels wider than its title, measured in the dialog's
        // own font, to leave room for the frame and buttons of the title bar.
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *p = qobject_cast<QProgressDialog *>(w);
                    p && p->isVisible() &&
                    p->width() < p->fontMetrics().horizontalAdvance(p->windowTitle()) + 100)
                    clipped.append(p->windowTitle());
        });
        look.start(5);
        MessageBoxWatcher boxes;
        runInstaller(boxes);
        QCOMPARE(clipped, QStringList());
    }

    void unsafeHostSettingStartsNothing()
    {
        installStandInCurl("exit 0");
        qputenv("ORVANTO_SAP_DOWNLOAD_HOST", "evil.example/steal?x=");
        // The message still shows the address put together from the refused setting, although
        // nothing is fetched from it.
        downloadUrl = "https://evil.example/steal?x=" + archivePath;
        MessageBoxWatcher boxes;
        runInstaller(boxes);
        QCOMPARE(boxes.texts(), QStringList{failureText()});
        QVERIFY(!QFileInfo::exists(root->filePath("curl-args")));
    }
};

// Creates a QApplication, which the panel, the dialogs and the message boxes need.
QTEST_MAIN(TestInstaller)
#include "tst_installer.moc"
