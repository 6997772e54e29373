find_package(X11 REQUIRED)
target_link_libraries(velkin_platform PUBLIC X11::X11)
