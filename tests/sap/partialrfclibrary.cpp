// An RFC library that lacks one of the entry points the plug-in needs (RfcGetCurrentRow). The
// plug-in must treat it as missing and never call any of the others: each of them ends the
// process, so a call cannot go unnoticed.
#include <sapnwrfc/sapnwrfc_api.h>

#include <cstdio>
#include <cstdlib>

namespace {
// The attribute is what lets the entry points below have a return type and yet no return
// statement: control never comes back to them.
[[noreturn]] void calledAnyway(const char *name)
{
    // The name goes to stderr first, since abort() ends the process without flushing buffered
    // streams and would otherwise leave no hint which function was called.
    std::fprintf(stderr, "%s of an incomplete RFC library was called\n", name);
    std::abort();
}
} // namespace

// C linkage keeps the exported name unmangled, so that a lookup by plain name finds it. The
// parameters have types but no names because the body uses none of them, and #name turns the
// function's name into the text of the message.
#define PARTIAL_ENTRY(ret, name, ...)                                                              \
    extern "C" SAPNWRFC_DECL ret name(__VA_ARGS__)                                                 \
    {                                                                                              \
        calledAnyway(#name);                                                                       \
    }

// RfcGetCurrentRow must stay out of this list, or the library would no longer be incomplete. An
// entry point that the plug-in comes to need should be added here, so that exactly one is missing.
PARTIAL_ENTRY(RFC_CONNECTION_HANDLE, RfcOpenConnection, const RFC_CONNECTION_PARAMETER *, unsigned,
              RFC_ERROR_INFO *)
PARTIAL_ENTRY(RFC_RC, RfcCloseConnection, RFC_CONNECTION_HANDLE, RFC_ERROR_INFO *)
PARTIAL_ENTRY(RFC_FUNCTION_DESC_HANDLE, RfcGetFunctionDesc, RFC_CONNECTION_HANDLE, const SAP_UC *,
              RFC_ERROR_INFO *)
PARTIAL_ENTRY(RFC_FUNCTION_HANDLE, RfcCreateFunction, RFC_FUNCTION_DESC_HANDLE, RFC_ERROR_INFO *)
PARTIAL_ENTRY(RFC_RC, RfcDestroyFunction, RFC_FUNCTION_HANDLE, RFC_ERROR_INFO *)
PARTIAL_ENTRY(RFC_RC, RfcInvoke, RFC_CONNECTION_HANDLE, RFC_FUNCTION_HANDLE, RFC_ERROR_INFO *)
PARTIAL_ENTRY(RFC_RC, RfcSetChars, DATA_CONTAINER_HANDLE, const SAP_UC *, const RFC_CHAR *,
              unsigned, RFC_ERROR_INFO *)
PARTIAL_ENTRY(RFC_RC, RfcSetCharsByIndex, DATA_CONTAINER_HANDLE, unsigned, const RFC_CHAR *,
              unsigned, RFC_ERROR_INFO *)
PARTIAL_ENTRY(RFC_RC, RfcGetChars, DATA_CONTAINER_HANDLE, const SAP_UC *, RFC_CHAR *, unsigned,
              RFC_ERROR_INFO *)
PARTIAL_ENTRY(RFC_RC, RfcGetCharsByIndex, DATA_CONTAINER_HANDLE, unsigned, RFC_CHAR *, unsigned,
              RFC_ERROR_INFO *)
PARTIAL_ENTRY(RFC_RC, RfcSetInt, DATA_CONTAINER_HANDLE, const SAP_UC *, const RFC_INT,
              RFC_ERROR_INFO *)
PARTIAL_ENTRY(RFC_RC, RfcGetInt, DATA_CONTAINER_HANDLE, const SAP_UC *, RFC_INT *, RFC_ERROR_INFO *)
PARTIAL_ENTRY(RFC_RC, RfcGetTable, DATA_CONTAINER_HANDLE, const SAP_UC *, RFC_TABLE_HANDLE *,
              RFC_ERROR_INFO *)
PARTIAL_ENTRY(RFC_RC, RfcGetRowCount, RFC_TABLE_HANDLE, unsigned *, RFC_ERROR_INFO *)
PARTIAL_ENTRY(RFC_STRUCTURE_HANDLE, RfcAppendNewRow, RFC_TABLE_HANDLE, RFC_ERROR_INFO *)
PARTIAL_ENTRY(RFC_RC, RfcMoveTo, RFC_TABLE_HANDLE, unsigned, RFC_ERROR_INFO *)
