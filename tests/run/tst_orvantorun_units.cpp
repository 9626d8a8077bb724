/*
 * Checks the argument parsing of orvanto-run, the bytes its CSV writer puts out and the wording of
 * its progress texts. Most CSV tests hand rows to a writer on a temporary file, let it flush or
 * finish, and compare the file with literal bytes or with the result of a simple reference
 * encoder. That encoder is itself checked against literals, and the large output test builds on
 * it. The failure test uses descriptors that cannot be written and follows the writer past its
 * first error. The parsing and progress tests compare returned values and texts directly.
 */
#include "commandline.h"
#include "csvwriter.h"
#include "progressformat.h"

#include <onerow.h>

#include <QTemporaryFile>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Everything a descriptor's file holds, read from its start.
QByteArray readBack(QTemporaryFile &file)
{
    // The writer uses this file's own descriptor, so both share one position, which stands at the
    // end after writing. Without the seek there would be nothing left to read.
    file.seek(0);
    return file.readAll();
}

// The plain form of a field that the writer must match: quoted when it holds , " CR or LF.
QByteArray referenceField(const QString &text)
{
    // Searching the UTF-8 bytes is enough: the four special characters are ASCII, and their bytes
    // do not occur inside a longer sequence. A null text gives the same empty result as an empty
    // one, so callers have to deal with NULL themselves.
    const QByteArray utf8 = text.toUtf8();
    if (!utf8.contains(',') && !utf8.contains('"') && !utf8.contains('\n') && !utf8.contains('\r'))
        return utf8;
    QByteArray quoted = utf8;
    // Inner quotes are doubled before the outer pair is added; the other way round the outer pair
    // would be doubled too.
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

// Joins bare UTF-16 units without checking the sequence, so a case can hold a NUL or half of a
// surrogate pair.
QString units(std::initializer_list<char16_t> list)
{
    QString text;
    for (char16_t u : list)
        text.append(QChar(u));
    return text;
}

} // namespace

class TestOrvantoRunUnits : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void csvQuoting_data();
    void csvQuoting();
    void csvRowsAndHeader();
    void csvNullAndEmpty_data();
    void csvNullAndEmpty();
    void csvLargeOutput();
    void csvWriteFailure_data();
    void csvWriteFailure();
    void progressLine_data();
    void progressLine();
    void progressSummary_data();
    void progressSummary();
};

