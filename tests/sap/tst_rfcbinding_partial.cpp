// Runs beside an RFC library that has RfcOpenConnection but lacks another entry point.
#include "engine/told.h"
#include "plugin/sapreader.h"
#include "sap/saprfclibrary.h"

#include <globalparameters.h>
#include <mainui.h>

#include <QtTest>

#include <dlfcn.h>

// Asks for an incomplete library twice and then tries to connect with the same action. A refused
// library must leave nothing behind, neither a bound table nor a loaded file.
class TestRfcBindingPartial : public QObject
{
    Q_OBJECT
private slots:
    void incompleteLibraryCountsAsMissing();
};

void TestRfcBindingPartial::incompleteLibraryCountsAsMissing()
{
    // The library has to lie beside the test program; without it the test would only show the case
    // of a missing file.
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/libsapnwrfc.so");
    QVERIFY2(QFile::exists(path), qPrintable(path));

    RecordingMainUI log;
    MainUI::setBackend(&log);
    GlobalParameters params;
    params.runState = GlobalParameters::Running;
    SAPReader action(XMLNode(), &params);

    // The second pass shows that a failed bind is not remembered: the library is tried and
    // reported again. Log, flag and run state are reset first, since the failure changes them.
    for (int attempt = 0; attempt < 2; ++attempt) {
        log.clear();
        action.errorFlag = false;
        params.runState = GlobalParameters::Running;
        QVERIFY(told(action, ensureRfcLibrary()).ended());
        QCOMPARE(log.texts(1).size(), 1);
        // The missing entry is named at level 4 only; the level 1 message is the one for a library
        // that is not there.
        QCOMPARE(log.texts(4),
                 QStringList{QStringLiteral("The SAP library at '%1' lacks the entry point "
                                            "RfcGetCurrentRow.")
                                 .arg(path)});
        QVERIFY(log.texts(1).first().contains(QStringLiteral("I am searching for '%1'").arg(path)));
        QCOMPARE(params.runState.load(), int(GlobalParameters::Failed));
        QVERIFY(action.errorFlag);
        QVERIFY(!sapRfcLibrary().isBound());
        // A pointer left set would lead into a library that is no longer loaded.
        QVERIFY(!sapRfcLibrary().RfcGetFunctionDesc);
        QVERIFY(!sapRfcLibrary().RfcDestroyFunction);
        // Unloaded again, not just ignored.
        QVERIFY(!dlopen(QFile::encodeName(path).constData(), RTLD_LAZY | RTLD_NOLOAD));
    }

    // A connection attempt ends in the same message; the library's entries abort if called.
    params.runState = GlobalParameters::Running;
    action.errorFlag = false;
    log.clear();
    QVERIFY(told(action, action.primaryReader.openConnection()).ended());
    QCOMPARE(log.texts(1).size(), 1);
    QVERIFY(log.texts(1).first().contains(QLatin1String("Cannot load/find SAP DLL's")));
    QVERIFY(!action.primaryReader.connectionHandle());
    // The log is a local object, so the backend must let go of it before the function ends.
    MainUI::setBackend(nullptr);
}

QTEST_GUILESS_MAIN(TestRfcBindingPartial)
#include "tst_rfcbinding_partial.moc"
