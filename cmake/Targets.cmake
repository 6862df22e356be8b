# Executables built on the core library.
# launcher-cli: cli_main.cpp and the runner's composition beside it.
add_executable(launcher-cli ${CMAKE_SOURCE_DIR}/src/cli_main.cpp ${CMAKE_SOURCE_DIR}/src/cli_runner.cpp)
target_link_libraries(launcher-cli PRIVATE vantorel_core vantorel_secret)

# The desktop layer and the launcher itself (GTK 3 + WebKitGTK).
if(EXISTS ${CMAKE_SOURCE_DIR}/cmake/Desktop.cmake)
  include(${CMAKE_SOURCE_DIR}/cmake/Desktop.cmake)
endif()
