# The settings drawer in the real launcher under Xvfb against the dev backend (label desktop):
# verification of a real install and the switch to Public Test and back. Included by
# tests/desktop/CMakeLists.txt.
add_executable(settings_desktop_tests ${CMAKE_CURRENT_LIST_DIR}/harness.cpp ${CMAKE_CURRENT_LIST_DIR}/settings_drawer_test.cpp)
target_link_libraries(settings_desktop_tests PRIVATE vl_test_support GTest::gtest_main PkgConfig::VL_TEST_PIXBUF)
target_compile_definitions(settings_desktop_tests PRIVATE VL_LAUNCHER_PATH="$<TARGET_FILE:${VL_TEST_LAUNCHER}>")
add_dependencies(settings_desktop_tests ${VL_TEST_LAUNCHER})
vl_discover_recording_tests(settings_desktop_tests
  PROPERTIES LABELS desktop TIMEOUT 600
  DISCOVERY_TIMEOUT 60)
