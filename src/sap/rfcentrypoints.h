#pragma once

// The entry points of the RFC library that the plug-in calls, in table order: REQUIRED(name)
// for the ones without which the library is as good as missing, OPTIONAL(name) for the ones a
// library may lack (they are then null and never called). Each name has a type name##Fn in
// sapnwrfc_api.h. The one list declares, resolves, counts and clears the table, here and in the
// test fixture that drives the library directly.
#define ORVANTO_RFC_ENTRY_POINTS(REQUIRED, OPTIONAL)                                               \
    REQUIRED(RfcOpenConnection)                                                                    \
    REQUIRED(RfcGetFunctionDesc)                                                                   \
    REQUIRED(RfcCreateFunction)                                                                    \
    REQUIRED(RfcSetChars)                                                                          \
    REQUIRED(RfcAppendNewRow)                                                                      \
    REQUIRED(RfcSetCharsByIndex)                                                                   \
    REQUIRED(RfcGetInt)                                                                            \
    REQUIRED(RfcSetInt)                                                                            \
    REQUIRED(RfcInvoke)                                                                            \
    REQUIRED(RfcGetCharsByIndex)                                                                   \
    REQUIRED(RfcCloseConnection)                                                                   \
    REQUIRED(RfcGetTable)                                                                          \
    REQUIRED(RfcGetRowCount)                                                                       \
    REQUIRED(RfcMoveTo)                                                                            \
    REQUIRED(RfcGetCurrentRow)                                                                     \
    REQUIRED(RfcGetChars)                                                                          \
    REQUIRED(RfcDestroyFunction)                                                                   \
    OPTIONAL(RfcCancel)                                                                            \
    OPTIONAL(RfcGetStructure)

#define ORVANTO_RFC_COUNT_ONE(name) +1
#define ORVANTO_RFC_COUNT_NONE(name)

namespace RfcEntryPoints {

constexpr int required = 0 ORVANTO_RFC_ENTRY_POINTS(ORVANTO_RFC_COUNT_ONE, ORVANTO_RFC_COUNT_NONE);
constexpr int optional = 0 ORVANTO_RFC_ENTRY_POINTS(ORVANTO_RFC_COUNT_NONE, ORVANTO_RFC_COUNT_ONE);

} // namespace RfcEntryPoints