// summary holds the joined options or the error text, depending on ok. In g.xml||||0|0|0| the
// output, input and save names are empty, the zeros stand for the null text, plain and quiet, and
// no variables follow.
void TestOrvantoRunUnits::parse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>(
        "summary"); // graph|output|input|save|null|plain|quiet|vars, or the error
    // The data slot runs before the test, so the variable is set by the time the case that names
    // it without a value is parsed.
    qputenv("ORVANTO_TEST_VAR", "from-env");
    QTest::newRow("graph only") << QStringList{"g.xml"} << true << "g.xml||||0|0|0|";
    // In --var=B=x=y the first equals sign ends the option, the second ends the variable's name,
    // and the rest, x=y, is the value.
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
    // A lone - gives an empty output name, the same as no -o at all. The next case keeps ./- as a
    // path, so a file of that name can still be written.
    QTest::newRow("-o - is standard output")
        << QStringList{"-o", "-", "g.xml"} << true << "g.xml||||0|0|0|";
    QTest::newRow("a file named -")
        << QStringList{"-o", "./-", "g.xml"} << true << "g.xml|./-|||0|0|0|";
    const QString quotedNull = QStringLiteral(
        "--null: a comma, a quote or a line break would be written quoted, as a text, and not "
        "read as NULL");
    QTest::newRow("--null with a comma")
        << QStringList{"--null", "a,b", "g"} << false << quotedNull;
    // The value is two quote characters, not an empty text.
    QTest::newRow("--null of quotes") << QStringList{"--null", "\"\"", "g"} << false << quotedNull;
    QTest::newRow("--null with a line feed")
        << QStringList{"--null", "N\nA", "g"} << false << quotedNull;
    // The parse succeeds with an empty graph name, so success alone does not mean that there is a
    // graph.
    QTest::newRow("--version needs no graph") << QStringList{"--version"} << true << "||||0|0|0|";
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
    // The order must match the summary column of parse_data. An empty null text is shown as 0, so
    // a case with --null 0 would look like one without the option.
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
    QTest::newRow("empty") << QStringLiteral("") << QByteArray("");
    // The length is given because the array would otherwise end at the NUL.
    QTest::newRow("NUL is kept unquoted") << units({u'a', 0, u'b'}) << QByteArray("a\0b", 3);
    QTest::newRow("three-byte characters")
        << QStringLiteral("€ 5,-") << QByteArray("\"\xE2\x82\xAC 5,-\"");
    // The units D83D and DE00 form the one character U+1F600, four bytes in UTF-8. The quote after
    // it must still be found and doubled.
    QTest::newRow("surrogate pair")
        << units({u'x', 0xD83D, 0xDE00, u'"'}) << QByteArray("\"x\xF0\x9F\x98\x80\"\"\"");
    QTest::newRow("highest surrogate pair")
        << units({0xDBFF, 0xDFFF}) << QByteArray("\xF4\x8F\xBF\xBF");
    // Each half without its partner becomes one question mark: D800 is followed by a letter, DC00
    // has no high half before it, and the last D800 ends the text.
    QTest::newRow("unpaired surrogates")
        << units({0xD800, u'a', 0xDC00, 0xD800}) << QByteArray("?a??");
    QTest::newRow("quote only") << QStringLiteral("\"") << QByteArray("\"\"\"\"");
    QTest::newRow("special characters last")
        << QStringLiteral("ab\r\n") << QByteArray("\"ab\r\n\"");
    // Plain text of every length around the blocks in which it is copied.
    QTest::newRow("plain of 4") << QStringLiteral("abcd") << QByteArray("abcd");
    QTest::newRow("plain of 7") << QStringLiteral("abcdefg") << QByteArray("abcdefg");
    QTest::newRow("plain of 8") << QStringLiteral("00000001") << QByteArray("00000001");
    QTest::newRow("plain of 9") << QStringLiteral("338630.76") << QByteArray("338630.76");
    QTest::newRow("plain of 17") << QStringLiteral("abcdefghijklmnopq")
                                 << QByteArray("abcdefghijklmnopq");
    QTest::newRow("comma in the last block")
        << QStringLiteral("abcdefghi,j") << QByteArray("\"abcdefghi,j\"");
    // Sixteen plain characters come first, so the need for quotes does not show until the
    // seventeenth.
    QTest::newRow("quote after two blocks")
        << QStringLiteral("abcdefghijklmnop\"") << QByteArray("\"abcdefghijklmnop\"\"\"");
    QTest::newRow("non-ascii in the last four")
        << QStringLiteral("abcdé") << QByteArray("abcd\xC3\xA9");
    QTest::newRow("line feed in the first four")
        << QStringLiteral("a\nbcdef") << QByteArray("\"a\nbcdef\"");
    // The unit 012C has the low byte 2C, which is a comma. Units must be compared whole, or this
    // field would be quoted. The expected bytes are split before the d because it is a hex digit
    // and would otherwise join the escape.
    QTest::newRow("high byte of a unit set") << units({u'a', u'b', u'c', 0x012C, u'd'})
                                             << QByteArray("abc\xC4\xAC"
                                                           "d");
    // 8999 letters of two bytes and a comma make 17999 bytes, or 18001 with the quotes around
    // them: twice as many bytes as units.
    const QString wide = QString(8999, u'ä') + u',';
    QTest::newRow("9000-unit cell") << wide << referenceField(wide);
    // The worst growth for ASCII text: 9000 units become 18000 quotes and the outer pair.
    const QString quotes = QString(9000, u'"');
    QTest::newRow("9000 quotes") << quotes << '"' + QByteArray(18000, '"') + '"';
}

