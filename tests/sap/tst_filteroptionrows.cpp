// Cutting a row filter into OPTIONS rows that the standard table readers take whole.
#include "sap/filteroptionrows.h"

#include <QtTest>

// Two functions are under test: filterOptionRows() cuts a filter into rows, and
// filterTokenTooLong() names the first piece that no cut can make fit. The small widths in the
// tables keep the cuts countable by hand.
class TestFilterOptionRows : public QObject
{
    Q_OBJECT
private slots:
    void rows_data();
    void rows();
    void everyCutKeepsTheCondition_data();
    void everyCutKeepsTheCondition();
    void listWithoutBlanks();
    void tokenTooLong_data();
    void tokenTooLong();
};

void TestFilterOptionRows::rows_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("rows");

    // 70 letters, a blank and a B make 72. The blank offers a place to cut, so the row shows that
    // a filter which fits is left alone.
    const QString seventyTwo = QString(70, u'A') + QStringLiteral(" B");
    QTest::newRow("empty") << QString() << 72 << QStringList();
    QTest::newRow("blanks only") << QStringLiteral(" \t\r\n ") << 72 << QStringList();
    QTest::newRow("short, trimmed, inner blanks kept")
        << QStringLiteral("\n  A = 'x'  AND\tB = 1 \r\n") << 72
        << QStringList{QStringLiteral("A = 'x'  AND\tB = 1")};
    QTest::newRow("exactly the width stays one row") << seventyTwo << 72 << QStringList{seventyTwo};
    // The filter has 8 characters for a width of 7, and the last blank within reach is the one
    // after BB.
    QTest::newRow("one more cuts at the last blank that fits")
        << QStringLiteral("AA BB CC") << 7
        << QStringList{QStringLiteral("AA BB"), QStringLiteral("CC")};
    QTest::newRow("a run of blanks and line breaks is one cut")
        << QStringLiteral("AA BB \t\r\n  CC") << 7
        << QStringList{QStringLiteral("AA BB"), QStringLiteral("CC")};
    // AAA BBB is exactly 7 wide. The blank after it lies beyond the width but is dropped by the
    // cut, so it must still count as a place to cut.
    QTest::newRow("row filled to the width")
        << QStringLiteral("AAA BBB CCC") << 7
        << QStringList{QStringLiteral("AAA BBB"), QStringLiteral("CCC")};
    // The literal is 9 wide and fits a row of 10, but not behind "F = ", which would make 13. So
    // the cut falls before it, although blanks inside it lie nearer to the width.
    QTest::newRow("no cut inside a literal")
        << QStringLiteral("F = 'a b c d' OR G = 1") << 10
        << QStringList{QStringLiteral("F ="), QStringLiteral("'a b c d'"),
                       QStringLiteral("OR G = 1")};
    // The doubled quote ends the literal and opens it again at once, so the blanks after it are
    // still inside.
    QTest::newRow("escaped quote stays inside the literal")
        << QStringLiteral("F = 'it''s a b' OR G = 1") << 12
        << QStringList{QStringLiteral("F ="), QStringLiteral("'it''s a b'"),
                       QStringLiteral("OR G = 1")};
    // The token of 22 characters goes out over the width, because cutting it would change the
    // value. Rows are therefore not certain to fit.
    QTest::newRow("a token wider than a row is sent whole")
        << QStringLiteral("F = '") + QString(20, u'x') + QStringLiteral("' AND G = 1") << 10
        << QStringList{QStringLiteral("F ="),
                       QStringLiteral("'") + QString(20, u'x') + QStringLiteral("'"),
                       QStringLiteral("AND G = 1")};
    QTest::newRow("a filter without blanks is one row")
        << QString(30, u'x') << 10 << QStringList{QString(30, u'x')};
    // The '(' or ',' stays at the end of the row it closes. "LAND1 IN (" takes 10 of 12, and 'DE',
    // would bring it to 15.
    QTest::newRow("cuts after '(' and ',' of a list without blanks")
        << QStringLiteral("LAND1 IN ('DE','FR','IT')") << 12
        << QStringList{QStringLiteral("LAND1 IN ("), QStringLiteral("'DE','FR',"),
                       QStringLiteral("'IT')")};
    // The blank goes with the cut, so the next row starts neither with a blank nor as an empty
    // row.
    QTest::newRow("a blank after ',' or '(' is the one cut there")
        << QStringLiteral("F IN ( 'AA', 'BB' )") << 8
        << QStringList{QStringLiteral("F IN ("), QStringLiteral("'AA',"), QStringLiteral("'BB' )")};
    // In the rest, "OR(B = 2)", both the '(' and the blank after '=' allow a cut within 8. The
    // later one wins, which fills the row better.
    QTest::newRow("cut after ')'")
        << QStringLiteral("(A = 1)OR(B = 2)") << 8
        << QStringList{QStringLiteral("(A = 1)"), QStringLiteral("OR(B ="), QStringLiteral("2)")};
    QTest::newRow("no cut after ',' inside a literal")
        << QStringLiteral("F = 'a,b(c)d' OR G = 1") << 10
        << QStringList{QStringLiteral("F ="), QStringLiteral("'a,b(c)d'"),
                       QStringLiteral("OR G = 1")};
    // Without a closing quote there is no safe place to cut any more, so the last row is 12 wide
    // at a width of 10.
    QTest::newRow("unterminated literal runs to the end")
        << QStringLiteral("G = 1 AND F = 'a b c d e f") << 10
        << QStringList{QStringLiteral("G = 1 AND"), QStringLiteral("F ="),
                       QStringLiteral("'a b c d e f")};
}

