/*
 * Checks the cells CellEncoder builds from spans of UTF-16 units, using OneRow's decoder as the
 * judge of what they mean. Header bytes come first, then trimmed text, then several cells packed
 * into one area, and finally typed values such as amounts, dates and times. A test hands the
 * encoder a line, a span and an output area, and gets back the next write position and a pointer
 * to the cell. That pointer leads either into the area or to a marker the caller owns, so the
 * tests compare addresses as well as decoded text.
 */
#include "engine/cellencoder.h"
#include "engine/typedcell.h"

#include <onerow.h>

#include <QTest>

#include <vector>

// Qt Test pairs slots by name: a slot ending in _data fills the table, and its partner runs once
// for each row. fieldsShareOneArea has no table and runs once.
class TestCellEncoder : public QObject
{
    Q_OBJECT

private slots:
    void header_data();
    void header();
    void trimming_data();
    void trimming();
    void fieldsShareOneArea();
    void typedConversion_data();
    void typedConversion();
};

// The header stores the length plus one in groups of 7 bits, lowest first, with the high bit set
// on the last byte. For 200 units, 201 is 1 * 128 + 73, giving 0x49 and then 0x81. The explicit
// byte counts matter because a literal may contain a NUL.
void TestCellEncoder::header_data()
{
    QTest::addColumn<int>("units");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("0") << 0 << QByteArray("\x81", 1);
    QTest::newRow("2") << 2 << QByteArray("\x83", 1);
    QTest::newRow("125") << 125 << QByteArray("\xFE", 1);
    // The stored value 127 would fit in 7 bits, yet it takes two bytes: 0x7F and a closing 0x80. A
    // lone 0xFF is thus not what the encoder may write here.
    QTest::newRow("126") << 126 << QByteArray("\x7F\x80", 2);
    QTest::newRow("127") << 127 << QByteArray("\x00\x81", 2);
    QTest::newRow("200") << 200 << QByteArray("\x49\x81", 2);
    QTest::newRow("9000") << 9000 << QByteArray("\x29\xC6", 2);
    // The same rule applies to a higher group: 16257 is 127 * 128 + 1, so after 0x01 the group 127
    // again needs a closing 0x80.
    QTest::newRow("three bytes") << 127 * 128 << QByteArray("\x01\x7F\x80", 3);
    QTest::newRow("four bytes") << 127 * 128 * 128 << QByteArray("\x01\x00\x7F\x80", 4);
}

// The header is the host's: the host's own decoder must read back the length.
void TestCellEncoder::header()
{
    QFETCH(int, units);
    QFETCH(QByteArray, expected);
    char out[CellEncoder::maxHeaderBytes];
    // The caller adds the one, since writeHeader takes the stored value, not the unit count. A
    // stored 0 is left for NULL, whose cell is the single byte 0x80, while an empty string stores
    // 1 and becomes 0x81.
    const int k = CellEncoder::writeHeader(out, quint32(units) + 1);
    QCOMPARE(QByteArray(out, k), expected);
    QCOMPARE(OneRow::headerLength(out), k);
    // The larger rows stop at the header bytes, so no cell of 2,080,768 units has to be built. Up
    // to 9000 units the whole cell is also encoded and read back.
    if (units <= 9000) {
        std::vector<char16_t> line(size_t(units), u'x');
        // A cell needs two bytes per unit plus its header; the slack is extra room behind the cell
        // that the encoder may overwrite while copying.
        std::vector<char> area(
            size_t(2 * units + CellEncoder::maxHeaderBytes + CellEncoder::copySlackBytes));
        char *cell = nullptr;
        char marker = char(0x81);
        char *end =
            CellEncoder::encodeField(line.data(), units, 0, units, area.data(), &cell, &marker);
        if (units == 0) {
            QCOMPARE(static_cast<void *>(cell), static_cast<void *>(&marker));
        } else {
            // For 200 units this is 2 + 400 = 402 bytes: the returned pointer sits right behind
            // the text, with the slack not counted.
            QCOMPARE(end - area.data(), qsizetype(k + 2 * units));
            QCOMPARE(OneRow::decodeCell(cell), QString(units, QChar('x')));
        }
    }
}