// Each field as appendField writes it and as a cell of a row; both must give the same bytes
// as the plain reference form.
void TestOrvantoRunUnits::csvQuoting()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    // Checks the reference itself against the literal bytes, since csvLargeOutput relies on it.
    QCOMPARE(referenceField(text), field);
    QByteArray line;
    CsvWriter::appendField(line, text);
    QCOMPARE(line, field);

    QTemporaryFile file;
    QVERIFY(file.open());
    {
        CsvWriter csv(int(file.handle()), QStringLiteral("<null>"));
        OneRow row;
        // The text stands once at the start of the row and once after a comma, and the null value
        // after it must come out as the bare null text.
        row.setValues({text, text, QString()});
        // The other two columns get no name, which is why the expected header is the field
        // followed by two commas.
        row.setColName(0, text);
        csv.rowReady(0, row);
        // Rows may still be in the writer's buffer; without the flush the file could be read too
        // early.
        QVERIFY(csv.flush());
    }
    QCOMPARE(readBack(file), field + ",,\n" + field + ',' + field + ",<null>\n");
}

void TestOrvantoRunUnits::csvRowsAndHeader()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    std::FILE *out = std::fopen(QFile::encodeName(file.fileName()).constData(), "wb");
    QVERIFY(out);
    {
        // This writer works on a stdio stream, not on a descriptor. The stream stays the test's
        // own, which closes it after the writer is gone.
        CsvWriter csv(out, QStringLiteral("<null>"));
        OneRow row;
        // The last value is a real text that equals the null text. It must be written in quotes,
        // while the null value in second place is written bare.
        row.setValues({QStringLiteral("1"), QString(), QStringLiteral(""), QStringLiteral("x,y"),
                       QStringLiteral("<null>")});
        row.setColName(0, QStringLiteral("KUNNR"));
        row.setColName(1, QStringLiteral("Name, 1"));
        csv.rowReady(0, row);
        // The same row again: it must add a second line but no second header.
        csv.rowReady(0, row);
        // The header was written with the first row, so the names given here must have no effect.
        csv.finish({QStringLiteral("ignored")});
        QCOMPARE(csv.rows(), quint64(2));
        QVERIFY(!csv.failed());
    }
    std::fclose(out);
    // No seek is needed here: the stream opened the file anew with its own position, so this
    // object's position is still at the start.
    QCOMPARE(file.readAll(), QByteArray("KUNNR,\"Name, 1\",,,\n1,<null>,,\"x,y\",\"<null>\"\n"
                                        "1,<null>,,\"x,y\",\"<null>\"\n"));

    QTemporaryFile empty;
    QVERIFY(empty.open());
    std::FILE *out2 = std::fopen(QFile::encodeName(empty.fileName()).constData(), "wb");
    CsvWriter csv(out2, QString());
    // With no rows, finish has to write the header from the names it is given. It must also leave
    // nothing in the writer's buffer, because the stream is closed while the writer still exists.
    csv.finish({QStringLiteral("A"), QStringLiteral("B")});
    std::fclose(out2);
    QCOMPARE(empty.readAll(), QByteArray("A,B\n"));

    QTemporaryFile unnamed;
    QVERIFY(unnamed.open());
    std::FILE *out3 = std::fopen(QFile::encodeName(unnamed.fileName()).constData(), "wb");
    CsvWriter nothing(out3, QString());
    // If no column has a name and there are no rows, the output stays empty instead of holding a
    // line with a lone comma.
    nothing.finish({QString(), QString()});
    std::fclose(out3);
    QCOMPARE(unnamed.readAll(), QByteArray());
}

