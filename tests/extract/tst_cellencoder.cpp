#include "extract/cellencoder.h"

#include <onerow.h>

#include <QTest>

#include <vector>

class TestCellEncoder : public QObject
{
    Q_OBJECT

private slots:
    void header_data();
    void header();
    void trimming_data();
    void trimming();
    void fieldsShareOneArea();
};

void TestCellEncoder::header_data()
{
    QTest::addColumn<int>("units");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("0") << 0 << QByteArray("\x81", 1);
    QTest::newRow("2") << 2 << QByteArray("\x83", 1);
    QTest::newRow("125") << 125 << QByteArray("\xFE", 1);
    QTest::newRow("126") << 126 << QByteArray("\x7F\x80", 2);
    QTest::newRow("127") << 127 << QByteArray("\x00\x81", 2);
    QTest::newRow("200") << 200 << QByteArray("\x49\x81", 2);
    QTest::newRow("9000") << 9000 << QByteArray("\x29\xC6", 2);
    QTest::newRow("three bytes") << 127 * 128 << QByteArray("\x01\x7F\x80", 3);
    QTest::newRow("four bytes") << 127 * 128 * 128 << QByteArray("\x01\x00\x7F\x80", 4);
}

// The header is the host's: the host's own decoder must read back the length.
void TestCellEncoder::header()
{
    QFETCH(int, units);
    QFETCH(QByteArray, expected);
    char out[CellEncoder::maxHeaderBytes];
    const int k = CellEncoder::writeHeader(out, quint32(units) + 1);
    QCOMPARE(QByteArray(out, k), expected);
    QCOMPARE(OneRow::headerLength(out), k);
    if (units <= 9000) {
        std::vector<char16_t> line(size_t(units), u'x');
        std::vector<char> area(
            size_t(2 * units + CellEncoder::maxHeaderBytes + CellEncoder::copySlackBytes));
        char *cell = nullptr;
        char marker = char(0x81);
        char *end =
            CellEncoder::encodeField(line.data(), units, 0, units, area.data(), &cell, &marker);
        if (units == 0) {
            QCOMPARE(static_cast<void *>(cell), static_cast<void *>(&marker));
        } else {
            QCOMPARE(end - area.data(), qsizetype(k + 2 * units));
            QCOMPARE(OneRow::decodeCell(cell), QString(units, QChar('x')));
        }
    }
}

void TestCellEncoder::trimming_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected"); // null: the empty marker
    QTest::newRow("empty span") << QString() << QString();
    QTest::newRow("spaces") << QStringLiteral("    ") << QString();
    QTest::newRow("every blank") << QString::fromUtf16(u" \0\t\n\r", 5) << QString();
    QTest::newRow("letters in blanks")
        << QString::fromUtf16(u"\0 AB\t\r\n", 7) << QStringLiteral("AB");
    QTest::newRow("inner blanks stay") << QStringLiteral(" a \t b ") << QStringLiteral("a \t b");
    QTest::newRow("NUL padding") << QString::fromUtf16(u"AB\0\0\0", 5) << QStringLiteral("AB");
    QTest::newRow("other controls are kept")
        << QString::fromUtf16(u" \x01x\x1F ", 5) << QString::fromUtf16(u"\x01x\x1F", 3);
    QTest::newRow("other white space is kept")
        << QString::fromUtf16(u"\x00A0x\x2003", 3) << QString::fromUtf16(u"\x00A0x\x2003", 3);
    QTest::newRow("surrogate pair")
        << QString::fromUtf16(u"  \xD83D\xDE00 ", 5) << QString::fromUtf16(u"\xD83D\xDE00", 2);
    QTest::newRow("one unit") << QStringLiteral("x") << QStringLiteral("x");
    QTest::newRow("right-aligned amount")
        << QStringLiteral("   -1234.50") << QStringLiteral("-1234.50");
    QTest::newRow("text with trailing blanks")
        << QStringLiteral("T19999-15   ") << QStringLiteral("T19999-15");
    // Around the short-field limit of 15 units: both ways of encoding meet here.
    QTest::newRow("15 units full")
        << QStringLiteral("ABCDEFGHIJKLMNO") << QStringLiteral("ABCDEFGHIJKLMNO");
    QTest::newRow("16 units full")
        << QStringLiteral("ABCDEFGHIJKLMNOP") << QStringLiteral("ABCDEFGHIJKLMNOP");
    QTest::newRow("16 units, 15 kept")
        << QStringLiteral(" BCDEFGHIJKLMNOP") << QStringLiteral("BCDEFGHIJKLMNOP");
    QTest::newRow("40 units, short value")
        << QStringLiteral("  Miller") + QString(32, QChar(' ')) << QStringLiteral("Miller");
    QTest::newRow("130 units full") << QString(130, QChar('w')) << QString(130, QChar('w'));
}

