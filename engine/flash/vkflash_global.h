/*
 * Makes VKFLASH_EXPORT give symbols default visibility while VKFLASH_LIBRARY is defined, and
 * nothing otherwise.
 */
#pragma once
#if defined(VKFLASH_LIBRARY)
#  define VKFLASH_EXPORT __attribute__((visibility("default")))
#else
#  define VKFLASH_EXPORT
#endif
