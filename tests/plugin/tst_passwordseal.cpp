// The sealed form of passwords: the cipher, the layout, every unsealing result and the key
// setting.
#include "plugin/seal/noekeon.h"
#include "plugin/seal/passwordseal.h"
#include "plugin/seal/sealkey.h"

#include <mainui.h>

#include <QTest>
#include <QThread>

#include <cstring>

namespace {

// Reads four bytes from offset at as an unsigned word, lowest byte first: 1c 00 00 00 gives 28.
// The cast to unsigned char matters, because a plain char of 0x80 or more may be negative and
// would then spread its sign over the higher bytes. The caller must make sure that at + 3 lies
// inside the array.
quint32 le(const QByteArray &b, int at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(b.constData()) + at;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// The inverse of le: overwrites four bytes that must already exist and leaves the array's length
// alone. The value 0x80000000 becomes 00 00 00 80.
void putLe(QByteArray &b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

// Takes a key or a block as 32 hexadecimal digits, since both are 16 bytes long in Noekeon.
Noekeon::Words words(const QByteArray &hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    return Noekeon::wordsFromBytes(reinterpret_cast<const unsigned char *>(bytes.constData()));
}

// Seals any plain text (already compressed and padded or not) under the built-in fixed words,
// the way sealPassword lays it out, so damaged and forged inputs can be made.
QByteArray sealRaw(QByteArray plain, quint32 k0, quint32 k2)
{
    // Zero bytes fill up the last block; a text that is already a multiple of 16 gets none. The
    // compressed "pw" is 14 bytes and grows to 16.
    while (plain.size() % 16)
        plain.append('\0');
    const SealKey fixed = SealKey::builtIn();
    // Words 0 and 2 travel in the header, while words 1 and 3 come from the SealKey. Unsealing
    // therefore succeeds only where the same SealKey applies.
    const Noekeon::Words key{k0, fixed.k1, k2, fixed.k3};
    QByteArray sealed(12, '\0');
    // The length counts the header as well: one block of 16 bytes gives 12 + 16 = 28.
    putLe(sealed, 0, quint32(12 + plain.size()));
    putLe(sealed, 4, k0);
    putLe(sealed, 8, k2);
    // Each block is enciphered on its own under the same key, with nothing carried over from the
    // block before it.
    for (int at = 0; at < plain.size(); at += 16) {
        Noekeon::Words block = Noekeon::wordsFromBytes(
            reinterpret_cast<const unsigned char *>(plain.constData()) + at);
        Noekeon::encryptBlock(key, block);
        unsigned char out[16];
        Noekeon::wordsToBytes(block, out);
        sealed.append(reinterpret_cast<const char *>(out), 16);
    }
    return sealed;
}

// Returns the result as a plain int so that the data tables can hold the expected value. An empty
// QByteArray still yields a non-null pointer here, which is why the null pointer row calls
// unsealPassword directly.
int unseal(const QByteArray &bytes, QString &password)
{
    return int(unsealPassword(reinterpret_cast<const unsigned char *>(bytes.constData()),
                              int(bytes.size()), password));
}

// qCompress's layout with another claimed size in front of the same zlib stream.
QByteArray withClaimedSize(QByteArray compressed, quint32 claimed)
{
    // qCompress puts the uncompressed size in front with the highest byte first, the opposite
    // order to the seal's own header. A claimed size of 16 becomes 00 00 00 10.
    for (int i = 0; i < 4; ++i)
        compressed[i] = char(claimed >> (24 - 8 * i));
    return compressed;
}

} // namespace

class TestPasswordSeal : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void noekeonVectors_data();
    void noekeonVectors();
    void sealedLayout_data();
    void sealedLayout();
    void emptyPasswordSealsToNothing();
    void eachSealingChainsItsTime();
    void unsealResults_data();
    void unsealResults();
    void sealKeySetting_data();
    void sealKeySetting();
    void malformedKeyWarnsOnce();
    void keyOfAnotherSettingDoesNotUnseal();

private:
    RecordingMainUI recording;
};

void TestPasswordSeal::init()
{
    // A key set in the shell that starts the tests would replace the built-in one, and sealRaw and
    // sealedLayout count on the built-in words.
    qunsetenv(SealKey::environmentVariable);
    recording.clear();
    MainUI::setBackend(&recording);
}

void TestPasswordSeal::cleanup()
{
    // Runs even when a failed check has left the test function early, so no key setting leaks into
    // the next test.
    qunsetenv(SealKey::environmentVariable);
    MainUI::setBackend(nullptr);
}

void TestPasswordSeal::noekeonVectors_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");
    // The published direct-key mode vectors.
    QTest::newRow("zero") << QByteArray("00000000000000000000000000000000")
                          << QByteArray("00000000000000000000000000000000")
                          << QByteArray("b1656851699e29fa24b70148503d2dfc");
    QTest::newRow("ones") << QByteArray("ffffffffffffffffffffffffffffffff")
                          << QByteArray("ffffffffffffffffffffffffffffffff")
                          << QByteArray("2a78421b87c7d0924f26113f1d1349b2");
    // Key and plain text are the cipher texts of the zero row and the ones row, so this row also
    // covers words with no regular pattern.
    QTest::newRow("chained") << QByteArray("b1656851699e29fa24b70148503d2dfc")
                             << QByteArray("2a78421b87c7d0924f26113f1d1349b2")
                             << QByteArray("e2f687e07b75660ffc372233bc47532c");
}

