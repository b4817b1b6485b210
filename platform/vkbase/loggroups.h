#pragma once
// Log groups: used as message groups and as page keys of the log view.
namespace vk {
constexpr const char *LOG_ALL = "ALL";
constexpr const char *LOG_LOCAL = "LOCAL";
constexpr const char *LOG_FLASH = "FLASH";
constexpr const char *LOG_CONVERT = "CONVERT";
constexpr const char *LOG_RES = "RES";
constexpr const char *LOG_LOCAL_BDM = "LOCAL_BDM";
constexpr const char *LOG_TEST = "TEST";
constexpr const char *LOG_PARAM = "PARAM";
constexpr const char *LOG_PLUGIN = "PLUGIN";
} // namespace vk
