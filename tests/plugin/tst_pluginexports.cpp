// What the plug-in's dynamic symbol table offers a process that loads it: the two functions the
// host's loader resolves, and nothing of the internals, Qt's templates or the C++ runtime.
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

class TestPluginExports : public QObject
{
    Q_OBJECT

private slots:
    void onlyTheEntryPoints()
    {
        QProcess nm;
        nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                        QStringLiteral(PLUGIN_FILE)});
        QVERIFY2(nm.waitForFinished(60000), qPrintable(nm.errorString()));
        QVERIFY2(nm.exitStatus() == QProcess::NormalExit && nm.exitCode() == 0,
                 nm.readAllStandardError().constData());

        // "ADDRESS TYPE NAME[@VERSION]"
        static const QRegularExpression line(QStringLiteral("^[0-9a-fA-F]+ (\\S) ([^@\\s]+)"));
        QStringList exported;
        QStringList notFunctions;
        const QStringList lines = QString::fromLocal8Bit(nm.readAllStandardOutput())
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &text : lines) {
            const QRegularExpressionMatch m = line.match(text);
            QVERIFY2(m.hasMatch(), qPrintable(text));
            exported << m.captured(2);
            if (m.captured(1) != QLatin1String("T"))
                notFunctions << text;
        }
        exported.sort();
        QCOMPARE(exported, (QStringList{QStringLiteral("qt_plugin_instance"),
                                        QStringLiteral("qt_plugin_query_verification_data")}));
        QVERIFY2(notFunctions.isEmpty(), qPrintable(notFunctions.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestPluginExports)
#include "tst_pluginexports.moc"
