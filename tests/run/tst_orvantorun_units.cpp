#include "commandline.h"
#include "csvwriter.h"

#include <onerow.h>

#include <QTemporaryFile>
#include <QTest>

class TestOrvantoRunUnits : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void csvQuoting_data();
    void csvQuoting();
    void csvRowsAndHeader();
};

void TestOrvantoRunUnits::parse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>(
        "summary"); // graph|output|input|save|null|plain|quiet|vars, or the error
    qputenv("ORVANTO_TEST_VAR", "from-env");
    QTest::newRow("graph only") << QStringList{"g.xml"} << true << "g.xml||||0|0|0|";
    QTest::newRow("all options") << QStringList{"-o",     "o.csv", "--input",           "in.txt",
                                                "--null", "NULL",  "--plain-passwords", "-q",
                                                "--var",  "A=1",   "--var=B=x=y",       "g.xml"}
                                 << true << "g.xml|o.csv|in.txt||NULL|1|1|A=1,B=x=y";
    QTest::newRow("save") << QStringList{"--save", "s.xml", "g.xml"} << true
                          << "g.xml|||s.xml|0|0|0|";
    QTest::newRow("var from environment") << QStringList{"--var", "ORVANTO_TEST_VAR", "g.xml"}
                                          << true << "g.xml||||0|0|0|ORVANTO_TEST_VAR=from-env";
    QTest::newRow("no graph") << QStringList{"-q"} << false << "no graph file given";
    QTest::newRow("two graphs") << QStringList{"a", "b"} << false
                                << "one graph file expected, got 2";
    QTest::newRow("unknown option")
        << QStringList{"--frobnicate", "g"} << false << "unknown option --frobnicate";
    QTest::newRow("missing value") << QStringList{"g.xml", "-o"} << false << "-o needs a file name";
    QTest::newRow("unset variable")
        << QStringList{"--var", "ORVANTO_NOT_SET_ANYWHERE", "g"} << false
        << "--var ORVANTO_NOT_SET_ANYWHERE: no such environment variable";
    QTest::newRow("bad variable name")
        << QStringList{"--var", "1=2", "g"} << false << "--var: '1' is not a variable name";
}

void TestOrvantoRunUnits::parse()
{
    QFETCH(QStringList, args);
    QFETCH(bool, ok);
    QFETCH(QString, summary);
    RunOptions o;
    QString error;
    QCOMPARE(parseCommandLine(args, &o, &error), ok);
    if (!ok) {
        QCOMPARE(error, summary);
        return;
    }
    QStringList vars;
    for (const auto &v : o.variables)
        vars.append(v.first + u'=' + v.second);
    const QString got = QStringList{o.graph,
                                    o.output,
                                    o.inputFile,
                                    o.saveFile,
                                    o.nullText.isEmpty() ? QStringLiteral("0") : o.nullText,
                                    QString::number(o.plainPasswords),
                                    QString::number(o.quiet),
                                    vars.join(u',')}
                            .join(u'|');
    QCOMPARE(got, summary);
}

void TestOrvantoRunUnits::csvQuoting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("plain") << QStringLiteral("abc") << QByteArray("abc");
    QTest::newRow("comma") << QStringLiteral("a,b") << QByteArray("\"a,b\"");
    QTest::newRow("quote") << QStringLiteral("say \"hi\"") << QByteArray("\"say \"\"hi\"\"\"");
    QTest::newRow("line feed") << QStringLiteral("a\nb") << QByteArray("\"a\nb\"");
    QTest::newRow("carriage return") << QStringLiteral("a\rb") << QByteArray("\"a\rb\"");
    QTest::newRow("non-ascii") << QStringLiteral("Zürich") << QByteArray("Z\xC3\xBCrich");
    QTest::newRow("blanks kept") << QStringLiteral(" a ") << QByteArray(" a ");
}

void TestOrvantoRunUnits::csvQuoting()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    QByteArray line;
    CsvWriter::appendField(line, text);
    QCOMPARE(line, field);
}

void TestOrvantoRunUnits::csvRowsAndHeader()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    std::FILE *out = std::fopen(QFile::encodeName(file.fileName()).constData(), "wb");
    QVERIFY(out);
    {
        CsvWriter csv(out, QStringLiteral("<null>"));
        OneRow row;
        row.setValues({QStringLiteral("1"), QString(), QStringLiteral(""), QStringLiteral("x,y"),
                       QStringLiteral("<null>")});
        row.setColName(0, QStringLiteral("KUNNR"));
        row.setColName(1, QStringLiteral("Name, 1"));
        csv.rowReady(0, row);
        csv.rowReady(0, row);
        csv.finish({QStringLiteral("ignored")});
        QCOMPARE(csv.rows(), quint64(2));
        QVERIFY(!csv.failed());
    }
    std::fclose(out);
    QCOMPARE(file.readAll(), QByteArray("KUNNR,\"Name, 1\",,,\n1,<null>,,\"x,y\",\"<null>\"\n"
                                        "1,<null>,,\"x,y\",\"<null>\"\n"));

    QTemporaryFile empty;
    QVERIFY(empty.open());
    std::FILE *out2 = std::fopen(QFile::encodeName(empty.fileName()).constData(), "wb");
    CsvWriter csv(out2, QString());
    csv.finish({QStringLiteral("A"), QStringLiteral("B")});
    std::fclose(out2);
    QCOMPARE(empty.readAll(), QByteArray("A,B\n"));

    QTemporaryFile unnamed;
    QVERIFY(unnamed.open());
    std::FILE *out3 = std::fopen(QFile::encodeName(unnamed.fileName()).constData(), "wb");
    CsvWriter nothing(out3, QString());
    nothing.finish({QString(), QString()});
    std::fclose(out3);
    QCOMPARE(unnamed.readAll(), QByteArray());
}

QTEST_GUILESS_MAIN(TestOrvantoRunUnits)
#include "tst_orvantorun_units.moc"