void TestFilterOptionRows::rows()
{
    QFETCH(QString, filter);
    QFETCH(int, width);
    QFETCH(QStringList, rows);
    QCOMPARE(filterOptionRows(filter, width), rows);
}

void TestFilterOptionRows::everyCutKeepsTheCondition_data()
{
    QTest::addColumn<QString>("filter");
    QString longOr;
    // Each condition takes 24 characters with its line break, 720 in all, so many cuts are needed.
    // The line breaks also have to work as blanks.
    for (int i = 0; i < 30; ++i)
        longOr += QStringLiteral("KUNNR = '%1' OR\n").arg(i, 10, 10, QLatin1Char('0'));
    QTest::newRow("thirty conditions") << longOr + QStringLiteral("NAME1 LIKE 'A% B%'");
    // The double blanks matter: a cut between them would come back as a single blank after
    // joining, and the comparison would notice.
    QTest::newRow("literals with blanks")
        << QString(QStringLiteral("NAME1 = 'Main  street  ''7''' OR ")).repeated(8);
}

// Joined with single blanks, as the server does, the rows must say what the filter says: the
// same tokens, and literals byte for byte.
void TestFilterOptionRows::everyCutKeepsTheCondition()
{
    QFETCH(QString, filter);
    const QStringList rows = filterOptionRows(filter);
    // With a single row the checks below would say nothing about cutting.
    QVERIFY(rows.size() > 1);
    for (const QString &row : rows) {
        QVERIFY2(row.size() <= filterOptionRowWidth, qPrintable(row));
        QCOMPARE(row, row.trimmed());
        QCOMPARE(row.count(u'\'') % 2, 0); // no literal is cut
    }
    const QString joined = rows.join(u' ');
    // Brings both texts to the same form, so that a line break in the filter equals the single
    // blank of the join. A doubled quote flips inLiteral twice with nothing between, which leaves
    // the state as it was.
    auto tokens = [](const QString &text) {
        // Blanks outside literals separate tokens; those inside belong to them.
        QStringList out;
        QString current;
        bool inLiteral = false;
        for (QChar c : text) {
            if (c == u'\'')
                inLiteral = !inLiteral;
            if (!inLiteral && c.isSpace()) {
                if (!current.isEmpty())
                    out.append(current);
                current.clear();
            } else {
                current += c;
            }
        }
        // No blank follows the last token, so it has to be added here.
        if (!current.isEmpty())
            out.append(current);
        return out;
    };
    QCOMPARE(tokens(joined), tokens(filter));
}

// A long IN list written without blanks once went out as one row that the server cut.
void TestFilterOptionRows::listWithoutBlanks()
{
    QStringList countries;
    // The 26 items from 'DA' to 'DZ' and their commas make 129 characters, 140 with the frame
    // around them. That is more than one row, and the only blanks stand before the list.
    for (char a = 'A'; a <= 'Z'; ++a)
        countries.append(QStringLiteral("'D%1'").arg(QLatin1Char(a)));
    const QString filter = QStringLiteral("LAND1 IN (") + countries.join(u',') + u')';
    const QStringList rows = filterOptionRows(filter);
    QVERIFY(rows.size() > 1);
    for (const QString &row : rows)
        QVERIFY2(row.size() <= filterOptionRowWidth, qPrintable(row));
    // Only the places after ',' and '(' were cut: nothing is lost or added.
    QCOMPARE(rows.join(QString()), filter);
    QCOMPARE(filterTokenTooLong(filter), QString());
}

void TestFilterOptionRows::tokenTooLong_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("token");
    const QString number = QString(77, u'0') + QStringLiteral("100");
    // The literal is 76 wide, but its parts between blanks, commas and parentheses would each fit
    // into 72. Only a check that keeps literals whole reports it.
    const QString literal = QStringLiteral("'") + QString(66, u'x') + QStringLiteral(" y, z(1)'");
    QTest::newRow("short filter") << QStringLiteral("A = 1") << QString();
    QTest::newRow("a number of 80 digits") << QStringLiteral("JMZAH >= ") + number << number;
    QTest::newRow("a literal with blanks, commas and parentheses")
        << QStringLiteral("A = 1 AND F = ") + literal + QStringLiteral(" OR G = 2") << literal;
    QTest::newRow("a token as wide as a row fits")
        << QStringLiteral("F = ") + QString(72, u'x') << QString();
    QTest::newRow("one more does not")
        << QStringLiteral("F = ") + QString(73, u'x') << QString(73, u'x');
    // A cut can come after ')' but not before it, so the parenthesis makes 73 out of 72 digits.
    QTest::newRow("a closing parenthesis belongs to its token")
        << QStringLiteral("A IN (") + QString(72, u'7') + QStringLiteral(")")
        << QString(72, u'7') + QStringLiteral(")");
    // The first token that is too wide is reported, not the widest: 80 comes before 90.
    QTest::newRow("the first of two") << QStringLiteral("F = ") + QString(80, u'a') +
                                             QStringLiteral(" OR F = ") + QString(90, u'b')
                                      << QString(80, u'a');
}

void TestFilterOptionRows::tokenTooLong()
{
    QFETCH(QString, filter);
    QFETCH(QString, token);
    QCOMPARE(filterTokenTooLong(filter), token);
    // QCOMPARE takes a null and an empty QString as equal, so this line makes sure that "nothing
    // too long" is really a null string.
    QCOMPARE(filterTokenTooLong(filter).isNull(), token.isNull());
}

// The functions work on strings alone, so no application object is created.
QTEST_APPLESS_MAIN(TestFilterOptionRows)
#include "tst_filteroptionrows.moc"
