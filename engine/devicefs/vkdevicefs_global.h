/*
 * Gives exported devicefs symbols default visibility only while the library itself is built.
 */
#pragma once
#if defined(VKDEVICEFS_LIBRARY)
#  define VKDEVICEFS_EXPORT __attribute__((visibility("default")))
#else
#  define VKDEVICEFS_EXPORT
#endif
