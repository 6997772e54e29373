// Settings compiled in from the build (CMake cache variables, see program.cmake). Empty means
// "not set": no crash reporting, no update check.
#pragma once

namespace velkin::app {

inline constexpr const char* kPackageName = "velkin-desktop-app";
inline constexpr const char* kPackageVersion = "0.3.63";  // the native package's version
inline constexpr const char* kAppVersion = "0.3.77";      // the configuration's version

inline constexpr const char* kCrashReportAddress = VELKIN_SETTING_CRASH_REPORT_ADDRESS;
inline constexpr const char* kUpdateEndpoint1 = VELKIN_SETTING_UPDATE_ENDPOINT_1;
inline constexpr const char* kUpdateEndpoint2 = VELKIN_SETTING_UPDATE_ENDPOINT_2;
inline constexpr const char* kUpdatePublicKey = VELKIN_SETTING_UPDATE_PUBKEY;

// The environment may override the compiled-in report address (empty value: reporting off).
inline constexpr const char* kCrashReportAddressVariable = "VELKIN_CRASH_REPORT_ADDRESS";

}  // namespace velkin::app
