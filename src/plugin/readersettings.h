#pragma once

#include "plugin/settingkinds.h"

// The action's settings, in the order of its saved element: first the attributes, each written
// only when it differs from its default, then the child elements. One line, X(kind, name, default
// and the kind's further arguments), gives the member, its reading from the element and its
// saving; a new attribute is a new line after the last attribute. The kinds are in
// settingkinds.h.
#define ORVANTO_SAP_READER_SETTINGS(X)                                                             \
    X(Password, password, "")                                                                      \
    X(Text, tableName, "")                                                                         \
    X(Text, router, "")                                                                            \
    X(Number, readModeColumns, 0)                                                                  \
    X(ZeroOrNot, outputColumnName, 1)                                                              \
    X(Text, rowSkips, "0")                                                                         \
    X(Text, rowCount, "0")                                                                         \
    X(Flag, emptyToNull, false)                                                                    \
    X(Flag, loadBalancing, false)                                                                  \
    X(Text, hostName, "127.0.0.1")                                                                 \
    X(Text, client, "800")                                                                         \
    X(Text, sysnr, "50")                                                                           \
    X(Text, sysid, "")                                                                             \
    X(Text, group, "")                                                                             \
    X(Text, login, "user")                                                                         \
    X(Text, language, "EN")                                                                        \
    X(Number, trace, 0)                                                                            \
    X(Text, abapFunction, "BBP_RFC_READ_TABLE")                                                    \
    X(Text, maxExtractSize, "200000")                                                              \
    X(Number, maxCharOneRow, 512)                                                                  \
    X(Number, nRetry, 5)                                                                           \
    X(Number, sleepTime, 10)                                                                       \
    X(Text, sleepTime2, "0")                                                                       \
    /* Read by key ranges: exact whatever order the database returns rows in. */                   \
    X(Flag, keyRanges, false)                                                                      \
    /* Key ranges read at the same time, each over its own connections. */                         \
    X(Bounded, parallelReads, 1, minParallelReads, maxParallelReads)                               \
    /* Cells converted by the field type (signs, dates, times) into values databases take. */      \
    X(Flag, typedValues, false)                                                                    \
    /* Connections the run may hold at once, the primary one included. */                          \
    X(Bounded, maxConnections, maxConnectionsDefault, minConnections, maxConnectionsLimit)         \
    /* Changed rows only: the watermark, a date, a date and a time, or a timestamp field; */       \
    /* several joined by ';' mean OR. */                                                           \
    X(Text, deltaFields, "")                                                                       \
    /* Minutes read again below the last mark. */                                                  \
    X(Bounded, deltaOverlap, 60, minDeltaOverlap, maxDeltaOverlap)                                 \
    /* Re-read the rows of a key range that changed while its column groups were read. */          \
    X(Flag, consistentRows, true)                                                                  \
    X(ChildText, filter, "")                                                                       \
    X(ChildList, columns)
