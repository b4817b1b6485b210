/*
 * Exports the library's symbols with default visibility only while building it.
 */
#pragma once
#if defined(VKLOGMONITOR_LIBRARY)
#  define VKLOGMONITOR_EXPORT __attribute__((visibility("default")))
#else
#  define VKLOGMONITOR_EXPORT
#endif