// Blanks at both ends are dropped: space, NUL, tab, line feed and carriage return. Other control
// characters and wider Unicode spaces count as content. Strings with a NUL inside are built with
// an explicit length, as they would otherwise end there.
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
    // Lengths are in UTF-16 units, so this one character counts as two and both halves must
    // survive the trimming.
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
    // Here the field is over the limit but its trimmed content is not, so the two lengths fall on
    // different sides of 15.
    QTest::newRow("16 units, 15 kept")
        << QStringLiteral(" BCDEFGHIJKLMNOP") << QStringLiteral("BCDEFGHIJKLMNOP");
    QTest::newRow("40 units, short value")
        << QStringLiteral("  Miller") + QString(32, QChar(' ')) << QStringLiteral("Miller");
    // The one row of this table with a two-byte header: 131 is 1 * 128 + 3, so the header is 0x03
    // 0x81 and the cell takes 262 bytes.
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
        // The angle brackets are not blanks, so an encoder that looked one unit too far on either
        // side would put them into the cell.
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
        // All three lines belong to one table row, so the line length in the message tells which
        // of them failed.
        const QByteArray where = "line of " + QByteArray::number(line.size()) + " units";
        // The test is for a null string, not an empty one. A blank field must leave the area
        // position unmoved and point the cell at the marker, so it costs no space.
        if (expected.isNull()) {
            QVERIFY2(cell == &marker, where);
            QVERIFY2(next == area.data(), where);
        } else {
            QVERIFY2(cell == area.data(), where);
            QCOMPARE(OneRow::decodeCell(cell), expected);
            QCOMPARE(next - area.data(),
                     qsizetype(OneRow::headerLength(cell) + 2 * expected.size()));
        }
        // Bytes up to the slack behind the cell may hold anything. For "AB" the cell ends at byte
        // 5, so the pattern must be intact from 5 + copySlackBytes on, even where the field was
        // much wider than its content.
        const qsizetype untouched = (next - area.data()) + CellEncoder::copySlackBytes;
        for (qsizetype i = untouched; i < qsizetype(area.size()); ++i)
            QVERIFY2(area[size_t(i)] == char(0x55), where + ": written past the slack");
    }
}

// Cells follow one another in one area; each one's slack is overwritten by the next cell.
void TestCellEncoder::fieldsShareOneArea()
{
    // With 0 the line ends at the last field; with 40 there is more text behind it. The cells must
    // come out the same.
    for (int room : {0, 40}) {
        const QString line = QStringLiteral("AB   CDE  ") + QString(room, QChar('q'));
        const char16_t *text = reinterpret_cast<const char16_t *>(line.utf16());
        const int units = int(line.size());
        char area[64 + CellEncoder::copySlackBytes];
        char *cells[4] = {};
        char marker = char(0x81);
        char *end = area;
        // The fields are encoded last to first, each call starting where the previous one ended.
        // The order of the cells in the area is therefore independent of the order of the fields,
        // and the pointers in cells keep track of them.
        end = CellEncoder::encodeField(text, units, 8, 10, end, &cells[3], &marker);
        end = CellEncoder::encodeField(text, units, 5, 8, end, &cells[2], &marker);
        end = CellEncoder::encodeField(text, units, 2, 5, end, &cells[1], &marker);
        end = CellEncoder::encodeField(text, units, 0, 2, end, &cells[0], &marker);
        // Only "CDE" (1 + 6 bytes) and "AB" (1 + 4) take space, 12 bytes together; the two blank
        // fields return the position they were given.
        QCOMPARE(end - area, qsizetype(1 + 6 + 1 + 4));
        QCOMPARE(OneRow::decodeCell(cells[0]), QStringLiteral("AB"));
        QCOMPARE(static_cast<void *>(cells[1]), static_cast<void *>(&marker));
        QCOMPARE(OneRow::decodeCell(cells[1]), QStringLiteral(""));
        QCOMPARE(OneRow::decodeCell(cells[2]), QStringLiteral("CDE"));
        QCOMPARE(static_cast<void *>(cells[3]), static_cast<void *>(&marker));
        // Field 3 was encoded first but is blank, so "CDE" starts at the very beginning of the
        // area.
        QCOMPARE(static_cast<void *>(cells[2]), static_cast<void *>(area));
        QCOMPARE(quint8(cells[0][0]), quint8(0x83));
    }
}

