# Xlib for the screen-capture check (the same imported target the cursor tracking links).
find_package(X11 REQUIRED)
target_link_libraries(velkin_platform PUBLIC X11::X11)
