# Install rules and the Debian package (tools/package.sh drives it): the
# product under /usr/bin, its desktop entry, icons and AppStream metadata under
# the application id, so the desktop matches the running window (Wayland app
# id, X11 WM_CLASS) to its launcher and icon.
include(GNUInstallDirs)

set(TAVORIN_PACKAGE_MAINTAINER "Tavorin maintainers <maintainers@morivel.invalid>" CACHE STRING
    "Maintainer field of the Debian package: Name <address>")

set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(_gen ${PROJECT_BINARY_DIR}/generated/packaging)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The package files take the project's identity (CMakeLists.txt); the manual
# page is dated with the release's month.
execute_process(COMMAND env LC_ALL=C date -u -d "${TAVORIN_RELEASE_DATE}" "+%B %Y"
                OUTPUT_VARIABLE TAVORIN_RELEASE_MONTH OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(${_pkg}/${TAVORIN_APP_ID}.metainfo.xml.in ${_gen}/${TAVORIN_APP_ID}.metainfo.xml
               @ONLY)
foreach(_file ${TAVORIN_APP_ID}.desktop tavorin.1 copyright)
  configure_file(${_pkg}/${_file} ${_gen}/${_file} @ONLY)
endforeach()

# Debian's changelog for the packaged version, compressed the way dpkg wants it
# (best compression, no name or time stamp in the gzip header), and the
# manual page likewise.
execute_process(COMMAND date -u -R -d "${TAVORIN_RELEASE_DATE} 00:00:00"
                OUTPUT_VARIABLE _release_time OUTPUT_STRIP_TRAILING_WHITESPACE)
file(WRITE ${_gen}/changelog
     "tavorin (${PROJECT_VERSION}) stable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}.\n\n"
     " -- ${TAVORIN_PACKAGE_MAINTAINER}  ${_release_time}\n")
foreach(_doc ${_gen}/changelog ${_gen}/tavorin.1)
  get_filename_component(_name ${_doc} NAME)
  execute_process(COMMAND gzip -9nc ${_doc} OUTPUT_FILE ${_gen}/${_name}.gz RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "could not compress ${_doc} with gzip")
  endif()
endforeach()

install(TARGETS tavorin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_gen}/${TAVORIN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_gen}/${TAVORIN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# Every size the project has: 128x128@2x is the 256 px icon.
foreach(_icon 32x32:32x32.png 128x128:128x128.png 256x256:128x128@2x.png)
  string(REPLACE ":" ";" _icon ${_icon})
  list(GET _icon 0 _size)
  list(GET _icon 1 _file)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${_file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}/apps
          RENAME ${TAVORIN_APP_ID}.png)
endforeach()
install(FILES ${_gen}/tavorin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_gen}/copyright ${_gen}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavorin)

# The package. The libraries it depends on come from dpkg-shlibdeps, never
# from a list; beside them, the programs it hands off to: xdg-open for every
# link and path (without it nothing opens at all), and gtk-launch for a
# hand-off to a named application, which only that needs. A dictionary is
# recommended: spell checking needs one, and falls silent without any.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavorin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${TAVORIN_VENDOR}")
set(CPACK_PACKAGE_CONTACT "${TAVORIN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the Tavorin booking-management service")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tavorin opens the hosted Tavorin booking-management application in a\n"
    "window of its own, with the desktop's menus, shortcuts and printing, and\n"
    "hands web, mail and telephone links to the desktop's own handlers.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME tavorin)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVORIN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS xdg-utils)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgtk-3-bin, hunspell-en-us | hunspell-dictionary")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR})
include(CPack)
