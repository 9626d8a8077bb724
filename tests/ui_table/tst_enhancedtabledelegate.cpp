#include <QTest>
class TestEnhancedTableDelegate : public QObject
{
    Q_OBJECT
private slots:
    void placeholder() {}
};
QTEST_MAIN(TestEnhancedTableDelegate)
#include "tst_enhancedtabledelegate.moc"
