# PulseAudio client library (microphone probe, capture).
if(NOT TARGET PkgConfig::PULSE)
  pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
endif()
target_link_libraries(velkin_platform PUBLIC PkgConfig::PULSE)
