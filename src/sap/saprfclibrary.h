#pragma once

#include "result.h"
#include "rfcentrypoints.h"

#include <sapnwrfc/sapnwrfc_api.h>

#include <QMutex>
#include <QString>

// The entry points of the RFC library that the plug-in calls, resolved at run time. The first
// one doubles as the mark of a bound library: either every required one is set or none is.
// Optional entry points may stay null in a bound table; test them before calling.
struct SAPRfcLibrary
{
#define ORVANTO_RFC_DECLARE(name) name##Fn name = nullptr;
    ORVANTO_RFC_ENTRY_POINTS(ORVANTO_RFC_DECLARE, ORVANTO_RFC_DECLARE)
#undef ORVANTO_RFC_DECLARE

    QMutex bindMutex;
    // The first required entry point that the last library tried lacked; empty when none did.
    // Guarded by bindMutex.
    QString missingEntryPoint;

    // Safe to ask from any thread; once true, every required entry point is set and the table
    // never changes.
    bool isBound() const;
};

// The process-wide table.
SAPRfcLibrary &sapRfcLibrary();

// The platform's file name of the RFC library.
QString rfcLibraryFileName();
// Where the library is looked for: beside the application, nowhere else.
QString rfcLibraryPath();

// Binds the table once; a failed binding is tried again at the next call.
void bindRfcLibrary();
// Binds the table; when the library is missing, the error says where it was looked for (and,
// for a library that lacks an entry point, its notice names it).
Result ensureRfcLibrary();
