# The desktop side of the build: the application configuration, the generated icons, the
# embedded front end, the GTK 3 + WebKitGTK desktop layer and the launcher executable.
enable_language(ASM)

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
find_program(VL_FLOCK flock)

# ---- application configuration: portable, part of the core library ---------------------------
file(GLOB VL_APP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/*.cpp)
target_sources(vantorel_core PRIVATE ${VL_APP_SOURCES})
target_include_directories(vantorel_core PUBLIC ${CMAKE_SOURCE_DIR})

# ---- build-time tools --------------------------------------------------------------------------
add_executable(vl_icon_gen ${CMAKE_SOURCE_DIR}/tools/icon_gen.cpp)
target_link_libraries(vl_icon_gen PRIVATE PkgConfig::CAIRO ZLIB::ZLIB)
add_executable(vl_asset_pack ${CMAKE_SOURCE_DIR}/tools/asset_pack.cpp)
target_link_libraries(vl_asset_pack PRIVATE PkgConfig::BROTLIENC PkgConfig::BROTLIDEC OpenSSL::Crypto Threads::Threads)

# ---- icons: drawn at build time, nothing committed -----------------------------------------------
set(VL_ICON_DIR ${CMAKE_BINARY_DIR}/app/icons)
set(VL_ICON_FILES
  ${VL_ICON_DIR}/32x32.png ${VL_ICON_DIR}/128x128.png ${VL_ICON_DIR}/128x128@2x.png ${VL_ICON_DIR}/icon.png
  ${VL_ICON_DIR}/icon.ico ${VL_ICON_DIR}/icon.icns ${VL_ICON_DIR}/default_icon.cpp)
add_custom_command(
  OUTPUT ${VL_ICON_FILES}
  COMMAND vl_icon_gen ${VL_ICON_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${VL_ICON_FILES}
  DEPENDS vl_icon_gen
  COMMENT "Drawing the application icons")
add_custom_target(vl_icons DEPENDS ${VL_ICON_FILES})

# ---- the front end ------------------------------------------------------------------------------
# dist is the front end's build output (npm run build in web/). Until web/ exists, a tiny
# placeholder page stands in, so the desktop layer builds and runs on its own.
set(VANTOREL_FRONTEND_DIST "${CMAKE_SOURCE_DIR}/dist" CACHE PATH "The front end's built files, embedded into the launcher")
file(MAKE_DIRECTORY ${CMAKE_SOURCE_DIR}/.cache)
# Build folders share web/ and dist/: the front-end build and the packing take one lock.
set(VL_FRONTEND_LOCK ${CMAKE_SOURCE_DIR}/.cache/frontend-build.lock)
set(VL_LOCKED)
if(VL_FLOCK)
  set(VL_LOCKED ${VL_FLOCK} ${VL_FRONTEND_LOCK})
endif()

file(GLOB VL_WEB_PACKAGE CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/package.json)
set(VL_FRONTEND_DEPENDS)
if(VL_WEB_PACKAGE)
  set(VL_DIST_DIR ${VANTOREL_FRONTEND_DIST})
  # Everything the front-end build reads: web/ without its dependencies, tests and outputs.
  file(GLOB VL_WEB_ENTRIES CONFIGURE_DEPENDS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/web/*)
  set(VL_WEB_INPUTS)
  foreach(entry ${VL_WEB_ENTRIES})
    get_filename_component(name ${entry} NAME)
    if(name MATCHES "^(node_modules|tests|coverage|dist)$" OR name MATCHES "^[.]")
      continue()
    endif()
    if(IS_DIRECTORY ${entry})
      file(GLOB_RECURSE files CONFIGURE_DEPENDS ${entry}/*)
      list(APPEND VL_WEB_INPUTS ${files})
    else()
      list(APPEND VL_WEB_INPUTS ${entry})
    endif()
  endforeach()
  set(VL_WEB_STAMP ${CMAKE_BINARY_DIR}/frontend/web-build.stamp)
  add_custom_command(
    OUTPUT ${VL_WEB_STAMP}
    COMMAND ${VL_LOCKED} sh -c "test -d node_modules || npm ci --no-audit --no-fund --loglevel=error; npm run build"
    COMMAND ${CMAKE_COMMAND} -E touch ${VL_WEB_STAMP}
    DEPENDS ${VL_WEB_INPUTS}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web
    COMMENT "Building the front end (npm run build)"
    USES_TERMINAL
    VERBATIM)
  set(VL_FRONTEND_DEPENDS ${VL_WEB_STAMP})
else()
  set(VL_DIST_DIR ${CMAKE_BINARY_DIR}/frontend/placeholder-dist)
  file(WRITE ${VL_DIST_DIR}/index.html [=[<!doctype html>
<html lang="en">
  <head>
    <meta charset="UTF-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1.0" />
    <title>Vantorel Launcher</title>
    <script>
      if (location.search.indexOf("view=toast") !== -1) {
        document.documentElement.classList.add("toast-window");
        document.documentElement.style.background = "transparent";
      }
    </script>
    <script type="module" crossorigin src="/assets/placeholder.js"></script>
    <link rel="stylesheet" crossorigin href="/assets/placeholder.css" />
  </head>
  <body>
    <div id="root"></div>
  </body>
</html>
]=])
  file(WRITE ${VL_DIST_DIR}/assets/placeholder.js [=[// Stands in for the front end until web/ builds.
const root = document.getElementById("root");
const title = document.createElement("h1");
title.textContent = "Vantorel Launcher";
const note = document.createElement("p");
note.textContent = "The front end is not built yet (placeholder page).";
root.append(title, note);
window.__VANTOREL_PLACEHOLDER__ = true;
]=])
  file(WRITE ${VL_DIST_DIR}/assets/placeholder.css [=[html, body { margin: 0; height: 100%; }
body {
  background: linear-gradient(160deg, #2a1059 0%, #120822 70%);
  color: #f4efff;
  font-family: "Noto Sans", system-ui, sans-serif;
}
#root { padding: 48px; }
h1 { font-size: 48px; margin: 0 0 16px; }
html.toast-window, html.toast-window body, html.toast-window #root { background: transparent !important; }
]=])
endif()

# Packing runs at every build (it is quick when nothing changed and rewrites nothing then), so
# a change to dist is always picked up, however it was made.
set(VL_ASSET_OUT ${CMAKE_BINARY_DIR}/frontend/packed)
set(VL_ASSET_CACHE ${CMAKE_BINARY_DIR}/frontend/brotli-cache)
file(MAKE_DIRECTORY ${VL_ASSET_OUT})
add_custom_target(vl_assets ALL
  COMMAND ${VL_LOCKED} $<TARGET_FILE:vl_asset_pack> ${VL_DIST_DIR} ${VL_ASSET_OUT} ${VL_ASSET_CACHE}
  BYPRODUCTS ${VL_ASSET_OUT}/assets.blob ${VL_ASSET_OUT}/asset_index.cpp
  DEPENDS vl_asset_pack ${VL_FRONTEND_DEPENDS}
  COMMENT "Packing the front end into the launcher"
  VERBATIM)

set(VL_ASSET_ASM ${VL_ASSET_OUT}/asset_blob.S)
file(CONFIGURE OUTPUT ${VL_ASSET_ASM} CONTENT [=[
/* Generated by cmake/Desktop.cmake: the packed front end, placed in read-only data. */
  .section .rodata.vl_embedded_assets,"a",@progbits
  .balign 64
  .globl vl_embedded_assets_blob
  .hidden vl_embedded_assets_blob
  .type vl_embedded_assets_blob, @object
vl_embedded_assets_blob:
  .incbin "@VL_ASSET_OUT@/assets.blob"
  .byte 0
  .size vl_embedded_assets_blob, . - vl_embedded_assets_blob
  .section .note.GNU-stack,"",@progbits
]=] @ONLY)
set_source_files_properties(${VL_ASSET_ASM} PROPERTIES OBJECT_DEPENDS ${VL_ASSET_OUT}/assets.blob)

