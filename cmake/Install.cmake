# `cmake --install`: the launcher as a desktop program. Under the prefix:
#   bin/vantorel-launcher
#   share/applications/app.vantorel.launcher.desktop      (the menu entry)
#   share/icons/hicolor/<N>x<N>/apps/app.vantorel.launcher.png   (N = 32, 48, 64, 128, 256, 512)
#   share/metainfo/app.vantorel.launcher.metainfo.xml     (AppStream, for software centres)
# Included by cmake/Desktop.cmake once the launcher and the icons are known.
include(GNUInstallDirs)

set(VL_DESKTOP_ID app.vantorel.launcher)

install(TARGETS vantorel-launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The entry starts the installed launcher by its full path, so the menu finds it under any
# prefix, also one outside PATH. The prefix is known only when installing (`cmake --install
# --prefix` may name another one than the configured), so the entry is written then.
set(VL_ENTRY_TEMPLATE ${CMAKE_SOURCE_DIR}/app/linux/${VL_DESKTOP_ID}.desktop.in)
set(VL_ENTRY_OUT ${CMAKE_BINARY_DIR}/app/install/${VL_DESKTOP_ID}.desktop)
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  set(VL_ENTRY_BINDIR "${CMAKE_INSTALL_BINDIR}")
else()
  set(VL_ENTRY_BINDIR "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
endif()
install(CODE "
  set(VL_INSTALLED_LAUNCHER \"${VL_ENTRY_BINDIR}/$<TARGET_FILE_NAME:vantorel-launcher>\")
  configure_file(\"${VL_ENTRY_TEMPLATE}\" \"${VL_ENTRY_OUT}\" @ONLY)
")
install(FILES ${VL_ENTRY_OUT} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The icon theme's sizes, from the images tools/icon_gen draws.
foreach(pair IN ITEMS "32;32x32.png" "48;48x48.png" "64;64x64.png" "128;128x128.png" "256;128x128@2x.png"
                      "512;icon.png")
  list(GET pair 0 size)
  list(GET pair 1 file)
  install(FILES ${VL_ICON_DIR}/${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${VL_DESKTOP_ID}.png)
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/app/linux/${VL_DESKTOP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
