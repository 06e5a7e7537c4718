# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the base LUTs into a fresh prefix and checks that every one of them lands in the
# data folder where the installed program looks for them.
# -DBUILD_DIR=<build tree> -DPREFIX=<scratch prefix> -DDATA_DIR=<share/vantrel> -DSOURCE_LUTS=<resources/BaseLUTs>
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" --component BaseLUTs
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "installing the base LUTs failed: ${result}")
endif()
file(GLOB expected RELATIVE "${SOURCE_LUTS}" "${SOURCE_LUTS}/*.cube")
if(NOT expected)
  message(FATAL_ERROR "no base LUTs in ${SOURCE_LUTS}")
endif()
file(GLOB installed RELATIVE "${PREFIX}/${DATA_DIR}/BaseLUTs" "${PREFIX}/${DATA_DIR}/BaseLUTs/*.cube")
if(NOT expected STREQUAL installed)
  message(FATAL_ERROR "installed base LUTs: '${installed}', expected '${expected}'")
endif()
file(REMOVE_RECURSE "${PREFIX}")