void TestOrvantoRunUnits::csvNullAndEmpty_data()
{
    QTest::addColumn<QString>("nullText");
    QTest::addColumn<QByteArray>("line"); // an empty text, NULL, the null text, a blank
    // NULL is written as nothing here, so an empty text needs a pair of quotes to differ from it.
    // The third value is an empty text too and looks the same.
    QTest::newRow("NULL as nothing") << QString() << QByteArray("\"\",,\"\", \n");
    // With another null text the empty text can stay bare; a text reading \N is quoted, though it
    // holds no special character.
    QTest::newRow("NULL as \\N") << QStringLiteral("\\N") << QByteArray(",\\N,\"\\N\", \n");
    // The last two values both equal the null text, a blank, so both are quoted and the bare blank
    // stays for NULL.
    QTest::newRow("NULL as a blank") << QStringLiteral(" ") << QByteArray(", ,\" \",\" \"\n");
}

// A loader tells NULL from a text only by the bare null text: no text may be written as it.
void TestOrvantoRunUnits::csvNullAndEmpty()
{
    QFETCH(QString, nullText);
    QFETCH(QByteArray, line);
    QTemporaryFile file;
    QVERIFY(file.open());
    {
        CsvWriter csv(int(file.handle()), nullText);
        OneRow row;
        // A null QString in third place would itself count as NULL, so an empty text that is not
        // null takes its place when the null text is null.
        row.setValues({QStringLiteral(""), QString(),
                       nullText.isNull() ? QStringLiteral("") : nullText, QStringLiteral(" ")});
        for (int c = 0; c < 4; ++c)
            row.setColName(c, QString(QChar(u'A' + c)));
        csv.rowReady(0, row);
        QVERIFY(csv.flush());
    }
    QCOMPARE(readBack(file), "A,B,C,D\n" + line);
}

// Many rows, one cell larger than the writer's buffer: the output crosses every buffer boundary
// and must still be the plain form of every row, in order.
void TestOrvantoRunUnits::csvLargeOutput()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    QByteArray want = "A,B,C\n";
    {
        CsvWriter csv(int(file.handle()), QStringLiteral("\\N"));
        OneRow row;
        for (int r = 0; r < 30000; ++r) {
            // Column B is NULL in every seventh row and otherwise needs quoting for its comma and
            // quotes. Column C runs from 0 to 49 letters, so line lengths vary and buffer
            // boundaries fall at different places in a row.
            QStringList values{QString::number(r),
                               r % 7 == 0 ? QString() : QStringLiteral("Straße %1, \"B\"").arg(r),
                               QString(r % 50, QChar(u'a' + r % 26))};
            // The large cell: 700000 characters of three bytes, a line feed and two quotes make
            // 2,100,003 bytes.
            if (r == 12345)
                values[2] = QString(700000, u'€') + u'\n';
            row.setValues(values);
            for (int c = 0; c < 3; ++c)
                row.setColName(c, QString(QChar(u'A' + c)));
            csv.rowReady(0, row);
            // NULL is chosen here because referenceField would turn it into an empty field.
            want += referenceField(values[0]) + ',' +
                    (values[1].isNull() ? QByteArray("\\N") : referenceField(values[1])) + ',' +
                    referenceField(values[2]) + '\n';
        }
        QVERIFY(csv.flush());
        QCOMPARE(csv.rows(), quint64(30000));
        // The expected size includes the header line, so the writer's byte count has to include it
        // too, while the row count does not.
        QCOMPARE(csv.bytesOfWholeRows(), quint64(want.size()));
    }
    const QByteArray got = readBack(file);
    // The sizes are compared first, so lost or doubled bytes show as two numbers; the contents are
    // megabytes long and are just tested for equality.
    QCOMPARE(got.size(), want.size());
    QVERIFY(got == want);
}

// An empty target stands for a closed descriptor and pipe for a pipe; other targets are opened as
// a path.
void TestOrvantoRunUnits::csvWriteFailure_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("error");
    QTest::newRow("full device") << "/dev/full" << ENOSPC;
    QTest::newRow("closed descriptor") << "" << EBADF;
    QTest::newRow("pipe without reader") << "pipe" << EPIPE;
}

