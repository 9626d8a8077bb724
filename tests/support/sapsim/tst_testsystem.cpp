// The test system selects its file for its lifetime only and leaves nothing behind: a selection
// that outlived its test would hand the next test another test's system.
#include "testsystem.h"

#include <QFile>
#include <QtTest>

using namespace sapsim::fixture;

// Checks SAPSIM_SYSTEM before, during and after the life of a TestSystem, and ends with a real
// logon through the library.
class TestTestSystem : public QObject
{
    Q_OBJECT

    static QByteArray selected() { return qgetenv("SAPSIM_SYSTEM"); }

private slots:
    // QtTest calls this before each test function. A known value shows whether the old selection
    // came back or the variable was merely cleared.
    void init() { qputenv("SAPSIM_SYSTEM", "before"); }

    void selectsWhileItLives()
    {
        std::string path;
        {
            const TestSystem outer("outer", addStandard);
            path = outer.path();
            QVERIFY(QFile::exists(outer.filePath()));
            QCOMPARE(selected(), QByteArray::fromStdString(path));
            {
                const TestSystem inner("inner", addStandard);
                QCOMPARE(selected(), QByteArray::fromStdString(inner.path()));
                QVERIFY(inner.path() != path);
            }
            // The inner system must give back the outer one's path, not the value from init().
            QCOMPARE(selected(), QByteArray::fromStdString(path));
        }
        QCOMPARE(selected(), QByteArray("before"));
        QVERIFY(!QFile::exists(QString::fromStdString(path)));
    }

    void unsetStaysUnset()
    {
        // Takes away what init() has set, to reach the branch that unsets the variable again.
        qunsetenv("SAPSIM_SYSTEM");
        {
            const TestSystem system("unset");
        }
        QVERIFY(!qEnvironmentVariableIsSet("SAPSIM_SYSTEM"));
    }

    void selectsOnUseOnly()
    {
        const TestSystem system("on use", addStandard, TestSystem::Select::OnUse);
        QCOMPARE(selected(), QByteArray("before"));
        {
            const UseSystem use = system.use();
            QCOMPARE(selected(), QByteArray::fromStdString(system.path()));
        }
        QCOMPARE(selected(), QByteArray("before"));
    }

    // What the build writes is what the library reads.
    void theLibraryReadsIt()
    {
        // This user is not the demo logon, so a successful logon shows that the library read what
        // this build function wrote.
        const TestSystem system("logon", [](sapsim::SystemWriter &w) {
            addStandard(w);
            w.addUser("800", "other", "secret");
        });
        RFC_ERROR_INFO error{};
        RFC_CONNECTION_HANDLE c = openStandard(&error, "secret", "other");
        // QVERIFY2 leaves the function on failure, so a null connection never reaches the close
        // call.
        QVERIFY2(c, u8(error.message).c_str());
        rfcApi().RfcCloseConnection(c, nullptr);
    }
};

QTEST_GUILESS_MAIN(TestTestSystem)
#include "tst_testsystem.moc"
