// The C interface of the SAP NetWeaver RFC library, as far as this project calls it.
// Written from the library's public documentation; types, numbers, record layouts and calling
// convention are those of SAP's own library, so code built against this header runs unchanged
// with it, and the simulator in this folder implements the same interface.
#ifndef SAPNWRFC_API_H
#define SAPNWRFC_API_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
// The convention decides who clears the stack on 32-bit Windows. The function pointer types below
// carry the same macro, so that an address resolved at run time is called as the function was
// compiled.
#define SAP_API __cdecl
#if defined(SAPNWRFC_API_BUILDING)
// Only the build that implements these functions defines SAPNWRFC_API_BUILDING and exports them.
// Code that includes the header without it imports them.
#define SAPNWRFC_DECL __declspec(dllexport)
#else
#define SAPNWRFC_DECL __declspec(dllimport)
#endif
#else
#define SAP_API
// Keeps the entry points visible to the dynamic linker even when the library is compiled with
// hidden visibility as its default.
#define SAPNWRFC_DECL __attribute__((visibility("default")))
#endif

// One UTF-16 code unit: the library's character type on every platform.
#ifdef __cplusplus
typedef char16_t SAP_UC;
#else
// C has no built-in char16_t, so a 16-bit unsigned integer takes its place with the same size. In
// C++ the type is char16_t itself, and u"..." literals can be passed directly.
typedef unsigned short SAP_UC;
#endif

// RFC_CHAR, RFC_NUM and SAP_UC are one type under three names, so the compiler does not notice
// when one is used in place of another.
typedef SAP_UC RFC_CHAR;
typedef RFC_CHAR RFC_NUM;
typedef unsigned char SAP_RAW;
typedef SAP_RAW RFC_BYTE;
typedef unsigned char RFC_INT1;
typedef short RFC_INT2;
typedef int RFC_INT;
// The digit in these names counts bytes, not bits: RFC_INT8 is a 64-bit number, while RFC_INT1 is
// a single unsigned byte from 0 to 255.
typedef long long RFC_INT8;
typedef double RFC_FLOAT;
// Eight characters such as 20240131 fill the array completely. There is no room for a terminator,
// so it must not be handled as a zero-terminated text; the same goes for the six characters of
// RFC_TIME.
typedef RFC_CHAR RFC_DATE[8];
typedef RFC_CHAR RFC_TIME[6];

// The numbers cross the boundary between separately built binaries, so they must stay as they are.
// Functions that return a handle have no room for this code in their result and report it through
// RFC_ERROR_INFO.
typedef enum RFC_RC_
{
    RFC_OK = 0,
    RFC_COMMUNICATION_FAILURE = 1,
    RFC_LOGON_FAILURE = 2,
    RFC_ABAP_RUNTIME_FAILURE = 3,
    RFC_ABAP_MESSAGE = 4,
    RFC_ABAP_EXCEPTION = 5,
    RFC_CLOSED = 6,
    RFC_CANCELED = 7,
    RFC_TIMEOUT = 8,
    RFC_MEMORY_INSUFFICIENT = 9,
    RFC_VERSION_MISMATCH = 10,
    RFC_INVALID_PROTOCOL = 11,
    RFC_SERIALIZATION_FAILURE = 12,
    RFC_INVALID_HANDLE = 13,
    RFC_RETRY = 14,
    RFC_EXTERNAL_FAILURE = 15,
    RFC_EXECUTED = 16,
    RFC_NOT_FOUND = 17,
    RFC_NOT_SUPPORTED = 18,
    RFC_ILLEGAL_STATE = 19,
    RFC_INVALID_PARAMETER = 20,
    RFC_CODEPAGE_CONVERSION_FAILURE = 21,
    RFC_CONVERSION_FAILURE = 22,
    // Goes with the length that RfcGetString reports: for a value of 40 characters, a second call
    // needs a buffer of 41 to hold the terminator too.
    RFC_BUFFER_TOO_SMALL = 23,
    RFC_TABLE_MOVE_BOF = 24,
    RFC_TABLE_MOVE_EOF = 25
} RFC_RC;

// A coarser scale with its own numbers. COMMUNICATION_FAILURE is 4 here, but
// RFC_COMMUNICATION_FAILURE is 1 in RFC_RC, so a group must not be compared with a code.
typedef enum RFC_ERROR_GROUP_
{
    // The enumerators are not scoped, so a plain OK becomes a global name wherever this header is
    // included. A macro called OK defined earlier would break this line.
    OK = 0,
    ABAP_APPLICATION_FAILURE = 1,
    ABAP_RUNTIME_FAILURE = 2,
    LOGON_FAILURE = 3,
    COMMUNICATION_FAILURE = 4,
    EXTERNAL_RUNTIME_FAILURE = 5,
    EXTERNAL_APPLICATION_FAILURE = 6,
    EXTERNAL_AUTHORIZATION_FAILURE = 7
} RFC_ERROR_GROUP;

