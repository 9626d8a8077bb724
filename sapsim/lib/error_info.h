// Filling the caller's error record.
#pragma once

#include <sapnwrfc/sapnwrfc_api.h>

#include <string_view>

namespace sapsim {

void clearError(RFC_ERROR_INFO *info);

// Fills the record (when there is one) and returns the code, so that callers can write
// `return setError(...)`.
RFC_RC setError(RFC_ERROR_INFO *info, RFC_RC code, RFC_ERROR_GROUP group, std::string_view key,
                std::string_view message);

RFC_RC invalidHandle(RFC_ERROR_INFO *info);
RFC_RC invalidParameter(RFC_ERROR_INFO *info, std::string_view message);

// The system file is held by a writer beyond the busy timeout: like a server that does not
// answer, a failure the caller may retry.
RFC_RC systemLocked(RFC_ERROR_INFO *info, std::string_view path);

// A call ended by RfcCancel.
RFC_RC callCancelled(RFC_ERROR_INFO *info);

// The server's limits (sim_system): no work process free within the queue time; a call
// beyond the time limit; an answer beyond the memory of a work process; a logon beyond the
// conversations the system takes.
RFC_RC workProcessQueueTimeOut(RFC_ERROR_INFO *info, double seconds);
RFC_RC callTimeOut(RFC_ERROR_INFO *info);
RFC_RC answerTooLarge(RFC_ERROR_INFO *info);
RFC_RC conversationsExceeded(RFC_ERROR_INFO *info, int conversations);

// A sim_system value the simulator cannot take.
RFC_RC invalidSetting(RFC_ERROR_INFO *info, std::string_view what);

// An ABAP exception raised by a function module: the key is the exception's name.
RFC_RC abapException(RFC_ERROR_INFO *info, std::string_view name);

} // namespace sapsim
