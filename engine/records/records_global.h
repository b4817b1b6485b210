/*
 * Exports the library's symbols when it is built and imports them otherwise.
 */
#pragma once
#include <QtGlobal>

#if defined(RECORDS_LIBRARY)
#define RECORDS_EXPORT Q_DECL_EXPORT
#else
#define RECORDS_EXPORT Q_DECL_IMPORT
#endif