// Filled by every call that is given one; all texts are zero-terminated.
typedef struct RFC_ERROR_INFO_
{
    // The caller provides the whole record. Its texts are arrays inside it, not pointers, so it
    // can be copied by assignment and has nothing to free; changing an array's size would move the
    // fields after it.
    RFC_RC code;
    RFC_ERROR_GROUP group;
    SAP_UC key[128];
    SAP_UC message[512];
    // In this and the following message fields, the + 1 is the place of the terminator: 20
    // characters of class, one of type, three of number and 50 of each variable.
    SAP_UC abapMsgClass[20 + 1];
    SAP_UC abapMsgType[1 + 1];
    // The message number is text, not an integer, so leading zeros are kept, as in 001.
    RFC_NUM abapMsgNumber[3 + 1];
    SAP_UC abapMsgV1[50 + 1];
    SAP_UC abapMsgV2[50 + 1];
    SAP_UC abapMsgV3[50 + 1];
    SAP_UC abapMsgV4[50 + 1];
} RFC_ERROR_INFO;

// One name and value of a logon. There are no lengths, so both texts must be zero-terminated, and
// the record only points to them: they must stay alive while RfcOpenConnection reads them.
typedef struct RFC_CONNECTION_PARAMETER_
{
    const SAP_UC *name;
    const SAP_UC *value;
} RFC_CONNECTION_PARAMETER;

// Opaque handles. Functions, structures (rows) and tables are all data containers: the
// field accessors take any of them.
typedef struct RFC_CONNECTION_HANDLE_ *RFC_CONNECTION_HANDLE;
// Connections and function descriptions point to different struct types, so mixing them up is a
// compile error.
typedef struct RFC_FUNCTION_DESC_HANDLE_ *RFC_FUNCTION_DESC_HANDLE;
typedef struct RFC_DATA_CONTAINER_ *DATA_CONTAINER_HANDLE;
// These three are the same type, so passing a row where a table is expected compiles and can only
// be noticed at run time.
typedef DATA_CONTAINER_HANDLE RFC_FUNCTION_HANDLE;
typedef DATA_CONTAINER_HANDLE RFC_STRUCTURE_HANDLE;
typedef DATA_CONTAINER_HANDLE RFC_TABLE_HANDLE;

// The only entry point here without an error record; the three numbers come back through the
// pointers.
SAPNWRFC_DECL const SAP_UC *SAP_API RfcGetVersion(unsigned *majorVersion, unsigned *minorVersion,
                                                  unsigned *patchLevel);
// Failure shows as a null handle, with the reason in errorInfo. A handle that was opened is given
// back with RfcCloseConnection.
SAPNWRFC_DECL RFC_CONNECTION_HANDLE SAP_API
RfcOpenConnection(const RFC_CONNECTION_PARAMETER *connectionParams, unsigned paramCount,
                  RFC_ERROR_INFO *errorInfo);
SAPNWRFC_DECL RFC_RC SAP_API RfcCloseConnection(RFC_CONNECTION_HANDLE rfcHandle,
                                                RFC_ERROR_INFO *errorInfo);
SAPNWRFC_DECL RFC_RC SAP_API RfcCancel(RFC_CONNECTION_HANDLE rfcHandle, RFC_ERROR_INFO *errorInfo);
// The description is the template for RfcCreateFunction. This interface has no call to free one,
// in contrast to the function containers made from it.
SAPNWRFC_DECL RFC_FUNCTION_DESC_HANDLE SAP_API RfcGetFunctionDesc(RFC_CONNECTION_HANDLE rfcHandle,
                                                                  const SAP_UC *funcName,
                                                                  RFC_ERROR_INFO *errorInfo);
// The caller owns the new container and ends it with RfcDestroyFunction. Tables and rows obtained
// from it belong to it, and their handles are invalid afterwards.
SAPNWRFC_DECL RFC_FUNCTION_HANDLE SAP_API RfcCreateFunction(RFC_FUNCTION_DESC_HANDLE funcDescHandle,
                                                            RFC_ERROR_INFO *errorInfo);
SAPNWRFC_DECL RFC_RC SAP_API RfcDestroyFunction(RFC_FUNCTION_HANDLE funcHandle,
                                                RFC_ERROR_INFO *errorInfo);
