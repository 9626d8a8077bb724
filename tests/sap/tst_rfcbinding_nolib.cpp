// Runs from a folder without the RFC library, then puts the library beside itself: the missing
// library is reported with its full path, and a later request binds it without a restart.
#include "engine/told.h"
#include "plugin/sapreader.h"
#include "sap/saprfclibrary.h"

#include <globalparameters.h>
#include <mainui.h>

#include <QtTest>

#include <thread>

class TestRfcBindingNoLib : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void missingLibrary_data();
    void missingLibrary();
    void laterBindWithoutRestart();

private:
    QString libraryPath;
};

void TestRfcBindingNoLib::initTestCase()
{
    libraryPath = QCoreApplication::applicationDirPath() + QStringLiteral("/libsapnwrfc.so");
    QCOMPARE(rfcLibraryPath(), libraryPath);
    QFile::remove(libraryPath);
}

void TestRfcBindingNoLib::cleanupTestCase()
{
    // The next run of this test starts without the library again.
    QFile::remove(libraryPath);
}

void TestRfcBindingNoLib::missingLibrary_data()
{
    QTest::addColumn<QByteArray>("fileContent");
    QTest::addColumn<bool>("fileThere");
    QTest::newRow("no file") << QByteArray() << false;
    QTest::newRow("not a library") << QByteArray("this is no shared object\n") << true;
}

void TestRfcBindingNoLib::missingLibrary()
{
    QFETCH(QByteArray, fileContent);
    QFETCH(bool, fileThere);
    QFile::remove(libraryPath);
    if (fileThere) {
        QFile file(libraryPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fileContent);
    }

    RecordingMainUI log;
    MainUI::setBackend(&log);
    GlobalParameters params;
    params.runState = GlobalParameters::Running;
    SAPReader action(XMLNode(), &params);
    QVERIFY(told(action, ensureRfcLibrary()).ended());
    MainUI::setBackend(nullptr);

    QCOMPARE(log.entries().size(), 1);
    QCOMPARE(log.entries().first().level, 1);
    QCOMPARE(log.entries().first().text,
             QStringLiteral("\nERROR: Cannot load/find SAP DLL's:\nI am searching for '") +
                 libraryPath +
                 QStringLiteral("'.\nPlease install (or update) Additional Components to access "
                                "SAP first.\n"));
    QCOMPARE(params.runState.load(), int(GlobalParameters::Failed));
    QVERIFY(action.errorFlag);
    QVERIFY(!action.warningFlag);
    QVERIFY(!sapRfcLibrary().isBound());
    QFile::remove(libraryPath);
}

void TestRfcBindingNoLib::laterBindWithoutRestart()
{
    const QString installed =
        qEnvironmentVariable("ORVANTO_BIN_DIR") + QStringLiteral("/libsapnwrfc.so");
    QVERIFY2(QFile::copy(installed, libraryPath), qPrintable(installed));

    RecordingMainUI log;
    MainUI::setBackend(&log);
    GlobalParameters params;
    params.runState = GlobalParameters::Running;
    SAPReader first(XMLNode(), &params);
    SAPReader second(XMLNode(), &params);
    // Two actions that start together: one binds, the other waits and finds the table bound.
    bool firstMissing = true, secondMissing = true;
    std::thread a([&] { firstMissing = told(first, ensureRfcLibrary()).ended(); });
    std::thread b([&] { secondMissing = told(second, ensureRfcLibrary()).ended(); });
    a.join();
    b.join();
    MainUI::setBackend(nullptr);

    QVERIFY(!firstMissing);
    QVERIFY(!secondMissing);
    QVERIFY(log.entries().isEmpty());
    QCOMPARE(params.runState.load(), int(GlobalParameters::Running));
    QVERIFY(!first.errorFlag && !second.errorFlag);
    const SAPRfcLibrary &rfc = sapRfcLibrary();
    QVERIFY(rfc.isBound());
    // Every required entry point is there; an optional one is whatever the library offers,
    // and its absence is no reason to refuse the library.
#define EXPECT_RESOLVED(name) QVERIFY2(rfc.name, #name);
#define EXPECT_AS_OFFERED(name)                                                                    \
    QVERIFY2(reinterpret_cast<QFunctionPointer>(rfc.name) == QLibrary(libraryPath).resolve(#name), \
             #name);
    ORVANTO_RFC_ENTRY_POINTS(EXPECT_RESOLVED, EXPECT_AS_OFFERED)
#undef EXPECT_RESOLVED
#undef EXPECT_AS_OFFERED

    // Bound for good: removing the file changes nothing for later requests.
    QFile::remove(libraryPath);
    QVERIFY(told(first, ensureRfcLibrary()).goesOn());
}

QTEST_GUILESS_MAIN(TestRfcBindingNoLib)
#include "tst_rfcbinding_nolib.moc"
