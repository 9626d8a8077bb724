/*
 * Exports the marked symbols when building the library and imports them elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(ORVANTOCORE_LIBRARY)
#define ORVANTOCORE_EXPORT Q_DECL_EXPORT
#else
#define ORVANTOCORE_EXPORT Q_DECL_IMPORT
#endif