// Parameters are set in the container before this call, and the results are read from the same
// container after it. The call blocks until the function has ended.
SAPNWRFC_DECL RFC_RC SAP_API RfcInvoke(RFC_CONNECTION_HANDLE rfcHandle,
                                       RFC_FUNCTION_HANDLE funcHandle, RFC_ERROR_INFO *errorInfo);
// The length is given separately, so the value needs no terminator.
SAPNWRFC_DECL RFC_RC SAP_API RfcSetChars(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC *name,
                                         const RFC_CHAR *value, unsigned valueLength,
                                         RFC_ERROR_INFO *errorInfo);
SAPNWRFC_DECL RFC_RC SAP_API RfcSetCharsByIndex(DATA_CONTAINER_HANDLE dataHandle, unsigned index,
                                                const RFC_CHAR *value, unsigned valueLength,
                                                RFC_ERROR_INFO *errorInfo);
// Fills the buffer with blanks behind a shorter value and writes no terminator, in contrast to
// RfcGetString.
SAPNWRFC_DECL RFC_RC SAP_API RfcGetChars(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC *name,
                                         RFC_CHAR *charBuffer, unsigned bufferLength,
                                         RFC_ERROR_INFO *errorInfo);
SAPNWRFC_DECL RFC_RC SAP_API RfcGetCharsByIndex(DATA_CONTAINER_HANDLE dataHandle, unsigned index,
                                                RFC_CHAR *charBuffer, unsigned bufferLength,
                                                RFC_ERROR_INFO *errorInfo);
SAPNWRFC_DECL RFC_RC SAP_API RfcSetInt(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC *name,
                                       const RFC_INT value, RFC_ERROR_INFO *errorInfo);
SAPNWRFC_DECL RFC_RC SAP_API RfcGetInt(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC *name,
                                       RFC_INT *value, RFC_ERROR_INFO *errorInfo);
SAPNWRFC_DECL RFC_RC SAP_API RfcGetTable(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC *name,
                                         RFC_TABLE_HANDLE *tableHandle, RFC_ERROR_INFO *errorInfo);
SAPNWRFC_DECL RFC_RC SAP_API RfcGetRowCount(RFC_TABLE_HANDLE tableHandle, unsigned *rowCount,
                                            RFC_ERROR_INFO *errorInfo);
SAPNWRFC_DECL RFC_STRUCTURE_HANDLE SAP_API RfcAppendNewRow(RFC_TABLE_HANDLE tableHandle,
                                                           RFC_ERROR_INFO *errorInfo);
// Rows are numbered from zero, so a table of three rows takes 0 to 2. The move sets the row that
// RfcGetCurrentRow then returns.
SAPNWRFC_DECL RFC_RC SAP_API RfcMoveTo(RFC_TABLE_HANDLE tableHandle, unsigned index,
                                       RFC_ERROR_INFO *errorInfo);
SAPNWRFC_DECL RFC_STRUCTURE_HANDLE SAP_API RfcGetCurrentRow(RFC_TABLE_HANDLE tableHandle,
                                                            RFC_ERROR_INFO *errorInfo);
// Cancels the call running on the connection, from another thread, and closes the
// connection: the call answers RFC_CANCELED. Optional: older libraries may lack it.
SAPNWRFC_DECL RFC_RC SAP_API RfcCancel(RFC_CONNECTION_HANDLE rfcHandle, RFC_ERROR_INFO *errorInfo);
// A structure parameter of a function (an export structure such as RFCSI_EXPORT) or a field of
// structure type; its fields are read with the getters above and below.
SAPNWRFC_DECL RFC_RC SAP_API RfcGetStructure(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC *name,
                                             RFC_STRUCTURE_HANDLE *structHandle,
                                             RFC_ERROR_INFO *errorInfo);
// A field's value as a zero-terminated text; `stringLength` receives its length without the
// terminator, also when the buffer is too small (RFC_BUFFER_TOO_SMALL).
SAPNWRFC_DECL RFC_RC SAP_API RfcGetString(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC *name,
                                          SAP_UC *stringBuffer, unsigned bufferLength,
                                          unsigned *stringLength, RFC_ERROR_INFO *errorInfo);
SAPNWRFC_DECL RFC_RC SAP_API RfcGetStringByIndex(DATA_CONTAINER_HANDLE dataHandle, unsigned index,
                                                 SAP_UC *stringBuffer, unsigned bufferLength,
                                                 unsigned *stringLength, RFC_ERROR_INFO *errorInfo);