// Every field is encoded in three lines: one that ends right behind it, and two that go on for
// 40 units, of letters or of blanks and control characters, which must not leak into the cell.
void TestCellEncoder::trimming()
{
    QFETCH(QString, field);
    QFETCH(QString, expected);
    const QString tails[] = {QString(), QString(40, QChar('z')),
                             QString::fromUtf16(u"\t \0\x01\n\r\x02 ", 8).repeated(5)};
    for (const QString &tail : tails) {
        const QString line = QStringLiteral("<") + field + QStringLiteral(">") + tail;
        const int start = 1;
        const int end = 1 + int(field.size());
        // The area is filled with a pattern to see how far the encoder writes.
        const qsizetype room = 2 * field.size() + CellEncoder::maxHeaderBytes;
        std::vector<char> area(size_t(room + CellEncoder::copySlackBytes + 16), char(0x55));
        char *cell = nullptr;
        char marker = char(0x80);
        const char16_t *text = reinterpret_cast<const char16_t *>(line.utf16());
        char *next = CellEncoder::encodeField(text, int(line.size()), start, end, area.data(),
                                              &cell, &marker);
        const QByteArray where = "line of " + QByteArray::number(line.size()) + " units";
        if (expected.isNull()) {
            QVERIFY2(cell == &marker, where);
            QVERIFY2(next == area.data(), where);
        } else {
            QVERIFY2(cell == area.data(), where);
            QCOMPARE(OneRow::decodeCell(cell), expected);
            QCOMPARE(next - area.data(),
                     qsizetype(OneRow::headerLength(cell) + 2 * expected.size()));
        }
        const qsizetype untouched = (next - area.data()) + CellEncoder::copySlackBytes;
        for (qsizetype i = untouched; i < qsizetype(area.size()); ++i)
            QVERIFY2(area[size_t(i)] == char(0x55), where + ": written past the slack");
    }
}

// Cells follow one another in one area; each one's slack is overwritten by the next cell.
void TestCellEncoder::fieldsShareOneArea()
{
    for (int room : {0, 40}) {
        const QString line = QStringLiteral("AB   CDE  ") + QString(room, QChar('q'));
        const char16_t *text = reinterpret_cast<const char16_t *>(line.utf16());
        const int units = int(line.size());
        char area[64 + CellEncoder::copySlackBytes];
        char *cells[4] = {};
        char marker = char(0x81);
        char *end = area;
        end = CellEncoder::encodeField(text, units, 8, 10, end, &cells[3], &marker);
        end = CellEncoder::encodeField(text, units, 5, 8, end, &cells[2], &marker);
        end = CellEncoder::encodeField(text, units, 2, 5, end, &cells[1], &marker);
        end = CellEncoder::encodeField(text, units, 0, 2, end, &cells[0], &marker);
        QCOMPARE(end - area, qsizetype(1 + 6 + 1 + 4));
        QCOMPARE(OneRow::decodeCell(cells[0]), QStringLiteral("AB"));
        QCOMPARE(static_cast<void *>(cells[1]), static_cast<void *>(&marker));
        QCOMPARE(OneRow::decodeCell(cells[1]), QStringLiteral(""));
        QCOMPARE(OneRow::decodeCell(cells[2]), QStringLiteral("CDE"));
        QCOMPARE(static_cast<void *>(cells[3]), static_cast<void *>(&marker));
        QCOMPARE(static_cast<void *>(cells[2]), static_cast<void *>(area));
        QCOMPARE(quint8(cells[0][0]), quint8(0x83));
    }
}

QTEST_APPLESS_MAIN(TestCellEncoder)
#include "tst_cellencoder.moc"
