// The column chooser in a program folder without the RFC library: the error is logged and
// nothing opens.
#include "modalanswer.h"
#include "panelfixture.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QtTest>

class TestPanelColumnsNoLibrary : public QObject
{
    Q_OBJECT

private slots:
    void missingLibraryStopsAfterTheLog()
    {
        QVERIFY(!QFileInfo::exists(QCoreApplication::applicationDirPath() + "/libsapnwrfc.so"));
        PanelFixture f;
        f.action.tableName = "ZPANEL";
        f.action.columns = QStringList{"A"};
        f.open();
        QString opened;
        const auto answer = whenModal([&](QWidget *dialog) {
            opened = QString::fromLatin1(dialog->metaObject()->className());
            dialog->close();
        });
        QTest::mouseClick(f.find<QPushButton>("pbColumns"), Qt::LeftButton);
        // A chooser runs its dialog modally inside the click, so by now any dialog has come and
        // gone; one shown without a modal loop would still be up.
        QVERIFY2(opened.isEmpty(), qPrintable(opened));
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY2(!(w->isVisible() && qobject_cast<QDialog *>(w)), w->metaObject()->className());
        const QStringList errors = f.host.texts(1);
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors[0].contains("Cannot load/find SAP DLL's"));
        QVERIFY(errors[0].contains(QCoreApplication::applicationDirPath() + "/libsapnwrfc.so"));
        QCOMPARE(f.action.columns, QStringList{"A"});
        QCOMPARE(f.changed(), 0);
        QVERIFY(f.action.errorFlag);
        QCOMPARE(f.globals.runState.load(), int(GlobalParameters::Failed));
    }
};

QTEST_MAIN(TestPanelColumnsNoLibrary)
#include "tst_panelcolumns_nolib.moc"
