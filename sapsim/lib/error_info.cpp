/*
 * Turns each kind of failure into a filled RFC_ERROR_INFO and the return code that goes with it.
 * The named failures pick a code, group, key and text and pass them to setError, which resets the
 * record through clearError and then copies the texts in as UTF-16. A null record is accepted
 * throughout: nothing is written, but the code still comes back to the caller.
 */
#include "error_info.h"

#include "utf.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace sapsim {

namespace {

// N is deduced from the target field, so key and message are each cut at their own size; one unit
// is held back for the terminating zero.
template <std::size_t N> void copyText(SAP_UC (&target)[N], std::string_view text)
{
    const std::size_t n = utf8ToUtf16(text.data(), text.size(), target, N - 1);
    target[n] = 0;
}

} // namespace

// The texts are zero-terminated, so a zero in the first unit empties them; the units behind it
// keep their old content.
void clearError(RFC_ERROR_INFO *info)
{
    if (!info)
        return;
    info->code = RFC_OK;
    info->group = OK;
    info->key[0] = 0;
    info->message[0] = 0;
    info->abapMsgClass[0] = 0;
    info->abapMsgType[0] = 0;
    info->abapMsgNumber[0] = 0;
    info->abapMsgV1[0] = 0;
    info->abapMsgV2[0] = 0;
    info->abapMsgV3[0] = 0;
    info->abapMsgV4[0] = 0;
}

RFC_RC setError(RFC_ERROR_INFO *info, RFC_RC code, RFC_ERROR_GROUP group, std::string_view key,
                std::string_view message)
{
    if (info) {
        // Clearing first keeps the ABAP message fields of an earlier failure from standing beside
        // the new key and text.
        clearError(info);
        info->code = code;
        info->group = group;
        copyText(info->key, key);
        copyText(info->message, message);
    }
    return code;
}

RFC_RC invalidHandle(RFC_ERROR_INFO *info)
{
    return setError(info, RFC_INVALID_HANDLE, EXTERNAL_RUNTIME_FAILURE, "RFC_INVALID_HANDLE",
                    "An invalid handle was passed to the API call");
}

RFC_RC invalidParameter(RFC_ERROR_INFO *info, std::string_view message)
{
    return setError(info, RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE, "RFC_INVALID_PARAMETER",
                    message);
}

RFC_RC systemLocked(RFC_ERROR_INFO *info, std::string_view path)
{
    return setError(info, RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE,
                    "RFC_COMMUNICATION_FAILURE",
                    "system file '" + std::string(path) + "' is locked by a writer");
}

RFC_RC callCancelled(RFC_ERROR_INFO *info)
{
    return setError(info, RFC_CANCELED, COMMUNICATION_FAILURE, "RFC_CANCELED",
                    "The call was cancelled and the connection closed");
}

RFC_RC workProcessQueueTimeOut(RFC_ERROR_INFO *info, double seconds)
{
    char text[96];
    // %g drops needless zeros: 30.0 gives "within 30 seconds", 0.5 gives "within 0.5 seconds".
    std::snprintf(text, sizeof text, "No work process was free within %g seconds", seconds);
    return setError(info, RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE, "WP_QUEUE_TIME_OUT",
                    text);
}

RFC_RC callTimeOut(RFC_ERROR_INFO *info)
{
    return setError(info, RFC_ABAP_RUNTIME_FAILURE, ABAP_RUNTIME_FAILURE, "TIME_OUT",
                    "Time limit exceeded.");
}

RFC_RC answerTooLarge(RFC_ERROR_INFO *info)
{
    return setError(info, RFC_ABAP_RUNTIME_FAILURE, ABAP_RUNTIME_FAILURE,
                    "TSV_TNEW_PAGE_ALLOC_FAILED",
                    "No more storage space available for extending an internal table.");
}

RFC_RC conversationsExceeded(RFC_ERROR_INFO *info, int conversations)
{
    return setError(info, RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE, "COMMUNICATION_FAILURE",
                    "max no of " + std::to_string(conversations) + " conversations exceeded");
}

RFC_RC invalidSetting(RFC_ERROR_INFO *info, std::string_view what)
{
    return setError(info, RFC_ABAP_RUNTIME_FAILURE, ABAP_RUNTIME_FAILURE, "SAPSIM_INVALID_SETTING",
                    what);
}

RFC_RC abapException(RFC_ERROR_INFO *info, std::string_view name)
{
    // The name serves as the message too, as there is no separate text to show.
    return setError(info, RFC_ABAP_EXCEPTION, ABAP_APPLICATION_FAILURE, name, name);
}

} // namespace sapsim