void TestPasswordSeal::noekeonVectors()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);
    const Noekeon::Words k = words(key);
    // The block is changed in place: it holds the cipher text after encryptBlock and must be the
    // plain text again after decryptBlock.
    Noekeon::Words block = words(plain);
    Noekeon::encryptBlock(k, block);
    unsigned char out[16];
    Noekeon::wordsToBytes(block, out);
    // toHex writes lower-case digits, so the expected vectors must be in lower case too.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), 16).toHex(), cipher);
    Noekeon::decryptBlock(k, block);
    QCOMPARE(block, words(plain));
    // The key is left as it was, so one key serves every block.
    QCOMPARE(k, words(key));
}

void TestPasswordSeal::sealedLayout_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("base64Length"); // -1: not checked
    // One letter compresses to 13 bytes including the size in front, is padded to 16 and becomes
    // 28 with the header. Base64 turns 28 bytes into 10 groups of four characters, hence 40.
    QTest::newRow("one character") << QStringLiteral("a") << 40;
    QTest::newRow("word") << QStringLiteral("Secret-123") << -1;
    QTest::newRow("non-ASCII") << QStringLiteral(u"pässwörd €\u4e2d\U0001F511") << -1;
    QTest::newRow("quotes and markup") << QStringLiteral("a'b\"c<d>&e") << -1;
    // The repeated letter compresses to very little, and the different last letter shows that the
    // end of a long password survives.
    QTest::newRow("long") << QString(500, u'x') + QStringLiteral("y") << -1;
}

void TestPasswordSeal::sealedLayout()
{
    QFETCH(QString, password);
    QFETCH(int, base64Length);
    const QByteArray sealed = sealPassword(password);
    // 28 is the smallest sealed form: a header of 12 bytes and one block of 16.
    QVERIFY(sealed.size() >= 28);
    QCOMPARE(int(le(sealed, 0)), int(sealed.size()));
    QCOMPARE((sealed.size() - 12) % 16, 0);
    // Both header words are the milliseconds within a second, so they range from 0 to 999.
    QVERIFY(le(sealed, 4) < 1000);
    QVERIFY(le(sealed, 8) < 1000);
    if (base64Length >= 0)
        QCOMPARE(int(sealed.toBase64().size()), base64Length);

    // Deciphered by hand, the cipher text is qCompress at level 9, zero-padded.
    const SealKey fixed = SealKey::builtIn();
    // This matches the key of sealPassword only because init removed the environment setting,
    // which leaves the built-in words in force.
    const Noekeon::Words key{le(sealed, 4), fixed.k1, le(sealed, 8), fixed.k3};
    QByteArray plain;
    for (int at = 12; at < sealed.size(); at += 16) {
        Noekeon::Words block = Noekeon::wordsFromBytes(
            reinterpret_cast<const unsigned char *>(sealed.constData()) + at);
        Noekeon::decryptBlock(key, block);
        unsigned char out[16];
        Noekeon::wordsToBytes(block, out);
        plain.append(reinterpret_cast<const char *>(out), 16);
    }
    // The padding is part of the comparison, so stray bytes after the compressed stream would fail
    // as well.
    QByteArray expected = qCompress(password.toUtf8(), 9);
    while (expected.size() % 16)
        expected.append('\0');
    QCOMPARE(plain, expected);

    // A start value other than the password shows that unsealing really writes its result.
    QString back = QStringLiteral("before");
    QCOMPARE(unseal(sealed, back), int(UnsealResult::Ok));
    QCOMPARE(back, password);
}

