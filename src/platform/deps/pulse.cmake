# PulseAudio client library (also served by PipeWire's Pulse server): the microphone probe,
# system-audio loopback and microphone capture.
if(NOT TARGET PkgConfig::PULSE)
  pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
endif()
target_link_libraries(velkin_platform PUBLIC PkgConfig::PULSE)
