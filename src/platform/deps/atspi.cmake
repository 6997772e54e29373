# Accessibility tree of meeting applications (AT-SPI on the session's accessibility bus).
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2 gobject-2.0)
target_link_libraries(velkin_platform PUBLIC PkgConfig::ATSPI)