// The first failed write is reported once, with its reason, and nothing is written after it.
void TestOrvantoRunUnits::csvWriteFailure()
{
    QFETCH(QString, target);
    QFETCH(int, error);
    int fd = -1;
    if (target == QLatin1String("pipe")) {
        // By default a write to a pipe without a reader ends the process with SIGPIPE. Ignored,
        // the signal leaves the write to fail with EPIPE, which the writer can report. The setting
        // stays for the rest of the process.
        std::signal(SIGPIPE, SIG_IGN);
        int ends[2];
        QCOMPARE(::pipe(ends), 0);
        ::close(ends[0]);
        fd = ends[1];
    } else if (!target.isEmpty()) {
        fd = ::open(QFile::encodeName(target).constData(), O_WRONLY);
        if (fd < 0)
            QSKIP("no such device here");
    } else {
        // Opening and closing gives a number that was valid a moment ago. Nothing may be opened
        // before the writer is done, or the number could be used again and the write would
        // succeed.
        fd = ::open("/dev/null", O_WRONLY);
        ::close(fd); // the number stays, the descriptor is gone
    }
    int failures = 0;
    CsvWriter csv(fd, QString());
    csv.setFailureHandler([&] { ++failures; });
    OneRow row;
    row.setValues({QString(600000, u'x')});
    csv.rowReady(0, row); // larger than the buffer: written at once
    QVERIFY(csv.failed());
    QCOMPARE(csv.writeError(), error);
    QCOMPARE(failures, 1);
    // After the failure a further row, finish and flush must neither call the handler again nor
    // change the counts.
    csv.rowReady(0, row);
    csv.finish({QStringLiteral("A")});
    QVERIFY(!csv.flush());
    QCOMPARE(failures, 1);
    // The row that failed does not count, nor do its bytes: the counters stand for what was
    // written whole.
    QCOMPARE(csv.rows(), quint64(0));
    QCOMPARE(csv.bytesOfWholeRows(), quint64(0));
    // The descriptor of the empty target is closed already; a second close could hit another file
    // that has taken its number.
    if (target != QLatin1String(""))
        ::close(fd);
}