void TestPasswordSeal::emptyPasswordSealsToNothing()
{
    lastSealMilliseconds = 1234; // no clock gives this, so any write would show
    QVERIFY(sealPassword(QString()).isEmpty());
    QVERIFY(sealPassword(QStringLiteral("")).isEmpty());
    QCOMPARE(lastSealMilliseconds.load(), 1234u);
    // Puts a real time back, because the next sealing takes this value as its k2 and 1234 lies
    // outside the range of 0 to 999.
    lastSealMilliseconds = wallClockMilliseconds();
}

void TestPasswordSeal::eachSealingChainsItsTime()
{
    const QString password = QStringLiteral("same password");
    QByteArray first = sealPassword(password);
    QByteArray second;
    // Until the clock has moved on between the two sealings.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Must be read before the next sealing, which replaces it with its own time.
        const quint32 afterFirst = lastSealMilliseconds.load();
        QVERIFY(afterFirst < 1000);
        QThread::msleep(2);
        second = sealPassword(password);
        // The previous sealing's time is the next one's k2.
        QCOMPARE(le(second, 8), afterFirst);
        // With the same password, equal header words mean equal keys and thus equal sealed bytes.
        // Only a changed word makes the comparison after the loop meaningful.
        if (le(second, 4) != le(first, 4) || le(second, 8) != le(first, 8))
            break;
        // Moves on by one, so that first stays the sealing directly before the next second.
        first = second;
    }
    QVERIFY(first != second);
    QString a, b;
    QCOMPARE(unseal(first, a), int(UnsealResult::Ok));
    QCOMPARE(unseal(second, b), int(UnsealResult::Ok));
    QCOMPARE(a, password);
    QCOMPARE(b, password);
}

