// Any byte string as a sealed password: unsealing ends with a result code and allocates no
// more than the input warrants. The same bytes as a password seal and unseal back unchanged.
#include "plugin/seal/passwordseal.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString password = QStringLiteral("unchanged");
    const UnsealResult result = unsealPassword(data, int(size), password);
    if (result != UnsealResult::Ok && result != UnsealResult::BadLength &&
        result != UnsealResult::NoData)
        std::abort();
    if (result != UnsealResult::Ok && password != u"unchanged")
        std::abort();

    // Unsealing stops at a zero byte, so the round trip is only promised without one.
    QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    text.remove(QChar(0));
    const QByteArray sealed = sealPassword(text);
    if (text.isEmpty() != sealed.isEmpty())
        std::abort();
    if (!sealed.isEmpty()) {
        QString back;
        if (unsealPassword(reinterpret_cast<const unsigned char *>(sealed.constData()),
                           int(sealed.size()), back) != UnsealResult::Ok ||
            back != text)
            std::abort();
    }
    return 0;
}
