# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers that keep every area's CMakeLists.txt to a few lines.
#
# An area folder src/<Area>/ holds plain C++ (no Qt) in any sub-folder except UI/,
# and Qt views under UI/. vt_add_area(<name> ...) builds vt_<name> from the plain
# sources and, when UI/ has sources, vt_<name>_ui from them.

# Precompiled headers: the standard library (and GoogleTest for the tests) are parsed once per
# build instead of once per unity batch. One donor target per set of compile flags builds each
# header; every library or test of that set reuses it, because a precompiled header is only
# valid for the flags it was made with (-fPIC, -pthread, defines). Qt stays out: all of
# <QtWidgets> precompiled is a third of a gigabyte that every view batch would load, which
# costs more than the few Qt headers each batch parses itself.
option(VANTREL_PCH "Precompile the standard library and GoogleTest headers" ON)
set(VT_PCH_STD_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdlib> <cstring>
  <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view>
  <system_error> <thread> <unordered_map> <utility> <variant> <vector>)

# vt_pch_donor(<name> HEADERS ... LIBS ...): an empty static library whose only job is to build
# the precompiled header with the flags its LIBS give.
function(vt_pch_donor name)
  cmake_parse_arguments(D "" "" "HEADERS;LIBS" ${ARGN})
  set(stub ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  file(CONFIGURE OUTPUT ${stub} CONTENT "// precompiled header donor\n")
  add_library(${name} STATIC ${stub})
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${name} PRIVATE ${D_LIBS})
  target_precompile_headers(${name} PRIVATE ${D_HEADERS})
endfunction()

# vt_use_pch(<target> <donor>): <target> compiles with <donor>'s precompiled header.
function(vt_use_pch target donor)
  if(VANTREL_PCH AND TARGET ${donor})
    target_precompile_headers(${target} REUSE_FROM ${donor})
  endif()
endfunction()

if(VANTREL_PCH)
  vt_pch_donor(vt_pch_core HEADERS ${VT_PCH_STD_HEADERS} LIBS Threads::Threads)
  if(VANTREL_BUILD_TESTS)
    vt_pch_donor(vt_pch_test HEADERS ${VT_PCH_STD_HEADERS} <gtest/gtest.h> <gmock/gmock.h>
                 LIBS Threads::Threads GTest::gtest GTest::gmock)
    target_compile_options(vt_pch_test PRIVATE ${VT_TEST_OPTIMIZATION})
  endif()
  if(VANTREL_BUILD_APP)
    vt_pch_donor(vt_pch_ui HEADERS ${VT_PCH_STD_HEADERS} LIBS Threads::Threads Qt6::Widgets)
    if(VANTREL_BUILD_TESTS)
      vt_pch_donor(vt_pch_ui_test HEADERS ${VT_PCH_STD_HEADERS} <gtest/gtest.h> <gmock/gmock.h>
                   LIBS Threads::Threads Qt6::Widgets GTest::gtest GTest::gmock)
      target_compile_options(vt_pch_ui_test PRIVATE ${VT_TEST_OPTIMIZATION})
    endif()
  endif()
endif()

function(vt_add_area name)
  cmake_parse_arguments(A "PIXEL_LOOPS" "" "DEPENDS;UI_DEPENDS" ${ARGN})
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
    vt_use_pch(vt_${name} vt_pch_core)
    if(A_PIXEL_LOOPS)
      target_compile_options(vt_${name} PRIVATE ${VT_PIXEL_LOOPS_OPTIMIZATION})
    endif()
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
    vt_use_pch(vt_${name}_ui vt_pch_ui)
  endif()
endfunction()

# Test registration. A test program starts in a good part of a second (its libraries, Qt, a
# scratch home) while most of its cases take milliseconds, so each program runs as a few CTest
# tests, each one shard of its cases (GoogleTest's own sharding), not as a process per case.
# VANTREL_TEST_EACH_CASE registers every case on its own instead (for `ctest -R <case>`).
option(VANTREL_TEST_EACH_CASE "Register every GoogleTest case as a CTest test of its own" OFF)
set(VANTREL_TEST_CASES_PER_SHARD 30 CACHE STRING "About how many test cases one CTest shard runs")

