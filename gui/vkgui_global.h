/*
 * Gives VKGUI_EXPORT default symbol visibility while the library itself is built, and leaves it
 * empty everywhere else.
 */
#pragma once
#if defined(VKGUI_LIBRARY)
#  define VKGUI_EXPORT __attribute__((visibility("default")))
#else
#  define VKGUI_EXPORT
#endif
