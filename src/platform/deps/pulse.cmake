# PulseAudio client library (also served by PipeWire's Pulse server): system-audio loopback and
# microphones for the capture code.
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
target_link_libraries(velkin_platform PUBLIC PkgConfig::PULSE)
