/*
 * Exports the symbols while the library is built, imports them elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(PNWIDGETS_LIBRARY)
#define PNWIDGETS_EXPORT Q_DECL_EXPORT
#else
#define PNWIDGETS_EXPORT Q_DECL_IMPORT
#endif