// The same entry points as pointer types, for code that resolves them at run time.
typedef const SAP_UC *(SAP_API *RfcGetVersionFn)(unsigned *, unsigned *, unsigned *);
// Each pointer type must repeat its function's parameters exactly. An address looked up by name is
// cast to it, so the compiler cannot notice a difference and the call would pass wrong arguments.
typedef RFC_CONNECTION_HANDLE(SAP_API *RfcOpenConnectionFn)(const RFC_CONNECTION_PARAMETER *,
                                                            unsigned, RFC_ERROR_INFO *);
typedef RFC_RC(SAP_API *RfcCloseConnectionFn)(RFC_CONNECTION_HANDLE, RFC_ERROR_INFO *);
typedef RFC_RC(SAP_API *RfcCancelFn)(RFC_CONNECTION_HANDLE, RFC_ERROR_INFO *);
typedef RFC_FUNCTION_DESC_HANDLE(SAP_API *RfcGetFunctionDescFn)(RFC_CONNECTION_HANDLE,
                                                                const SAP_UC *, RFC_ERROR_INFO *);
typedef RFC_FUNCTION_HANDLE(SAP_API *RfcCreateFunctionFn)(RFC_FUNCTION_DESC_HANDLE,
                                                          RFC_ERROR_INFO *);
typedef RFC_RC(SAP_API *RfcDestroyFunctionFn)(RFC_FUNCTION_HANDLE, RFC_ERROR_INFO *);
typedef RFC_RC(SAP_API *RfcInvokeFn)(RFC_CONNECTION_HANDLE, RFC_FUNCTION_HANDLE, RFC_ERROR_INFO *);
typedef RFC_RC(SAP_API *RfcSetCharsFn)(DATA_CONTAINER_HANDLE, const SAP_UC *, const RFC_CHAR *,
                                       unsigned, RFC_ERROR_INFO *);
typedef RFC_RC(SAP_API *RfcSetCharsByIndexFn)(DATA_CONTAINER_HANDLE, unsigned, const RFC_CHAR *,
                                              unsigned, RFC_ERROR_INFO *);
typedef RFC_RC(SAP_API *RfcGetCharsFn)(DATA_CONTAINER_HANDLE, const SAP_UC *, RFC_CHAR *, unsigned,
                                       RFC_ERROR_INFO *);
typedef RFC_RC(SAP_API *RfcGetCharsByIndexFn)(DATA_CONTAINER_HANDLE, unsigned, RFC_CHAR *, unsigned,
                                              RFC_ERROR_INFO *);
// The const of the number is not part of the function's type; it only mirrors the declaration.
typedef RFC_RC(SAP_API *RfcSetIntFn)(DATA_CONTAINER_HANDLE, const SAP_UC *, const RFC_INT,
                                     RFC_ERROR_INFO *);
typedef RFC_RC(SAP_API *RfcGetIntFn)(DATA_CONTAINER_HANDLE, const SAP_UC *, RFC_INT *,
                                     RFC_ERROR_INFO *);
typedef RFC_RC(SAP_API *RfcGetTableFn)(DATA_CONTAINER_HANDLE, const SAP_UC *, RFC_TABLE_HANDLE *,
                                       RFC_ERROR_INFO *);
typedef RFC_RC(SAP_API *RfcGetRowCountFn)(RFC_TABLE_HANDLE, unsigned *, RFC_ERROR_INFO *);
typedef RFC_STRUCTURE_HANDLE(SAP_API *RfcAppendNewRowFn)(RFC_TABLE_HANDLE, RFC_ERROR_INFO *);
typedef RFC_RC(SAP_API *RfcMoveToFn)(RFC_TABLE_HANDLE, unsigned, RFC_ERROR_INFO *);
typedef RFC_STRUCTURE_HANDLE(SAP_API *RfcGetCurrentRowFn)(RFC_TABLE_HANDLE, RFC_ERROR_INFO *);
typedef RFC_RC(SAP_API *RfcCancelFn)(RFC_CONNECTION_HANDLE, RFC_ERROR_INFO *);
typedef RFC_RC(SAP_API *RfcGetStructureFn)(DATA_CONTAINER_HANDLE, const SAP_UC *,
                                           RFC_STRUCTURE_HANDLE *, RFC_ERROR_INFO *);
typedef RFC_RC(SAP_API *RfcGetStringFn)(DATA_CONTAINER_HANDLE, const SAP_UC *, SAP_UC *, unsigned,
                                        unsigned *, RFC_ERROR_INFO *);
typedef RFC_RC(SAP_API *RfcGetStringByIndexFn)(DATA_CONTAINER_HANDLE, unsigned, SAP_UC *, unsigned,
                                               unsigned *, RFC_ERROR_INFO *);

#ifdef __cplusplus
}
#endif

#endif