// Each row gives a type, the raw field, the blank setting, the decoded result and whether the
// encoder must report a rejected value. The last column separates two kinds of NULL: one for a
// field without a value, and one for content that could not be converted.
void TestCellEncoder::typedConversion_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("emptyToNull");
    QTest::addColumn<QString>("expected"); // "<NULL>": a NULL cell
    QTest::addColumn<bool>("counted");
    const QString null = QStringLiteral("<NULL>");
    struct Row
    {
        const char *name, *type, *field;
        bool emptyToNull;
        const char *expected;
        bool counted;
    };
    const Row rows[] = {
        {"P negative", "P", "    123.45-", false, "-123.45", false},
        {"I negative", "I", "  17-", false, "-17", false},
        {"P positive", "P", "   59033.99", false, "59033.99", false},
        {"P zero", "P", "       0.00", false, "0.00", false},
        {"P leading sign kept", "P", " -5.5", false, "-5.5", false},
        {"P blank, empty to NULL", "P", "       ", true, "<NULL>", false},
        {"I blank, empty text", "I", "       ", false, "", false},
        {"P overflow", "P", "*291847608.00", false, "<NULL>", true},
        {"I overflow", "I", "*1234", true, "<NULL>", true},
        {"P two signs", "P", "-12-", false, "<NULL>", true},
        {"P sign alone", "P", "    -", false, "<NULL>", true},
        {"P two points", "P", "1.2.3", false, "<NULL>", true},
        {"P letters", "P", " 12a", false, "<NULL>", true},
        {"P inner blank", "P", "1 2", false, "<NULL>", true},
        {"P tab padding", "P", "\t 12-\r", false, "-12", false},
        {"P wider than a short field", "P", "                 123456789012.34-", false,
         "-123456789012.34", false},
        {"P wide overflow", "P", "*12345678901234567890.12", false, "<NULL>", true},
        {"D date", "D", "20240131", false, "2024-01-31", false},
        {"D leap day", "D", "20240229", false, "2024-02-29", false},
        {"D last day", "D", "99991231", false, "9999-12-31", false},
        {"D first day", "D", "00010101", false, "0001-01-01", false},
        {"D initial, empty to NULL", "D", "00000000", true, "<NULL>", false},
        {"D initial, NULL without empty to NULL", "D", "00000000", false, "<NULL>", false},
        {"D blank", "D", "        ", true, "<NULL>", false},
        {"D blank, NULL without empty to NULL", "D", "        ", false, "<NULL>", false},
        {"D blank in a wide field", "D", "                    ", false, "<NULL>", false},
        {"D 31 February", "D", "20230231", false, "<NULL>", true},
        {"D 29 February, no leap year", "D", "19000229", false, "<NULL>", true},
        {"D month 13", "D", "99991399", true, "<NULL>", true},
        {"D year 0", "D", "00000101", false, "<NULL>", true},
        {"D letters", "D", "2024AB01", false, "<NULL>", true},
        {"D short", "D", "202401  ", false, "<NULL>", true},
        {"D inner blank", "D", "2024 131", false, "<NULL>", true},
        {"D in a wide field", "D", "            20240131", false, "2024-01-31", false},
        {"D tab padding", "D", "20240131\t", false, "2024-01-31", false},
        {"T time", "T", "134502", false, "13:45:02", false},
        {"T midnight", "T", "000000", true, "00:00:00", false},
        {"T last second", "T", "235959", false, "23:59:59", false},
        {"T blank", "T", "      ", true, "00:00:00", false},
        {"T blank, empty text", "T", "      ", false, "00:00:00", false},
        {"T hour 25", "T", "250000", false, "<NULL>", true},
        {"T hour 24", "T", "240000", false, "<NULL>", true},
        {"T minute 60", "T", "126000", false, "<NULL>", true},
        {"T letters", "T", "12ab00", false, "<NULL>", true},
        {"T inner blanks", "T", "034  4", false, "<NULL>", true},
        {"T in a wide field", "T", "134502                ", false, "13:45:02", false},
        {"N keeps its zeros", "N", "000042", false, "000042", false},
        {"N blank", "N", "      ", true, "<NULL>", false},
        {"C as it is", "C", "  59033.99- ", false, "59033.99-", false},
        {"X as it is", "X", "0A1B", false, "0A1B", false},
        {"C blank", "C", "   ", false, "", false},
    };
    for (const Row &r : rows)
        QTest::newRow(r.name) << QString::fromLatin1(r.type) << QString::fromLatin1(r.field)
                              << r.emptyToNull
                              << (qstrcmp(r.expected, "<NULL>") == 0
                                      ? null
                                      : QString::fromLatin1(r.expected))
                              << r.counted;
}

