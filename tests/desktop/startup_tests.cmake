# The start-up tests: the real launcher's start, hand-over, first-run question, close-to-tray
# behaviour and tray icon under Xvfb (label desktop). Included by tests/desktop/CMakeLists.txt.
pkg_check_modules(VL_STARTUP_GIO REQUIRED IMPORTED_TARGET gio-2.0)
file(GLOB VL_STARTUP_DESKTOP_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/startup_*_test.cpp)
add_executable(startup_desktop_tests ${CMAKE_CURRENT_LIST_DIR}/harness.cpp ${CMAKE_CURRENT_LIST_DIR}/x11_map_events.cpp
  ${VL_STARTUP_DESKTOP_TESTS})
target_link_libraries(startup_desktop_tests PRIVATE vl_test_support GTest::gtest_main PkgConfig::VL_TEST_PIXBUF
  PkgConfig::VL_STARTUP_GIO PkgConfig::VL_TEST_XEXT)
target_compile_definitions(startup_desktop_tests PRIVATE VL_LAUNCHER_PATH="$<TARGET_FILE:${VL_TEST_LAUNCHER}>"
  VL_ICON_DIR="${CMAKE_BINARY_DIR}/app/icons")
add_dependencies(startup_desktop_tests ${VL_TEST_LAUNCHER})
vl_discover_recording_tests(startup_desktop_tests
  PROPERTIES LABELS desktop TIMEOUT 600
  DISCOVERY_TIMEOUT 60)
