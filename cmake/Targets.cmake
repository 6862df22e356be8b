# Executables built on the core library.
add_executable(launcher-cli ${CMAKE_SOURCE_DIR}/src/cli_main.cpp)
target_link_libraries(launcher-cli PRIVATE vantorel_core)

# The desktop layer and the launcher itself (GTK 3 + WebKitGTK).
if(EXISTS ${CMAKE_SOURCE_DIR}/cmake/Desktop.cmake)
  include(${CMAKE_SOURCE_DIR}/cmake/Desktop.cmake)
endif()
