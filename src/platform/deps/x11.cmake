# Xlib (screen-capture check).
if(NOT TARGET PkgConfig::X11)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
endif()
target_link_libraries(velkin_platform PUBLIC PkgConfig::X11)