# vt_add_test_shards(<target> NAME <name> FILTER <gtest filter> SHARDS <n> [TIMEOUT <s>]):
# <name>.0 … <name>.<n-1>, each running its share of the cases the filter passes.
function(vt_add_test_shards target)
  cmake_parse_arguments(S "" "NAME;FILTER;SHARDS;TIMEOUT" "" ${ARGN})
  math(EXPR last "${S_SHARDS} - 1")
  foreach(index RANGE ${last})
    set(test ${S_NAME}.${index})
    add_test(NAME ${test} COMMAND ${target} --gtest_filter=${S_FILTER} --gtest_brief=1
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # ctest runs many programs at once: LibRaw's OpenMP threads would spin while they wait
    # and take the cores the other programs need.
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;OMP_WAIT_POLICY=passive;GTEST_TOTAL_SHARDS=${S_SHARDS};GTEST_SHARD_INDEX=${index}"
      ENVIRONMENT_MODIFICATION "VANTREL_FIXTURES=set:${VANTREL_FIXTURES_DIR}")
    if(S_TIMEOUT)
      set_tests_properties(${test} PROPERTIES TIMEOUT ${S_TIMEOUT})
    endif()
  endforeach()
endfunction()

# vt_add_test_under_nice(<target> NAME <test> FILTER <gtest filter>): the cases again in a
# program started at a lower priority (nice 15), as a desktop that lowers its session does;
# priorities the program sets itself must count from its own. The priority is set outright, not
# added to CTest's own, so that a niced CTest still leaves the program room to lower its work.
function(vt_add_test_under_nice target)
  cmake_parse_arguments(N "" "NAME;FILTER" "" ${ARGN})
  add_test(NAME ${N_NAME}
           COMMAND sh -c "exec nice -n $((15 - $(nice))) \"$0\" \"$@\""
                   $<TARGET_FILE:${target}> --gtest_filter=${N_FILTER} --gtest_brief=1
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${N_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;OMP_WAIT_POLICY=passive"
    ENVIRONMENT_MODIFICATION "VANTREL_FIXTURES=set:${VANTREL_FIXTURES_DIR}")
endfunction()

# vt_add_test_suite(<name> LIBS ... [TEST_FILTER <gtest filter>] [SHARDS <n>]): one GoogleTest
# executable per test folder, its cases (those the filter passes) registered with CTest in
# shards; without SHARDS, one shard for about every VANTREL_TEST_CASES_PER_SHARD cases.
function(vt_add_test_suite name)
  cmake_parse_arguments(T "" "TEST_FILTER;SHARDS" "LIBS" ${ARGN})
  if(NOT T_TEST_FILTER)
    set(T_TEST_FILTER "*")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE vt_test_support ${T_LIBS} GTest::gmock)
  # Suites that link a view library or Qt's test module compile with Qt's flags (-fPIC).
  if(T_LIBS MATCHES "_ui(;|$)|Qt6::")
    vt_use_pch(${name} vt_pch_ui_test)
  else()
    vt_use_pch(${name} vt_pch_test)
  endif()
  if(VANTREL_TEST_EACH_CASE)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      TEST_FILTER "${T_TEST_FILTER}"
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;OMP_WAIT_POLICY=passive"
                 ENVIRONMENT_MODIFICATION "VANTREL_FIXTURES=set:${VANTREL_FIXTURES_DIR}")
    return()
  endif()
  if(NOT T_SHARDS)
    set(cases 0)
    foreach(source IN LISTS sources)
      file(STRINGS ${source} found REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
      list(LENGTH found count)
      math(EXPR cases "${cases} + ${count}")
    endforeach()
    math(EXPR T_SHARDS "(${cases} + ${VANTREL_TEST_CASES_PER_SHARD} - 1) / ${VANTREL_TEST_CASES_PER_SHARD}")
    if(T_SHARDS LESS 1)
      set(T_SHARDS 1)
    endif()
  endif()
  vt_add_test_shards(${name} NAME ${name} FILTER "${T_TEST_FILTER}" SHARDS ${T_SHARDS})
endfunction()

# vt_optimize_as_tests(<folder>): every target built under <folder> (suites, helper programs
# and plug-ins the tests start) compiles at VT_TEST_OPTIMIZATION.
function(vt_optimize_as_tests folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${target} PRIVATE ${VT_TEST_OPTIMIZATION})
    endif()
  endforeach()
  get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS folders)
    vt_optimize_as_tests(${sub})
  endforeach()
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
