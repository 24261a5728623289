# Every header compiles on its own: one generated source per header that includes only that
# header (twice, so a missing include guard shows too), built with the include paths and
# definitions of the library the header belongs to. A header that leans on what another header
# happened to bring in then breaks here, in every build, not first with a newer compiler.
# Included at the end of the top-level CMakeLists.txt, when every target exists.
option(OBLAKIN_HEADER_CHECK "Compile every header on its own (target oblakin-header-check)" ${OBLAKIN_TESTS})
if(NOT OBLAKIN_HEADER_CHECK)
  return()
endif()

# Imported targets are seen only in the folder that found them.
if(OBLAKIN_TESTS)
  find_package(GTest REQUIRED)
endif()
if(OBLAKIN_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Folder (its own headers, not its subfolders') and the targets, joined by commas (a semicolon
# would split the entry), whose usage requirements its headers compile with. A folder whose
# targets this build lacks is left out.
set(header_check_folders
  "platform|oblakin_platform,oblakin_curl"
  "platform/qt|oblakin_platform_qt"
  "gif|oblakin_gif"
  "settings|oblakin_settings"
  "forecast|oblakin_forecast"
  "bridge|oblakin_bridge,oblakin_bridge_server"
  "app|oblakin_window"
  "tools/common|oblakin_cli"
  "tools/gif|oblakin_cli,oblakin_gif"
  "packaging/icon|Qt6::Gui"
  "tests/support|oblakin_window,oblakin_bridge,GTest::gtest"
  "tests/forecast|oblakin_forecast,GTest::gtest"
  "tests/settings|oblakin_settings,GTest::gtest"
  "tests/gif|oblakin_gif,GTest::gtest"
  "tests/window|oblakin_window,GTest::gtest"
  "bench|oblakin_window,oblakin_bridge,benchmark::benchmark")

add_custom_target(oblakin-header-check ALL)
set(header_check_out ${PROJECT_BINARY_DIR}/header-check)
foreach(entry ${header_check_folders})
  string(REPLACE "|" ";" parts "${entry}")
  string(REPLACE "," ";" parts "${parts}")
  list(POP_FRONT parts folder)
  set(usable TRUE)
  foreach(target ${parts})
    if(NOT TARGET ${target})
      set(usable FALSE)
    endif()
  endforeach()
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  if(NOT usable OR NOT headers)
    continue()
  endif()
  set(sources)
  foreach(header ${headers})
    string(MAKE_C_IDENTIFIER "${header}" name)
    set(source ${header_check_out}/${name}.cpp)
    set(text "#include \"${header}\"\n#include \"${header}\"\n")
    # Written only when it changes, so a new configure does not rebuild them all.
    if(EXISTS ${source})
      file(READ ${source} old)
    else()
      set(old "")
    endif()
    if(NOT old STREQUAL text)
      file(WRITE ${source} "${text}")
    endif()
    list(APPEND sources ${source})
  endforeach()
  string(MAKE_C_IDENTIFIER "${folder}" lib)
  add_library(oblakin_header_check_${lib} OBJECT ${sources})
  target_link_libraries(oblakin_header_check_${lib} PRIVATE ${parts} oblakin_warnings)
  target_include_directories(oblakin_header_check_${lib} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  if(folder MATCHES "^(tests|bench)")
    # What the test and benchmark programs are told about this build.
    target_compile_definitions(oblakin_header_check_${lib} PRIVATE
      OBLAKIN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" OBLAKIN_BINARY_DIR="${PROJECT_BINARY_DIR}"
      OBLAKIN_TEST_RSS_HOST="${OBLAKIN_RSS_HOST}" OBLAKIN_BRIDGE_EXE="oblakin-bridge")
  endif()
  # moc has nothing to do here: nothing is linked.
  set_target_properties(oblakin_header_check_${lib} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  add_dependencies(oblakin-header-check oblakin_header_check_${lib})
endforeach()

# A header in a folder the table does not name would go unchecked: say so.
set(header_check_known)
foreach(entry ${header_check_folders})
  string(REGEX REPLACE "\\|.*" "" folder "${entry}")
  list(APPEND header_check_known ${folder})
endforeach()
foreach(top app bench bridge forecast fuzz gif packaging platform settings tests tools)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${top}/*.h)
  foreach(header ${headers})
    get_filename_component(folder ${header} DIRECTORY)
    if(NOT folder IN_LIST header_check_known)
      message(WARNING "${header}: its folder is not in cmake/SelfContainedHeaders.cmake's table")
    endif()
  endforeach()
endforeach()
