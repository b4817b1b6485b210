/*
 * Gives exported symbols default visibility only while building the library.
 */
#pragma once
#if defined(VKTESTRUNNER_LIBRARY)
#  define VKTESTRUNNER_EXPORT __attribute__((visibility("default")))
#else
#  define VKTESTRUNNER_EXPORT
#endif
