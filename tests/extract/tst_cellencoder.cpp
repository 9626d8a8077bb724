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
        std::vector<char> area(size_t(2 * units + CellEncoder::maxHeaderBytes));
        char *cell = nullptr;
        char marker = char(0x81);
        char *end = CellEncoder::encodeField(line.data(), 0, units, area.data(), &cell, &marker);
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
    QTest::newRow("other white space is kept")
        << QString::fromUtf16(u"\x00A0x\x2003", 3) << QString::fromUtf16(u"\x00A0x\x2003", 3);
    QTest::newRow("surrogate pair")
        << QString::fromUtf16(u"  \xD83D\xDE00 ", 5) << QString::fromUtf16(u"\xD83D\xDE00", 2);
}

void TestCellEncoder::trimming()
{
    QFETCH(QString, field);
    QFETCH(QString, expected);
    // The field sits between non-blank neighbours that must not leak into it.
    const QString line = QStringLiteral("<") + field + QStringLiteral(">");
    std::vector<char> area(size_t(2 * line.size() + 4));
    char *cell = nullptr;
    char marker = char(0x80);
    const char16_t *text = reinterpret_cast<const char16_t *>(line.utf16());
    char *end =
        CellEncoder::encodeField(text, 1, int(line.size()) - 1, area.data(), &cell, &marker);
    if (expected.isNull()) {
        QCOMPARE(static_cast<void *>(cell), static_cast<void *>(&marker));
        QCOMPARE(static_cast<void *>(end), static_cast<void *>(area.data()));
    } else {
        QCOMPARE(static_cast<void *>(cell), static_cast<void *>(area.data()));
        QCOMPARE(OneRow::decodeCell(cell), expected);
        QCOMPARE(end - area.data(), qsizetype(1 + 2 * expected.size()));
    }
}

void TestCellEncoder::fieldsShareOneArea()
{
    const QString line = QStringLiteral("AB   CDE");
    const char16_t *text = reinterpret_cast<const char16_t *>(line.utf16());
    char area[64];
    char *cells[3] = {};
    char marker = char(0x81);
    char *end = area;
    end = CellEncoder::encodeField(text, 5, 8, end, &cells[2], &marker);
    end = CellEncoder::encodeField(text, 2, 5, end, &cells[1], &marker);
    end = CellEncoder::encodeField(text, 0, 2, end, &cells[0], &marker);
    QCOMPARE(end - area, qsizetype(1 + 6 + 1 + 4));
    QCOMPARE(OneRow::decodeCell(cells[0]), QStringLiteral("AB"));
    QCOMPARE(static_cast<void *>(cells[1]), static_cast<void *>(&marker));
    QCOMPARE(OneRow::decodeCell(cells[1]), QStringLiteral(""));
    QCOMPARE(OneRow::decodeCell(cells[2]), QStringLiteral("CDE"));
    QCOMPARE(quint8(cells[0][0]), quint8(0x83));
}

QTEST_APPLESS_MAIN(TestCellEncoder)
#include "tst_cellencoder.moc"
