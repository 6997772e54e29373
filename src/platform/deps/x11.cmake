# Window listing for the meeting detector talks to the X server through XCB (libX11's own
# transport; its package comes with libx11-dev).
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
target_link_libraries(velkin_platform PUBLIC PkgConfig::XCB)