// Result 0 comes with a password that was written, which is empty for a null pointer or for input
// too short to hold the length. Result 2 stands for a length that does not fit, and 4 for blocks
// that decipher to no usable password. Both failures must leave the caller's string as it was.
void TestPasswordSeal::unsealResults_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("nullPointer");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("password"); // afterwards; "before" when unchanged

    // Fixed header words keep the rows independent of the clock. The result is 28 bytes long, the
    // smallest valid form, so taking away a single byte already breaks it.
    const QByteArray good = sealRaw(qCompress("pw", 9), 17, 905);
    QTest::newRow("good") << good << false << 0 << "pw";
    QTest::newRow("null pointer") << good << true << 0 << "";
    QTest::newRow("empty") << QByteArray() << false << 0 << "";
    QTest::newRow("three bytes") << good.left(3) << false << 0 << "";
    QTest::newRow("cut short by one") << good.chopped(1) << false << 2 << "before";
    QTest::newRow("header only") << good.left(12) << false << 2 << "before";

    QByteArray small = good;
    // All 28 bytes are there, but the length claims one less than the smallest valid form.
    putLe(small, 0, 27);
    QTest::newRow("L 27") << small << false << 2 << "before";
    QByteArray negative = good;
    // As a signed 32-bit number this length is negative, so a check for the upper bound alone
    // would let it pass.
    putLe(negative, 0, 0x80000000u);
    QTest::newRow("L negative") << negative << false << 2 << "before";
    QByteArray forged = good;
    // The largest positive 32-bit length must be turned down by comparing it with the 28 bytes
    // that were really given.
    putLe(forged, 0, 0x7fffffffu);
    QTest::newRow("L beyond the bytes") << forged << false << 2 << "before";

    QByteArray flipped = good;
    // Byte 13 is the second byte of the first cipher block. Changing one bit there leaves the
    // length valid, so the damage only shows after deciphering.
    flipped[13] = char(flipped[13] ^ 0x01);
    QTest::newRow("cipher text changed") << flipped << false << 4 << "before";
    QByteArray otherK0 = good;
    putLe(otherK0, 4, 18);
    QTest::newRow("k0 changed") << otherK0 << false << 4 << "before";
    QByteArray otherK2 = good;
    putLe(otherK2, 8, 904);
    QTest::newRow("k2 changed") << otherK2 << false << 4 << "before";
    // The first four bytes read as the length 0x5a5a5a5a, far more than the 64 bytes present, so
    // the length check refuses it.
    QTest::newRow("garbage") << QByteArray(64, '\x5a') << false << 2 << "before";
    // 60 is 12 + 3 * 16, a valid length, so these blocks do get deciphered before they are
    // refused.
    QByteArray zeros(60, '\0');
    putLe(zeros, 0, 60);
    QTest::newRow("zero cipher text") << zeros << false << 4 << "before";

    QTest::newRow("bytes beyond L") << good + QByteArray("tail") << false << 0 << "pw";
    // A ragged tail is not deciphered; the whole blocks before it still unseal.
    QByteArray ragged = good + QByteArray(5, '\x77');
    // The length becomes 33, which leaves 21 bytes after the header: one whole block and 5 bytes
    // over.
    putLe(ragged, 0, quint32(ragged.size()));
    QTest::newRow("ragged tail") << ragged << false << 0 << "pw";
    // The five compressed bytes come back in full, but the password ends at the first zero byte.
    QTest::newRow("stops at a zero byte")
        << sealRaw(qCompress(QByteArray("ab\0cd", 5), 9), 1, 2) << false << 0 << "ab";
    // For empty input qCompress returns just four zero bytes, with no zlib stream behind them.
    QTest::newRow("nothing compressed")
        << sealRaw(qCompress(QByteArray(), 9), 1, 2) << false << 4 << "before";

    const QByteArray stream = qCompress("pw", 9);
    // The stream holds two bytes although one is claimed. The whole password still comes back, so
    // the claimed size must not limit it.
    QTest::newRow("claimed size too small")
        << sealRaw(withClaimedSize(stream, 1), 3, 4) << false << 0 << "pw";
    QTest::newRow("huge claimed size")
        << sealRaw(withClaimedSize(stream, 0xfffffff0u), 3, 4) << false << 4 << "before";
    // Ten million zeros inflate from a few kilobytes: refused, not allocated.
    QTest::newRow("inflates beyond any password")
        << sealRaw(withClaimedSize(qCompress(QByteArray(10'000'000, 'z'), 9), 16), 3, 4) << false
        << 4 << "before";
    // Keeps the four size bytes and the first eight of the stream; sealRaw then fills the block up
    // with zeros.
    QTest::newRow("stream cut short")
        << sealRaw(qCompress(QByteArray(300, 'q') + "tail", 9).left(12), 3, 4) << false << 4
        << "before";
}

void TestPasswordSeal::unsealResults()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, nullPointer);
    QFETCH(int, result);
    QFETCH(QString, password);
    QString got = QStringLiteral("before");
    // The null pointer goes in together with the input's true size, so it is the pointer and not a
    // zero length that gets tested.
    const int r =
        nullPointer ? int(unsealPassword(nullptr, int(input.size()), got)) : unseal(input, got);
    QCOMPARE(r, result);
    QCOMPARE(got, password);
    // Unsealing reports by its result alone and shows no message, whatever the input.
    QVERIFY(recording.entries().isEmpty());
}

