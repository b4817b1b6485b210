#pragma once
// Export macro of the value browser library.
#include <QtGlobal>

#if defined(VBX_LIBRARY)
#  define VBX_EXPORT Q_DECL_EXPORT
#else
#  define VBX_EXPORT Q_DECL_IMPORT
#endif