# The embedded files and the default window icon, linked into the launcher and the tests that
# look at them.
add_library(vantorel_embedded STATIC ${VL_ASSET_OUT}/asset_index.cpp ${VL_ASSET_ASM} ${VL_ICON_DIR}/default_icon.cpp)
# Only the core's headers: the table refers to nothing in the core library.
target_include_directories(vantorel_embedded PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
target_compile_definitions(vantorel_embedded PRIVATE $<TARGET_PROPERTY:vantorel_core,INTERFACE_COMPILE_DEFINITIONS>)
target_include_directories(vantorel_embedded PRIVATE $<TARGET_PROPERTY:vantorel_core,INTERFACE_INCLUDE_DIRECTORIES>)
add_dependencies(vantorel_embedded vl_assets vl_icons)
set(VANTOREL_EMBEDDED_DIST ${VL_DIST_DIR} CACHE INTERNAL "The folder the embedded table was packed from")

# ---- the desktop layer (the only code that includes GTK, WebKit, X11 or libsecret headers) -------
file(GLOB VL_DESKTOP_GTK_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/desktop/gtk/*.cpp)
# The test hooks go into the launcher the desktop tests build (tests/desktop), never the shipped one.
list(FILTER VL_DESKTOP_GTK_SOURCES EXCLUDE REGEX "/(no_)?test_hooks\\.cpp$")
add_library(vantorel_desktop_gtk STATIC ${VL_DESKTOP_GTK_SOURCES})
target_link_libraries(vantorel_desktop_gtk PUBLIC
  vantorel_core vantorel_embedded
  PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::APPINDICATOR PkgConfig::LIBSECRET PkgConfig::X11)

# ---- the launcher --------------------------------------------------------------------------------
# main.cpp is the composition root: it wires the core modules to the desktop layer.
add_executable(vantorel-launcher ${CMAKE_SOURCE_DIR}/src/main.cpp ${CMAKE_SOURCE_DIR}/src/desktop/gtk/no_test_hooks.cpp)
target_link_libraries(vantorel-launcher PRIVATE vantorel_desktop_gtk vantorel_core vantorel_embedded)
set_target_properties(vantorel-launcher PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