void TestPasswordSeal::sealKeySetting_data()
{
    // A valid value has 16 hexadecimal digits: the first eight are k1 and the last eight k3, with
    // the highest digit first. Invalid rows leave both at 0, which the test ignores in favour of
    // the built-in key.
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint32>("k1");
    QTest::addColumn<quint32>("k3");
    QTest::newRow("lower case") << QByteArray("0123456789abcdef") << true << 0x01234567u
                                << 0x89abcdefu;
    QTest::newRow("upper case") << QByteArray("FEDCBA9876543210") << true << 0xfedcba98u
                                << 0x76543210u;
    QTest::newRow("blanks around")
        << QByteArray(" 00000001ffffffff\n") << true << 1u << 0xffffffffu;
    QTest::newRow("15 digits") << QByteArray("0123456789abcde") << false << 0u << 0u;
    QTest::newRow("17 digits") << QByteArray("0123456789abcdef0") << false << 0u << 0u;
    QTest::newRow("not hexadecimal") << QByteArray("0123456789abcdeg") << false << 0u << 0u;
    // This row and the next two are exactly 16 characters long, so counting alone does not catch
    // them; each character has to be checked as a digit.
    QTest::newRow("0x prefix") << QByteArray("0x0123456789abcd") << false << 0u << 0u;
    QTest::newRow("inner blank") << QByteArray("01234567 89abcde") << false << 0u << 0u;
    QTest::newRow("sign") << QByteArray("-123456789abcdef") << false << 0u << 0u;
}

void TestPasswordSeal::sealKeySetting()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, valid);
    QFETCH(quint32, k1);
    QFETCH(quint32, k3);
    qputenv(SealKey::environmentVariable, value);
    const SealKey key = SealKey::fromEnvironment();
    const SealKey expected = valid ? SealKey{k1, k3} : SealKey::builtIn();
    QCOMPARE(key.k1, expected.k1);
    QCOMPARE(key.k3, expected.k3);
    const QStringList warnings = recording.texts(2);
    if (valid) {
        QVERIFY(recording.entries().isEmpty());
    } else {
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.first().contains(QLatin1String(SealKey::environmentVariable)));
        QVERIFY2(!warnings.first().contains(QString::fromLatin1(value.trimmed())),
                 "the key's text must not be shown");
    }
    // Whatever key applies, it seals and unseals alike.
    const QString password = QStringLiteral("under the setting");
    QString back;
    QCOMPARE(unseal(sealPassword(password), back), int(UnsealResult::Ok));
    QCOMPARE(back, password);
}

// Three sealings under one malformed value give one warning, and another malformed value gives a
// second. Values used here should differ from those in sealKeySetting_data, since a repeated one
// may stay silent within the same process.
void TestPasswordSeal::malformedKeyWarnsOnce()
{
    qputenv(SealKey::environmentVariable, "not a key");
    for (int i = 0; i < 3; ++i)
        sealPassword(QStringLiteral("p"));
    QCOMPARE(recording.texts(2).size(), 1);
    qputenv(SealKey::environmentVariable, "still not a key");
    SealKey::fromEnvironment();
    QCOMPARE(recording.texts(2).size(), 2);
    qunsetenv(SealKey::environmentVariable);
    // Removing the setting takes effect at the next call, and an absent key is no reason to warn.
    QCOMPARE(SealKey::fromEnvironment().k1, SealKey::builtIn().k1);
    QCOMPARE(recording.texts(2).size(), 2);
}

void TestPasswordSeal::keyOfAnotherSettingDoesNotUnseal()
{
    qputenv(SealKey::environmentVariable, "0123456789abcdef");
    const QByteArray sealed = sealPassword(QStringLiteral("site key"));
    qunsetenv(SealKey::environmentVariable);
    QString back = QStringLiteral("before");
    // The length and the blocks are intact, so the wrong k1 and k3 only show once the blocks have
    // been deciphered.
    QCOMPARE(unseal(sealed, back), int(UnsealResult::NoData));
    QCOMPARE(back, QStringLiteral("before"));
    // The same digits in upper case give the same key words, so what was sealed under the
    // lower-case setting opens again.
    qputenv(SealKey::environmentVariable, "0123456789ABCDEF");
    QCOMPARE(unseal(sealed, back), int(UnsealResult::Ok));
    QCOMPARE(back, QStringLiteral("site key"));
}

// Needs no GUI application, so it also runs where there is no display.
QTEST_GUILESS_MAIN(TestPasswordSeal)
#include "tst_passwordseal.moc"
