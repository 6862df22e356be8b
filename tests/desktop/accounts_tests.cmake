# Accounts in the real launcher under Xvfb against the dev backend (label desktop), with the
# account vault in a real keyring: the test process runs in a D-Bus session of its own with an
# unlocked gnome-keyring (tests/with-keyring) and the launcher joins that session, so a restart
# finds the accounts again. Included by tests/desktop/CMakeLists.txt.
add_executable(accounts_desktop_tests ${CMAKE_CURRENT_LIST_DIR}/harness.cpp ${CMAKE_CURRENT_LIST_DIR}/accounts_desktop_test.cpp)
target_link_libraries(accounts_desktop_tests PRIVATE vl_test_support GTest::gtest_main PkgConfig::VL_TEST_PIXBUF)
target_compile_definitions(accounts_desktop_tests PRIVATE VL_LAUNCHER_PATH="$<TARGET_FILE:${VL_TEST_LAUNCHER}>")
add_dependencies(accounts_desktop_tests ${VL_TEST_LAUNCHER})
set_target_properties(accounts_desktop_tests PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/with-keyring)
vl_discover_recording_tests(accounts_desktop_tests
  PROPERTIES LABELS desktop TIMEOUT 600
  DISCOVERY_TIMEOUT 60)
