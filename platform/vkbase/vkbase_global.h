/*
 * Exports vkbase symbols when building the library, plain declarations otherwise.
 */
#pragma once
#if defined(VKBASE_LIBRARY)
#  define VKBASE_EXPORT __attribute__((visibility("default")))
#else
#  define VKBASE_EXPORT
#endif
