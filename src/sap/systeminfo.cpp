/*
 * Reads the server's time zone offset in seconds by calling RFC_SYSTEM_INFO. readServerUtcOffset
 * runs the call on the caller's connection with a function handle of its own, copies two character
 * fields out of RFCSI_EXPORT and has parseServerOffset turn them into a number. The caller's
 * offsetSeconds is written only on success, and the connection is not closed here, whatever the
 * outcome.
 */
#include "systeminfo.h"

#include "sapconnection.h"
#include "saprfclibrary.h"
#include "saptext.h"

#include <algorithm>

namespace {

const QString functionName = QStringLiteral("RFC_SYSTEM_INFO");

QString charsOf(SAPRfcLibrary &rfc, RFC_STRUCTURE_HANDLE info, const char16_t *field,
                unsigned length, RFC_ERROR_INFO &error)
{
    // Bounds length: callers may ask for at most 16 characters, and those below ask for 6 and 1.
    SAP_UC buffer[16];
    std::fill(buffer, buffer + length, u' ');
    // A failed read gives an empty text; for the zone, parseServerOffset then refuses it.
    if (rfc.RfcGetChars(info, field, buffer, length, &error) != RFC_OK)
        return QString();
    return fromSapPadded(buffer, length);
}

} // namespace

// Accepts the minus sign on either side of the digits: "3600-" and "-3600" both give -3600 without
// daylight saving time.
bool parseServerOffset(const QString &zone, const QString &daylight, qint32 &offsetSeconds)
{
    QString text = zone.trimmed();
    bool negative = false;
    if (text.endsWith(u'-')) {
        negative = true;
        text.chop(1);
    } else if (text.startsWith(u'-')) {
        negative = true;
        text.remove(0, 1);
    }
    text = text.trimmed();
    bool ok = false;
    const int seconds = text.toInt(&ok);
    // The first character must be a digit because toInt would accept another sign, as in "--5"
    // after one minus is removed. 86399 passes and 86400 is refused, before any daylight hour is
    // added.
    if (!ok || text.isEmpty() || !text.front().isDigit() || seconds >= 24 * 3600)
        return false;
    // The daylight hour is added after the sign is applied, so "18000-" with "X" gives -18000 +
    // 3600 = -14400.
    offsetSeconds = (negative ? -seconds : seconds) +
                    (daylight.trimmed().compare(u"X", Qt::CaseInsensitive) == 0 ? 3600 : 0);
    return true;
}

// The connection must already be open, as its handle is passed on unchecked.
Result readServerUtcOffset(SapConnection &connection, const QString &purpose, qint32 &offsetSeconds)
{
    SAPRfcLibrary &rfc = sapRfcLibrary();
    // This entry point may be null even in a bound library, so it is tested before any call is
    // made.
    if (!rfc.RfcGetStructure)
        return Result::fail(plainError(
            QStringLiteral("SAP Extraction: %1 needs the server's time zone, which the SAP "
                           "library at '%2' cannot read: it lacks RfcGetStructure. Please "
                           "install a newer SAP NetWeaver RFC library.")
                .arg(purpose, rfcLibraryPath())));
    // Filling %1 now leaves %2 and %3 as the lowest placeholders, which sapError fills with key
    // and message.
    const QString cannotCall =
        QStringLiteral("SAP error: cannot call %1 (%2:%3)").arg(functionName);
    RFC_ERROR_INFO error = {};
    RFC_FUNCTION_DESC_HANDLE description =
        rfc.RfcGetFunctionDesc(connection.connectionHandle(), sapChars(functionName), &error);
    if (!description)
        return Result::fail(sapError(error, cannotCall));
    RFC_FUNCTION_HANDLE function = rfc.RfcCreateFunction(description, &error);
    if (!function)
        return Result::fail(sapError(error, cannotCall));
    // Destroys the function on every return from here on. The structure read below belongs to it,
    // so its fields are copied into strings first.
    struct Destroy
    {
        SAPRfcLibrary &rfc;
        RFC_FUNCTION_HANDLE function;
        ~Destroy() { rfc.RfcDestroyFunction(function, nullptr); }
    } destroy{rfc, function};

    if (rfc.RfcInvoke(connection.connectionHandle(), function, &error) != RFC_OK) {
        // Stopped: the call was cancelled and says nothing of the system.
        if (error.code == RFC_CANCELED)
            return Result::end();
        return Result::fail(sapError(
            error, QStringLiteral("SAP error calling function '%1' (%2:%3)").arg(functionName)));
    }
    RFC_STRUCTURE_HANDLE info = nullptr;
    if (rfc.RfcGetStructure(function, u"RFCSI_EXPORT", &info, &error) != RFC_OK || !info)
        return Result::fail(sapError(
            error,
            QStringLiteral("SAP error reading RFCSI_EXPORT of %1 (%2:%3)").arg(functionName)));
    const QString zone = charsOf(rfc, info, u"RFCTZONE", 6, error);
    const QString daylight = charsOf(rfc, info, u"RFCDAYST", 1, error);
    if (!parseServerOffset(zone, daylight, offsetSeconds))
        return Result::fail(plainError(
            QStringLiteral("SAP Extraction: %1 needs the server's time zone, but %2 gives "
                           "RFCTZONE '%3' and RFCDAYST '%4', which is no offset in seconds.")
                .arg(purpose, functionName, zone, daylight)));
    return Result::on();
}