// Each conversion on a line that ends right after the field (on the heap, so that a read past
// it is caught by the sanitizers) and on lines with data on both sides of the field.
void TestCellEncoder::typedConversion()
{
    QFETCH(QString, type);
    QFETCH(QString, field);
    QFETCH(bool, emptyToNull);
    QFETCH(QString, expected);
    QFETCH(bool, counted);
    const CellEncoder::ValueKind kind = CellEncoder::valueKindOf(type);
    // The neighbours are chosen to look like part of a value: digits that would lengthen a number,
    // signs that would change it, and blanks with a digit behind them. Only the span from start to
    // end may decide the result.
    const QString around[][2] = {{QString(), QString()},
                                 {QStringLiteral("12345678"), QString(40, QChar('9'))},
                                 {QStringLiteral("-"), QStringLiteral("-0.5")},
                                 {QStringLiteral("x"), QString(40, QChar(' ')) + u'1'}};
    for (const auto &[before, after] : around) {
        const QString text = before + field + after;
        // The copy leaves out the terminating NUL that utf16() provides, so the buffer holds
        // exactly the units of the line.
        std::vector<char16_t> line(text.utf16(), text.utf16() + text.size());
        const int start = int(before.size());
        const int end = start + int(field.size());
        // A converted value can be longer than its field: "20240131" has 8 units and "2024-01-31"
        // has 10, hence the extra bytes on top of the usual bound.
        const qsizetype room =
            2 * field.size() + CellEncoder::maxHeaderBytes + CellEncoder::typedExtraBytes;
        std::vector<char> area(size_t(room + CellEncoder::copySlackBytes + 16), char(0x55));
        // This byte decides how a blank field reads back: 0x80 as NULL, 0x81 as empty text.
        char blank = emptyToNull ? char(0x80) : char(0x81);
        char null = char(0x80);
        // One header byte and the 8 units of "00:00:00" make 17 bytes.
        char midnight[17];
        CellEncoder::writeMidnight(midnight);
        // The cell may end up pointing at one of these three, so they have to outlive the decoding
        // below.
        const CellEncoder::SharedCells shared{&blank, &null, midnight};
        char *cell = nullptr;
        bool rejected = false;
        char *next = CellEncoder::encodeTypedField(line.data(), int(line.size()), start, end, kind,
                                                   area.data(), &cell, shared, &rejected);
        const QByteArray where = "field at " + QByteArray::number(start) + " of a line of " +
                                 QByteArray::number(line.size()) + " units";
        bool isNull = false;
        const QString got = OneRow::decodeCell(cell, &isNull);
        QCOMPARE(isNull ? QStringLiteral("<NULL>") : got, expected);
        QVERIFY2(rejected == counted, where);
        // A shared cell takes no space in the area. With emptyToNull set, blank and null hold the
        // same byte, so only the address shows which one was used.
        if (cell == &blank || cell == &null || cell == midnight) {
            QVERIFY2(next == area.data(), where);
            QVERIFY2(cell != &null || expected == u"<NULL>", where);
        } else {
            QVERIFY2(cell == area.data(), where);
            QCOMPARE(next - area.data(), qsizetype(OneRow::headerLength(cell) + 2 * got.size()));
            // The cell must stay within the bound computed before the conversion: a date takes 1 +
            // 20 = 21 bytes out of 16 plus the header and typed extras.
            QVERIFY2(next - area.data() <= room, where);
        }
        // Blank fields share the run's marker, whichever it is; a date without one, NULL.
        if (expected.isEmpty() || (expected == u"<NULL>" && !counted))
            QVERIFY2(cell == (kind == CellEncoder::ValueKind::Date ? &null : &blank), where);
        // A rejected value must use the NULL marker, not the blank one: with emptyToNull off, the
        // blank marker would turn an overflow into empty text.
        if (counted)
            QVERIFY2(cell == &null, where);
        const qsizetype untouched = (next - area.data()) + CellEncoder::copySlackBytes;
        for (qsizetype i = untouched; i < qsizetype(area.size()); ++i)
            QVERIFY2(area[size_t(i)] == char(0x55), where + ": written past the slack");
    }
}

// The tests run without an application object. The .moc file is included below because a class
// with Q_OBJECT is defined in this source file rather than in a header.
QTEST_APPLESS_MAIN(TestCellEncoder)
#include "tst_cellencoder.moc"
