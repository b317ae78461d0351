# Installing the player and a Debian package of it (cpack, or `make package`).
#
# The installed tree:
#   bin/arstage, bin/arstage-server, bin/arstage-markerset, bin/arstage-track, bin/arstage-qr,
#   bin/arstage-demo-media
#   share/arstage/assets/     localisation tables, demo script
#   share/arstage/config/     the build settings the player reads when ARSTAGE_SETTINGS is unset
#   share/doc/arstage-player/ the README and docs/
# The programs find share/arstage beside them (../share/arstage), so the tree works under
# any prefix and the installed player runs from any folder. Fonts come from the system
# (Noto Sans CJK, Debian's fonts-noto-cjk), found at run time.
include(GNUInstallDirs)

set(ARSTAGE_PROGRAMS arstage arstage-server arstage-markerset arstage-track arstage-qr arstage-demo-media)
foreach(program ${ARSTAGE_PROGRAMS})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
if(ARSTAGE_SHARED_LIBS)
  get_property(ARSTAGE_LIBS GLOBAL PROPERTY ARSTAGE_SHARED_LIBRARIES)
  install(TARGETS ${ARSTAGE_LIBS} LIBRARY DESTINATION lib/arstage)
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/ DESTINATION ${CMAKE_INSTALL_DATADIR}/arstage/assets)
install(FILES ${ARSTAGE_BUILD_SETTINGS} DESTINATION ${CMAKE_INSTALL_DATADIR}/arstage/config
        RENAME build-settings.json)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/arstage-player)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/arstage-player)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "arstage-player")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ARStage Player maintainers <arstage@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "AR content player: markers and QR codes to video, 3D and more")
set(CPACK_PACKAGE_DESCRIPTION
    "Points a camera at printed markers or QR codes and plays what a publisher attached to them on a content server. Includes the reference content server and the marker-set tools.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
# A build with shared subsystem libraries (the sanitizer build) packages them privately;
# its package is for checking the installed tree, and dependencies are not worked out.
if(ARSTAGE_SHARED_LIBS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# Loaded at run time, so not found by shlibdeps: the fonts, the software GL driver.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, libegl-mesa0, libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_COMPRESSION_TYPE "gzip")
include(CPack)
