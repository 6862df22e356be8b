# The main road end to end: install and play from the hero card in the real launcher under Xvfb
# against the dev backend (label desktop). Included by tests/desktop/CMakeLists.txt.
add_executable(main_road_desktop_tests ${CMAKE_CURRENT_LIST_DIR}/harness.cpp ${CMAKE_CURRENT_LIST_DIR}/main_road_test.cpp)
target_link_libraries(main_road_desktop_tests PRIVATE vl_test_support GTest::gtest_main PkgConfig::VL_TEST_PIXBUF)
target_compile_definitions(main_road_desktop_tests PRIVATE VL_LAUNCHER_PATH="$<TARGET_FILE:${VL_TEST_LAUNCHER}>")
add_dependencies(main_road_desktop_tests ${VL_TEST_LAUNCHER})
# The game's end is noticed by the launcher's 30 s poll: the walk takes one to two minutes.
vl_discover_recording_tests(main_road_desktop_tests
  PROPERTIES LABELS desktop TIMEOUT 600
  DISCOVERY_TIMEOUT 60)
