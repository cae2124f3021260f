# SPDX-License-Identifier: GPL-3.0-or-later
# Shared helpers for the subsystem folders.

# kf_library(NAME sources... LIBS libs...)
function(kf_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# What every test runs with, whatever the caller's environment: no display,
# no sound device, one locale.
set(KF_TEST_ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy;LC_ALL=C.UTF-8")

# kf_test(NAME [GUI] [SERIAL_UNDER_EMULATOR] LABEL label SOURCES ... LIBS ...)
# GUI tests get a main() that creates a QApplication (offscreen unless a
# display is asked for). Tests are discovered when CTest runs, so building
# needs no display.
function(kf_test name)
  cmake_parse_arguments(ARG "GUI;SERIAL_UNDER_EMULATOR" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(ARG_GUI)
    add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/common/GuiTestMain.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Widgets Qt6::Test GTest::gtest GTest::gmock)
  else()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    KF_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KF_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  # Listing the tests under Wine may first wait for Wine's services.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS
    PROPERTIES LABELS ${ARG_LABEL})
  # SERIAL_UNDER_EMULATOR: tests of several processes at full speed, which
  # under Wine beside a full parallel run slowed tenfold and more, up to their
  # time limit; there they run alone.
  set(serial "")
  if(ARG_SERIAL_UNDER_EMULATOR AND CMAKE_CROSSCOMPILING_EMULATOR)
    set(serial " RUN_SERIAL TRUE")
  endif()
  # The discovered tests' PROPERTIES travel as one flat list, which splits a
  # list value: of the environment only its first variable would arrive. The
  # whole list is set once the tests are known, by a script that CTest reads
  # after the discovery's own.
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
  file(WRITE "${script}"
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${KF_TEST_ENVIRONMENT}]==]${serial})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# kf_bench(NAME SOURCES ... LIBS ...)
function(kf_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_definitions(${name} PRIVATE KF_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()
