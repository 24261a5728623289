# How Oblakin lands on a desktop: menu entry, icons, AppStream data, autostart entry, man pages,
# documents, and the Debian package built from all of it with CPack. Included at the end of the
# top-level CMakeLists.txt, when every program target exists.
include(GNUInstallDirs)

# The reverse-DNS id that names the desktop entry, the icon and the AppStream component.
set(OBLAKIN_APP_ID "io.github.oblakin.Oblakin" CACHE STRING "Reverse-DNS id of the desktop entry, icon and metainfo")
# Where the project lives on the web; the AppStream data points there for the screenshot.
set(OBLAKIN_HOMEPAGE "https://oblakin.example.org" CACHE STRING "Project home page")
set(OBLAKIN_MAINTAINER "The Oblakin developers <oblakin@example.org>" CACHE STRING "Package maintainer")
# Date of this version, also the date of the man pages, so rebuilding gives the same bytes.
set(OBLAKIN_RELEASE_DATE "2026-12-16")
set(OBLAKIN_RELEASE_EPOCH 1797379200)
set(OBLAKIN_RELEASE_DATE_RFC2822 "Wed, 16 Dec 2026 00:00:00 +0000")

set(pkg_src ${PROJECT_SOURCE_DIR}/packaging)
set(pkg_out ${PROJECT_BINARY_DIR}/packaging)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

find_program(GZIP_EXECUTABLE gzip REQUIRED)
# gzip -9n: smallest, and without a time stamp or name inside, so the bytes do not vary.
function(oblakin_gzip in out)
  add_custom_command(OUTPUT ${out}
    COMMAND ${GZIP_EXECUTABLE} -9n -c ${in} > ${out}
    DEPENDS ${in} VERBATIM)
endfunction()

# Documents: the licence in Debian's machine-readable copyright format, and the change log.
configure_file(${pkg_src}/debian/copyright.in ${pkg_out}/copyright @ONLY)
configure_file(${pkg_src}/debian/changelog.in ${pkg_out}/changelog @ONLY)
oblakin_gzip(${pkg_out}/changelog ${pkg_out}/changelog.gz)
set(pkg_generated ${pkg_out}/changelog.gz)
install(FILES ${pkg_out}/copyright ${pkg_out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Man pages, made by help2man from each program's --help and --version.
find_program(HELP2MAN_EXECUTABLE help2man)
if(NOT HELP2MAN_EXECUTABLE)
  message(WARNING "help2man not found: no man pages (scripts/install-deps.sh installs it)")
endif()
set(oblakin_man_oblakin "desktop weather widget with a Bulgarian interface")
set(oblakin_man_oblakin-gif "decode, inspect, encode and colour-reduce GIF pictures")
set(oblakin_man_oblakin-feed "read a weather feed the way the Oblakin widget does")
set(oblakin_man_oblakin-bridge "local weather feed server for the Oblakin widget")
foreach(program oblakin oblakin-gif oblakin-feed oblakin-bridge)
  if(NOT TARGET ${program} OR NOT HELP2MAN_EXECUTABLE)
    continue()
  endif()
  set(include_args)
  set(include_file)
  if(EXISTS ${pkg_src}/man/${program}.h2m)
    set(include_file ${pkg_src}/man/${program}.h2m)
    set(include_args --include=${include_file})
  endif()
  add_custom_command(OUTPUT ${pkg_out}/man/${program}.1
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pkg_out}/man
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${OBLAKIN_RELEASE_EPOCH} QT_QPA_PLATFORM=offscreen
            ${HELP2MAN_EXECUTABLE} --no-info --section=1 "--name=${oblakin_man_${program}}"
            ${include_args} --output=${pkg_out}/man/${program}.1 $<TARGET_FILE:${program}>
    DEPENDS ${program} ${include_file}
    VERBATIM)
  oblakin_gzip(${pkg_out}/man/${program}.1 ${pkg_out}/man/${program}.1.gz)
  list(APPEND pkg_generated ${pkg_out}/man/${program}.1.gz)
  install(FILES ${pkg_out}/man/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The widget's desktop integration.
if(TARGET oblakin)
  configure_file(${pkg_src}/desktop/oblakin.desktop.in ${pkg_out}/${OBLAKIN_APP_ID}.desktop @ONLY)
  configure_file(${pkg_src}/desktop/autostart.desktop.in ${pkg_out}/autostart/${OBLAKIN_APP_ID}.desktop @ONLY)
  configure_file(${pkg_src}/desktop/oblakin.metainfo.xml.in ${pkg_out}/${OBLAKIN_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${pkg_out}/${OBLAKIN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${pkg_out}/autostart/${OBLAKIN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/oblakin/autostart)
  install(FILES ${pkg_out}/${OBLAKIN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # The icon: one drawing rendered by our own program into the SVG and each PNG size.
  set(OBLAKIN_ICON_SIZES 16 22 24 32 48 64 128 256)
  add_executable(oblakin-render-icon ${pkg_src}/icon/render_icon.cpp ${pkg_src}/icon/IconDrawing.cpp)
  target_include_directories(oblakin-render-icon PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(oblakin-render-icon PRIVATE Qt6::Gui)
  set(icon_files ${pkg_out}/icons/scalable/apps/${OBLAKIN_APP_ID}.svg)
  foreach(size ${OBLAKIN_ICON_SIZES})
    list(APPEND icon_files ${pkg_out}/icons/${size}x${size}/apps/${OBLAKIN_APP_ID}.png)
  endforeach()
  add_custom_command(OUTPUT ${icon_files}
    COMMAND oblakin-render-icon ${pkg_out}/icons ${OBLAKIN_APP_ID} ${OBLAKIN_ICON_SIZES}
    DEPENDS oblakin-render-icon VERBATIM)
  list(APPEND pkg_generated ${icon_files})
  install(FILES ${pkg_out}/icons/scalable/apps/${OBLAKIN_APP_ID}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size ${OBLAKIN_ICON_SIZES})
    install(FILES ${pkg_out}/icons/${size}x${size}/apps/${OBLAKIN_APP_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

add_custom_target(oblakin-packaging-files ALL DEPENDS ${pkg_generated})

# The Debian package: cpack -G DEB in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME oblakin)
set(CPACK_PACKAGE_VENDOR "The Oblakin developers")
set(CPACK_PACKAGE_CONTACT "${OBLAKIN_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop weather widget with a Bulgarian interface")
# The long description; CPack puts the summary above it.
file(READ ${pkg_src}/debian/description.txt CPACK_DEBIAN_PACKAGE_DESCRIPTION)
string(STRIP "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}" CPACK_DEBIAN_PACKAGE_DESCRIPTION)
if(TARGET oblakin-bridge)
  string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION "\n.\noblakin-bridge, a local feed server with a systemd user unit, fills the\nwidget's feeds with live data from an open forecast service.")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window needs a Qt platform plugin, which the Qt libraries only recommend.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
include(CPack)

if(OBLAKIN_TESTS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/packaging ${PROJECT_BINARY_DIR}/tests/packaging)
endif()