void TestOrvantoRunUnits::progressLine_data()
{
    QTest::addColumn<quint64>("rows");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("line");
    // 12345 rows in 0.3 s are 41,150 per second, and the remaining 287,655 need 6.99 s, cut to
    // 0:06. The text takes 53 of the 60 columns, which is too many for a bar.
    QTest::newRow("known total, no room for a bar")
        << quint64(12345) << qint64(300000) << qint64(300) << 60
        << "12,345 of 300,000 rows (4%), 41,150 rows/s, 0:06 left";
    // The text takes 55 columns. A blank, two brackets and 21 cells bring the line to 79, one less
    // than the width. Half of 21 is cut to 10 filled cells.
    QTest::newRow("known total with a bar")
        << quint64(150000) << qint64(300000) << qint64(3000) << 80
        << "150,000 of 300,000 rows (50%), 50,000 rows/s, 0:03 left [##########"
           "...........]";
    QTest::newRow("bar kept to its widest") << quint64(1) << qint64(4) << qint64(1000) << 200
                                            << "1 of 4 rows (25%), 1 rows/s, 0:03 left "
                                               "[#######.......................]";
    // 99.9999 percent is cut, not rounded, so 100% does not show before the last row. The text is
    // longer than the width of 40 and is still given whole.
    QTest::newRow("nearly done is not 100%")
        << quint64(999999) << qint64(1000000) << qint64(1000) << 40
        << "999,999 of 1,000,000 rows (99%), 999,999 rows/s, 0:00 left";
    QTest::newRow("all rows") << quint64(500) << qint64(500) << qint64(2000) << 0
                              << "500 of 500 rows (100%), 250 rows/s, 0:00 left";
    // When more rows come than were expected, the total is raised to the rows read, so the share
    // stays at 100%.
    QTest::newRow("more rows than expected") << quint64(12) << qint64(10) << qint64(1000) << 0
                                             << "12 of 12 rows (100%), 12 rows/s, 0:00 left";
    // A total of -1 means unknown: there is no share and no time left, and the last number is the
    // time elapsed, 67.5 s cut to 1:07.
    QTest::newRow("unknown total")
        << quint64(12345) << qint64(-1) << qint64(67500) << 200 << "12,345 rows, 182 rows/s, 1:07";
    // No time has passed yet, so the rate must come out as 0 instead of a division by zero.
    QTest::newRow("zero rows, unknown total")
        << quint64(0) << qint64(-1) << qint64(0) << 80 << "0 rows, 0 rows/s, 0:00";
    // A rate of 0 gives no estimate, so the time left is dropped.
    QTest::newRow("zero rows of a known total: no time left yet")
        << quint64(0) << qint64(300) << qint64(1500) << 0 << "0 of 300 rows (0%), 0 rows/s";
    // A total of 0 counts as complete; the share must not be found by dividing by it.
    QTest::newRow("empty table") << quint64(0) << qint64(0) << qint64(10) << 0
                                 << "0 of 0 rows (100%), 0 rows/s, 0:00 left";
    // At 1,000 rows/s the rest would take about 9.2 * 10^15 seconds. The expected time is exactly
    // 10^15 seconds, so the estimate has an upper limit. The total is the largest qint64, so the
    // arithmetic must not overflow.
    QTest::newRow("huge total, hours left")
        << quint64(1000) << qint64(9223372036854775807LL) << qint64(1000) << 0
        << "1,000 of 9,223,372,036,854,775,807 rows (0%), 1,000 rows/s, "
           "277777777777:46:40 left";
    QTest::newRow("long run") << quint64(7200000) << qint64(10800000) << qint64(3600000) << 0
                              << "7,200,000 of 10,800,000 rows (66%), 2,000 rows/s, 30:00 left";
}

void TestOrvantoRunUnits::progressLine()
{
    QFETCH(quint64, rows);
    QFETCH(qint64, total);
    QFETCH(qint64, elapsedMs);
    QFETCH(int, width);
    QFETCH(QString, line);
    const QString got = progressformat::line(rows, total, elapsedMs, width);
    QCOMPARE(got, line);
    // A line that ends in a bar must stay shorter than the width. A line without a bar may be
    // longer, as the text is not cut; a width of 0 skips the check.
    if (width > 0)
        QVERIFY(got.size() < width || !got.endsWith(u']'));
}

void TestOrvantoRunUnits::progressSummary_data()
{
    QTest::addColumn<quint64>("rows");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("summary");
    // 7280 ms is cut to 7.2 s, but the rate uses the full time: 300000 / 7.28 gives 41,208.
    QTest::newRow("done") << quint64(300000) << qint64(7280) << "done"
                          << "300,000 rows in 7.2 s, 41,208 rows/s (done)";
    QTest::newRow("zero rows") << quint64(0) << qint64(40) << "done"
                               << "0 rows in 0.0 s, 0 rows/s (done)";
    // Past a minute the time changes form: 3725.4 s is 1 hour, 2 minutes and 5 seconds, without a
    // fraction.
    QTest::newRow("over a minute") << quint64(1234567) << qint64(3725400) << "interrupted"
                                   << "1,234,567 rows in 1:02:05, 331 rows/s (interrupted)";
}

void TestOrvantoRunUnits::progressSummary()
{
    QFETCH(quint64, rows);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, outcome);
    QFETCH(QString, summary);
    QCOMPARE(progressformat::summary(rows, elapsedMs, outcome), summary);
}

QTEST_GUILESS_MAIN(TestOrvantoRunUnits)
#include "tst_orvantorun_units.moc"
