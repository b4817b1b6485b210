/*
 * Exports the library's symbols when it is built and imports them otherwise.
 */
#pragma once
#include <QtGlobal>

#if defined(VKPARAMS_LIBRARY)
#define VKPARAMS_EXPORT Q_DECL_EXPORT
#else
#define VKPARAMS_EXPORT Q_DECL_IMPORT
#endif
