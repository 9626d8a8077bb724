// The declared interface must match the library's binary layout byte for byte.
#include <sapnwrfc/sapnwrfc_api.h>

#include <QtTest>
#include <cstddef>
#include <type_traits>

// These are compile-time checks: a layout that differs stops the build before a test can run.
static_assert(sizeof(SAP_UC) == 2);
static_assert(sizeof(RFC_INT) == 4 && sizeof(RFC_INT8) == 8);
static_assert(sizeof(RFC_RC) == 4 && sizeof(RFC_ERROR_GROUP) == 4);
static_assert(offsetof(RFC_ERROR_INFO, group) == 4);
static_assert(offsetof(RFC_ERROR_INFO, key) == 8);
static_assert(offsetof(RFC_ERROR_INFO, message) == 8 + 2 * 128);
// The text offsets count 2-byte characters after two 4-byte enums: key has 128, message 512, so
// the message class starts at character 640, byte 1288.
static_assert(offsetof(RFC_ERROR_INFO, abapMsgClass) == 8 + 2 * 640);
static_assert(offsetof(RFC_ERROR_INFO, abapMsgType) == 8 + 2 * 661);
static_assert(offsetof(RFC_ERROR_INFO, abapMsgNumber) == 8 + 2 * 663);
static_assert(offsetof(RFC_ERROR_INFO, abapMsgV1) == 8 + 2 * 667);
static_assert(offsetof(RFC_ERROR_INFO, abapMsgV4) == 8 + 2 * (667 + 3 * 51));
// The fourth variable starts at character 820 and takes 51 more, which ends at byte 8 + 2 * 871 =
// 1750; the 4-byte alignment of the enums pads that to 1752.
static_assert(sizeof(RFC_ERROR_INFO) == 1752);
static_assert(sizeof(RFC_CONNECTION_PARAMETER) == 2 * sizeof(void *));
static_assert(std::is_same_v<decltype(&RfcCancel), RfcCancelFn>);

class TestSapNwRfcApi : public QObject
{
    Q_OBJECT
private slots:
    void publishedNumbers()
    {
        // The casts to int let QCOMPARE compare an enumerator with a plain number.
        QCOMPARE(int(RFC_COMMUNICATION_FAILURE), 1);
        QCOMPARE(int(RFC_LOGON_FAILURE), 2);
        QCOMPARE(int(RFC_ABAP_RUNTIME_FAILURE), 3);
        QCOMPARE(int(RFC_ABAP_EXCEPTION), 5);
        QCOMPARE(int(RFC_CANCELED), 7);
        QCOMPARE(int(RFC_TIMEOUT), 8);
        QCOMPARE(int(RFC_INVALID_HANDLE), 13);
        QCOMPARE(int(RFC_INVALID_PARAMETER), 20);
        QCOMPARE(int(RFC_BUFFER_TOO_SMALL), 23);
        // Groups are numbered apart from return codes: a communication failure is code 1 but group
        // 4.
        QCOMPARE(int(ABAP_APPLICATION_FAILURE), 1);
        QCOMPARE(int(ABAP_RUNTIME_FAILURE), 2);
        QCOMPARE(int(LOGON_FAILURE), 3);
        QCOMPARE(int(COMMUNICATION_FAILURE), 4);
    }
};

QTEST_APPLESS_MAIN(TestSapNwRfcApi)
#include "tst_sapnwrfcapi.moc"
