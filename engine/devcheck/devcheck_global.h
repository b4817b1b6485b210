#pragma once
// Export macro of the production testing library.
#include <QtGlobal>

#if defined(DEVCHECK_LIBRARY)
#define DEVCHECK_EXPORT Q_DECL_EXPORT
#else
#define DEVCHECK_EXPORT Q_DECL_IMPORT
#endif
