# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers that keep every area's CMakeLists.txt to a few lines.
#
# An area folder src/<Area>/ holds plain C++ (no Qt) in any sub-folder except UI/,
# and Qt views under UI/. vt_add_area(<name> ...) builds vt_<name> from the plain
# sources and, when UI/ has sources, vt_<name>_ui from them.

function(vt_add_area name)
  cmake_parse_arguments(A "" "" "DEPENDS;UI_DEPENDS" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(core_sources "")
  set(ui_sources "")
  foreach(f IN LISTS all_sources)
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${f})
    if(rel MATCHES "^Main/")
      # a program's entry point, built into its executable
    elseif(rel MATCHES "^UI/")
      list(APPEND ui_sources ${f})
    else()
      list(APPEND core_sources ${f})
    endif()
  endforeach()
  file(GLOB_RECURSE ui_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/UI/*.h)

  if(core_sources)
    add_library(vt_${name} STATIC ${core_sources})
    target_include_directories(vt_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(vt_${name} PUBLIC ${A_DEPENDS})
  else()
    # An area that has only headers so far.
    add_library(vt_${name} INTERFACE)
    target_include_directories(vt_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(vt_${name} INTERFACE ${A_DEPENDS})
  endif()

  if(ui_sources AND VANTREL_BUILD_APP)
    add_library(vt_${name}_ui STATIC ${ui_sources} ${ui_headers})
    set_target_properties(vt_${name}_ui PROPERTIES AUTOMOC ON)
    target_link_libraries(vt_${name}_ui PUBLIC vt_${name} Qt6::Widgets ${A_UI_DEPENDS})
    target_precompile_headers(vt_${name}_ui PRIVATE <QtWidgets>)
  endif()
endfunction()

# vt_add_test_suite(<name> SOURCES_DIR <dir> LIBS ... [TEST_FILTER <gtest filter>]): one
# GoogleTest executable per test folder, each test (those the filter passes) registered with CTest.
function(vt_add_test_suite name)
  cmake_parse_arguments(T "" "TEST_FILTER" "LIBS" ${ARGN})
  if(NOT T_TEST_FILTER)
    set(T_TEST_FILTER "*")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE vt_test_support ${T_LIBS} GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_FILTER "${T_TEST_FILTER}"
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ENVIRONMENT_MODIFICATION "VANTREL_FIXTURES=set:${VANTREL_FIXTURES_DIR}")
endfunction()

# vt_write_entitlements(<target>): the build's code-signing entitlements, read at start to
# decide the iCloud environment, written beside the target's executable and installed with it.
function(vt_write_entitlements target)
  set(ids "\"com.apple.developer.icloud-container-identifiers\" : [\n    \"iCloud.ostrelapp.plumbrook\"\n  ]")
  if(VANTREL_DISTRIBUTION)
    set(content "{\n  \"com.apple.developer.icloud-container-environment\" : \"production\",\n  ${ids}\n}\n")
  else()
    set(content "{\n  ${ids},\n  \"com.apple.security.get-task-allow\" : true\n}\n")
  endif()
  file(GENERATE OUTPUT $<TARGET_FILE_DIR:${target}>/vantrel.entitlements.json CONTENT "${content}")
  include(GNUInstallDirs)
  install(FILES $<TARGET_FILE_DIR:${target}>/vantrel.entitlements.json DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
