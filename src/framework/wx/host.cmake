# The windowed host: wxWidgets 3.2 with wxWebView on WebKitGTK.
find_package(wxWidgets REQUIRED COMPONENTS webview core base)
file(GLOB wx_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_library(velkin_framework_wx STATIC ${wx_sources})
target_include_directories(velkin_framework_wx SYSTEM PUBLIC ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(velkin_framework_wx PUBLIC ${wxWidgets_DEFINITIONS})
target_compile_options(velkin_framework_wx PUBLIC ${wxWidgets_CXX_FLAGS})
target_link_libraries(velkin_framework_wx PUBLIC velkin_framework velkin_shell_services velkin_facilities
  ${wxWidgets_LIBRARIES} ${CMAKE_DL_LIBS})
