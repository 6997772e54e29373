# Start-up, the hosts and the program itself (build/src/app/velkin).
set(VELKIN_CRASH_REPORT_ADDRESS "" CACHE STRING "Crash-report address (empty: reporting off)")
set(VELKIN_UPDATE_ENDPOINT_1 "" CACHE STRING "Update manifest URL template, first")
set(VELKIN_UPDATE_ENDPOINT_2 "" CACHE STRING "Update manifest URL template, second")
set(VELKIN_UPDATE_PUBKEY "" CACHE STRING "Base64 minisign public key that signs updates")

find_package(CURL REQUIRED)
add_library(velkin_app STATIC
  app_context_builder.cpp app_runtime.cpp crash_reporter.cpp facilities.cpp facility_bodies.cpp
  second_instance.cpp headless_host.cpp
  invoke_runner.cpp setup_step.cpp startup.cpp windowed_host.cpp)
target_compile_definitions(velkin_app PRIVATE
  VELKIN_SETTING_CRASH_REPORT_ADDRESS="${VELKIN_CRASH_REPORT_ADDRESS}"
  VELKIN_SETTING_UPDATE_ENDPOINT_1="${VELKIN_UPDATE_ENDPOINT_1}"
  VELKIN_SETTING_UPDATE_ENDPOINT_2="${VELKIN_UPDATE_ENDPOINT_2}"
  VELKIN_SETTING_UPDATE_PUBKEY="${VELKIN_UPDATE_PUBKEY}")
target_link_libraries(velkin_app PUBLIC velkin_core velkin_framework velkin_interface_assets
  CURL::libcurl OpenSSL::Crypto)
if(TARGET velkin_framework_wx)
  target_compile_definitions(velkin_app PRIVATE VELKIN_HAVE_WX_HOST=1)
  target_link_libraries(velkin_app PUBLIC velkin_framework_wx)
endif()

add_executable(velkin main.cpp)
target_link_libraries(velkin PRIVATE velkin_app)
