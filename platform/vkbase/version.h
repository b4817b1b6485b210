#pragma once
// Application identity shared by the program, the window title and About.
namespace vk {
constexpr const char *kOrganization = "Quorvane";
constexpr const char *kApplication = "VESKA Tools";
constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 8;
constexpr int kVersionPatch = 12;
constexpr int kVersionBuild = 0;
constexpr const char *kBuildDate = "Jan 22 2018";
} // namespace vk
