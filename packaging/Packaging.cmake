# How Oblakin lands on a desktop: menu entry, icons, AppStream data, autostart entry and man
# pages. Included at the end of the top-level CMakeLists.txt, when every program target
# exists. The Debian package is built from debian/ with dpkg-buildpackage;
# nothing here reads debian/ (the package brings its copyright file itself).
include(GNUInstallDirs)

# The reverse-DNS id that names the desktop entry, the icon and the AppStream component (in
# lower case, as AppStream asks).
set(OBLAKIN_APP_ID "io.github.oblakin.oblakin")

# The date of this release, beside project()'s version: the man pages and the AppStream release
# carry it, so rebuilding gives the same bytes. A SOURCE_DATE_EPOCH in the environment wins, as
# reproducible builds expect (dpkg-buildpackage sets it from debian/changelog, so the package's
# files carry the package's date).
set(OBLAKIN_RELEASE_DAY 2026-12-16)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(OBLAKIN_RELEASE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND date -u -d "${OBLAKIN_RELEASE_DAY}" +%s
    OUTPUT_VARIABLE OBLAKIN_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
execute_process(COMMAND date -u -d @${OBLAKIN_RELEASE_EPOCH} +%F
  OUTPUT_VARIABLE OBLAKIN_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

set(pkg_src ${PROJECT_SOURCE_DIR}/packaging)
set(pkg_out ${PROJECT_BINARY_DIR}/packaging)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The programs of this build.
set(oblakin_programs)
foreach(program oblakin oblakin-gif oblakin-feed oblakin-bridge)
  if(TARGET ${program})
    list(APPEND oblakin_programs ${program})
  endif()
endforeach()

find_program(GZIP_EXECUTABLE gzip REQUIRED)
# gzip -9n: smallest, and without a time stamp or name inside, so the bytes do not vary.
function(oblakin_gzip in out)
  add_custom_command(OUTPUT ${out}
    COMMAND ${GZIP_EXECUTABLE} -9n -c ${in} > ${out}
    DEPENDS ${in} VERBATIM)
endfunction()

set(pkg_generated)

# Man pages, made by help2man from each program's --help and --version.
find_program(HELP2MAN_EXECUTABLE help2man)
set(man_programs ${oblakin_programs})
if(NOT HELP2MAN_EXECUTABLE)
  message(WARNING "help2man not found: no man pages (scripts/install-deps.sh installs it)")
  set(man_programs)
endif()
set(oblakin_man_oblakin "desktop weather widget with a Bulgarian interface")
set(oblakin_man_oblakin-gif "decode, inspect, encode and colour-reduce GIF pictures")
set(oblakin_man_oblakin-feed "read a weather feed the way the Oblakin widget does")
set(oblakin_man_oblakin-bridge "local weather feed server for the Oblakin widget")
foreach(program ${man_programs})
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
  # AppStream names every program of the build.
  set(OBLAKIN_METAINFO_BINARIES)
  foreach(program ${oblakin_programs})
    string(APPEND OBLAKIN_METAINFO_BINARIES "    <binary>${program}</binary>\n")
  endforeach()
  configure_file(${pkg_src}/desktop/oblakin.metainfo.xml.in ${pkg_out}/${OBLAKIN_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${pkg_out}/${OBLAKIN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${pkg_out}/autostart/${OBLAKIN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/oblakin/autostart)
  install(FILES ${pkg_out}/${OBLAKIN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # The icon: one drawing rendered by our own program into the SVG and each PNG size.
  set(OBLAKIN_ICON_SIZES 16 22 24 32 48 64 128 256)
  add_executable(oblakin-render-icon ${pkg_src}/icon/render_icon.cpp ${pkg_src}/icon/IconDrawing.cpp)
  oblakin_headers(oblakin-render-icon PRIVATE packaging/icon)
  target_link_libraries(oblakin-render-icon PRIVATE Qt6::Gui oblakin_warnings)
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

if(OBLAKIN_TESTS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/tests/packaging ${PROJECT_BINARY_DIR}/tests/packaging)
endif()
