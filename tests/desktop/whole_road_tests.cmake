# The whole launcher as a newcomer meets it, in one profile under Xvfb against the sample backend
# program (label desktop). The test process runs in a D-Bus session of its own with an unlocked
# gnome-keyring (tests/with-keyring); the launcher joins it and the test plays the StatusNotifier
# watcher there. Included by tests/desktop/CMakeLists.txt.
pkg_check_modules(VL_WHOLE_ROAD_GIO REQUIRED IMPORTED_TARGET gio-2.0)
add_executable(whole_road_desktop_tests ${CMAKE_CURRENT_LIST_DIR}/harness.cpp ${CMAKE_CURRENT_LIST_DIR}/whole_road_test.cpp)
target_link_libraries(whole_road_desktop_tests PRIVATE vl_test_support GTest::gtest_main PkgConfig::VL_TEST_PIXBUF
  PkgConfig::VL_WHOLE_ROAD_GIO)
target_compile_definitions(whole_road_desktop_tests PRIVATE VL_LAUNCHER_PATH="$<TARGET_FILE:${VL_TEST_LAUNCHER}>"
  VL_DEVSERVER_PATH="$<TARGET_FILE:vantorel-devserver>")
add_dependencies(whole_road_desktop_tests ${VL_TEST_LAUNCHER} vantorel-devserver)
set_target_properties(whole_road_desktop_tests PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/with-keyring)
# One walk of three to four minutes, longer on a busy two-core machine.
vl_discover_recording_tests(whole_road_desktop_tests
  PROPERTIES LABELS desktop TIMEOUT 900
  DISCOVERY_TIMEOUT 60)
