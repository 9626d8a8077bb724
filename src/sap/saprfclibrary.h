#pragma once

#include "sapnwrfc_api.h"

#include <QMutex>
#include <QString>

class SAPReader;

// The entry points of the RFC library that the plug-in calls, resolved at run time. The first
// one doubles as the mark of a bound library: either all of them are set or none is.
struct SAPRfcLibrary
{
    RfcOpenConnectionFn RfcOpenConnection = nullptr;
    RfcGetFunctionDescFn RfcGetFunctionDesc = nullptr;
    RfcCreateFunctionFn RfcCreateFunction = nullptr;
    RfcSetCharsFn RfcSetChars = nullptr;
    RfcAppendNewRowFn RfcAppendNewRow = nullptr;
    RfcSetCharsByIndexFn RfcSetCharsByIndex = nullptr;
    RfcGetIntFn RfcGetInt = nullptr;
    RfcSetIntFn RfcSetInt = nullptr;
    RfcInvokeFn RfcInvoke = nullptr;
    RfcGetCharsByIndexFn RfcGetCharsByIndex = nullptr;
    RfcCloseConnectionFn RfcCloseConnection = nullptr;
    RfcGetTableFn RfcGetTable = nullptr;
    RfcGetRowCountFn RfcGetRowCount = nullptr;
    RfcMoveToFn RfcMoveTo = nullptr;
    RfcGetCurrentRowFn RfcGetCurrentRow = nullptr;
    RfcGetCharsFn RfcGetChars = nullptr;
    RfcDestroyFunctionFn RfcDestroyFunction = nullptr;

    QMutex bindMutex;

    // Safe to ask from any thread; once true, every entry point is set and never changes.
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
// Binds the table; when the library is missing, logs where it was looked for, fails the
// action's run and returns true.
bool ensureRfcLibrary(SAPReader *action);
