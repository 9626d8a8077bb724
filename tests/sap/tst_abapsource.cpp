// The ABAP source that users paste into their SAP system, and its way to the clipboard.
#include "sap/abapsource.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QtTest>

// The source is loaded once and kept in two forms: the bytes for the checks of characters and line
// ends, the text for the searches. The tests only read them, so their order does not matter.
class TestAbapSource : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void plainAsciiWithCrLf();
    void interface_data();
    void interface();
    void lineWidthCommentNamesTheChoices();
    void stepsInOrder();
    void copiedUnchanged();

private:
    QByteArray bytes;
    QString text;
};

void TestAbapSource::initTestCase()
{
    // The file is read from the source tree, not from the resources, which gives copiedUnchanged()
    // something independent to compare with. When a check in initTestCase() fails, Qt Test skips
    // the other tests.
    QFile file(qEnvironmentVariable("ORVANTO_SOURCE_DIR") +
               QStringLiteral("/src/resources/ZRFC_Read_Table.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    bytes = file.readAll();
    // Latin-1 maps each byte to one character, so the CRLF line ends survive and even a stray byte
    // would not be lost.
    text = QString::fromLatin1(bytes);
    QVERIFY(!bytes.isEmpty());
}

void TestAbapSource::plainAsciiWithCrLf()
{
    // The range check holds for a signed and an unsigned char alike: a byte above 0x7f is either
    // negative or too large.
    for (char c : std::as_const(bytes))
        QVERIFY2(c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7f), "not plain ASCII");
    QVERIFY(bytes.endsWith("\r\n"));
    // A lone line feed would raise the first count but not the second: "a\r\nb\n" has two against
    // one. The next line does the same for carriage returns.
    QCOMPARE(bytes.count("\n"), bytes.count("\r\n"));
    QCOMPARE(bytes.count("\r"), bytes.count("\r\n"));
    // The classic ABAP editor takes lines of 72 characters.
    for (const QByteArray &line : bytes.split('\n'))
        QVERIFY2(line.chopped(line.endsWith('\r') ? 1 : 0).size() <= 72, line.constData());
}

void TestAbapSource::interface_data()
{
    QTest::addColumn<QString>("pattern");
    // The patterns spell out \r before $ because the text keeps its CRLF ends and $ matches just
    // before the \n. Together they make sure that nothing follows on the line.
    QTest::newRow("module") << QStringLiteral("^FUNCTION zrfc_read_table\\.\\r$");
    QTest::newRow("end") << QStringLiteral("^ENDFUNCTION\\.\\r$");
    QTest::newRow("QUERY_TABLE") << QStringLiteral(
        "VALUE\\(QUERY_TABLE\\) LIKE +DD02L-TABNAME\\r$");
    QTest::newRow("DELIMITER") << QStringLiteral(
        "VALUE\\(DELIMITER\\) LIKE +SONV-FLAG DEFAULT SPACE\\r$");
    QTest::newRow("NO_DATA") << QStringLiteral(
        "VALUE\\(NO_DATA\\) LIKE +SONV-FLAG DEFAULT SPACE\\r$");
    QTest::newRow("ROWSKIPS") << QStringLiteral(
        "VALUE\\(ROWSKIPS\\) LIKE +SOID-ACCNT DEFAULT 0\\r$");
    QTest::newRow("ROWCOUNT") << QStringLiteral(
        "VALUE\\(ROWCOUNT\\) LIKE +SOID-ACCNT DEFAULT 0\\r$");
    QTest::newRow("OPTIONS") << QStringLiteral("OPTIONS STRUCTURE +VALUEREC\\r$");
    QTest::newRow("FIELDS") << QStringLiteral("FIELDS STRUCTURE +RFC_DB_FLD\\r$");
    QTest::newRow("DATA") << QStringLiteral("DATA STRUCTURE +SDOKURL\\r$");
    // Every exception gives two rows: its entry in the interface comment, in capitals, and a RAISE
    // statement in lower case. NOT_AUTHORIZED must thus also appear as "RAISE not_authorized." on
    // an indented line, so a documented exception that is never raised fails.
    for (const char *exception : {"TABLE_NOT_AVAILABLE", "TABLE_WITHOUT_DATA", "FIELD_NOT_VALID",
                                  "NOT_AUTHORIZED", "DATA_BUFFER_EXCEEDED"}) {
        QTest::newRow(exception) << QStringLiteral("^\\*\" +%1\\r$").arg(QLatin1String(exception));
        QTest::newRow(QByteArray("raises ") + exception)
            << QStringLiteral("^ +RAISE %1\\.\\r$")
                   .arg(QLatin1String(exception).toString().toLower());
    }
}

void TestAbapSource::interface()
{
    QFETCH(QString, pattern);
    QRegularExpression re(pattern, QRegularExpression::MultilineOption);
    QVERIFY2(re.match(text).hasMatch(), qPrintable(pattern));
}

void TestAbapSource::lineWidthCommentNamesTheChoices()
{
    // These are pieces of regular expressions: " +" stands for one or more blanks, which leaves
    // the columns of the comment free to move.
    const QStringList choices = {QStringLiteral("TAB512 +512 characters"),
                                 QStringLiteral("SDBLIN1024 +1024 characters"),
                                 QStringLiteral("TBL2048 +2048 characters"),
                                 QStringLiteral("SDOKURL +4096 characters, the one used"),
                                 QStringLiteral("L004TAB +8192 characters")};
    for (const QString &choice : choices) {
        QRegularExpression re(QStringLiteral("^\\* +") + choice,
                              QRegularExpression::MultilineOption);
        QVERIFY2(re.match(text).hasMatch(), qPrintable(choice));
    }
    QVERIFY(text.contains(QLatin1String("BSEG")));
    QVERIFY(text.contains(QLatin1String("RFC_READ_TABLE and BBP_RFC_READ_TABLE")));
}

void TestAbapSource::stepsInOrder()
{
    // Unlike the patterns above, these are searched as plain text, so the blanks in the
    // view_action line must match exactly.
    const QStringList steps = {QStringLiteral("'VIEW_AUTHORITY_CHECK'"),
                               QStringLiteral("view_action                    = 'S'"),
                               QStringLiteral("'DDIF_FIELDINFO_GET'"),
                               QStringLiteral("'INTTAB'"),
                               QStringLiteral("DESCRIBE FIELD"),
                               QStringLiteral("IF fields[] IS INITIAL."),
                               QStringLiteral("RAISE field_not_valid."),
                               QStringLiteral("rowcount = rowcount + rowskips."),
                               QStringLiteral("WHERE (options)."),
                               QStringLiteral("APPEND data.")};
    qsizetype at = 0;
    for (const QString &step : steps) {
        // Each search starts where the previous step was found, so an occurrence further up does
        // not count. A step that stands only before its predecessor gives -1 and fails with its
        // own text as the message.
        const qsizetype found = text.indexOf(step, at);
        QVERIFY2(found >= 0, qPrintable(step));
        at = found;
    }
}

void TestAbapSource::copiedUnchanged()
{
    QVERIFY2(QFile::exists(QStringLiteral(":/OrvantoSAP/ZRFC_Read_Table.txt")),
             "the ABAP source is not registered as a resource");
    // The clipboard gets other text first; without it, a copy that did nothing could pass on what
    // an earlier run had left there.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    copyAbapSource();
    // The comparison is with the file on disk, CRLF included, so it covers both the resource and
    // the copying.
    QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), text);
}

// The clipboard belongs to the GUI application object, which this main creates.
QTEST_MAIN(TestAbapSource)
#include "tst_abapsource.moc"
