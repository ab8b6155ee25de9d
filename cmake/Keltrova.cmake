# Helpers shared by every folder of the project.

# Warnings are errors for the project's own code only (third-party headers are included as
# system headers and stay quiet).
# GCC 12 reports false -Wrestrict overlaps inside std::string concatenation at -O2 and above,
# and, depending on what it inlined, false -Warray-bounds and -Wstringop-overflow accesses in
# the std::string and std::vector code of a caller: those two stay warnings.
function(kt_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-unused-parameter
                         -Wformat=2 -Wno-format-nonliteral
                         $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict -Wno-error=array-bounds
                                                  -Wno-error=stringop-overflow>)
endfunction()

# Precompiled headers. Most of what a file costs to compile is the standard library and, in
# tests, the test framework: each list is compiled once per build, by a small target of its
# own, and reused by every target of its kind. Only system headers belong here, so that an edit
# to the project never rebuilds them. A file still includes what it uses: configuring with
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON compiles without them and shows a missing include.
set(KT_PCH_HEADERS
    <algorithm> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <limits> <map>
    <memory> <mutex> <string> <string_view> <unordered_map> <utility> <vector>)
set(KT_TEST_PCH_HEADERS ${KT_PCH_HEADERS}
    <gtest/gtest.h> <gmock/gmock.h> <chrono> <filesystem> <fstream> <optional> <set> <sstream>
    <thread>)

# kt_pch_donor(NAME TYPE HEADERS...): the target that compiles HEADERS once for the others,
# which take them with target_precompile_headers(... REUSE_FROM NAME). A header compiled for
# one set of flags serves only the same flags (a program's -fPIE is not a library's -fPIC), so
# libraries and test programs have a donor each, of their own kind (TYPE: STATIC or EXECUTABLE).
function(kt_pch_donor name type)
  set(_src ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  if(type STREQUAL "EXECUTABLE")
    file(CONFIGURE OUTPUT ${_src} CONTENT "int main() { return 0; }\n")
    add_executable(${name} ${_src})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/pch)
  else()
    file(CONFIGURE OUTPUT ${_src} CONTENT "// Compiled only for its precompiled headers.\n")
    add_library(${name} STATIC ${_src})
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  kt_warnings(${name})
  target_precompile_headers(${name} PRIVATE ${ARGN})
endfunction()

# kt_use_library_pch(TARGET): a library of the project takes the standard headers precompiled.
function(kt_use_library_pch target)
  if(NOT TARGET kt_pch_library)
    kt_pch_donor(kt_pch_library STATIC ${KT_PCH_HEADERS})
  endif()
  target_precompile_headers(${target} REUSE_FROM kt_pch_library)
endfunction()

# kt_library(NAME DIR [DEPS ...]): a static library of every .cpp in DIR.
function(kt_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    message(FATAL_ERROR "kt_library(${name}): no sources in ${dir}")
  endif()
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  kt_warnings(${name})
  kt_use_library_pch(${name})
endfunction()

# Test files are compiled in groups, several to one translation unit (a unity build): a test
# file is mostly test framework and standard library code, which a group compiles once.
#
# What a test file must avoid: a file of a group sees everything the files before it declare.
# Names of a file's own (in an anonymous namespace, static, or macros) must not be declared
# differently by another file of the same test folder; in doubt, give file-local helpers names
# of the file's subject. A clash is a compile error naming both files ("redefinition of ..."),
# except for one case that compiles: an overload of the same name in another file that fits a
# call better. A macro defined by a file is #undef'd at its end.
#
# The group of a file follows from a hash of its name alone, into 2^k buckets with about
# KT_UNITY_GROUP_SIZE files each. A new file therefore joins one group and leaves every other
# file where it was; a growing folder only splits groups, so a clash always shows in the change
# that adds or edits one of the two files. A file that cannot share (one that changes the
# meaning of what follows it) is kept apart in its folder's CMakeLists.txt with
#   set_source_files_properties(FILE.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# and -DKT_UNITY_BUILD=OFF compiles every file on its own.
option(KT_UNITY_BUILD "Compile test files in groups" ON)
set(KT_UNITY_GROUP_SIZE 8 CACHE STRING "Files in a group of the unity build (about)")

# kt_unity_groups(TARGET SOURCES...): the groups of SOURCES in TARGET.
function(kt_unity_groups target)
  if(NOT KT_UNITY_BUILD)
    return()
  endif()
  list(LENGTH ARGN _n)
  set(_buckets 1)
  math(EXPR _next "${_buckets} * 2 * ${KT_UNITY_GROUP_SIZE}")
  while(_n GREATER_EQUAL _next)
    math(EXPR _buckets "${_buckets} * 2")
    math(EXPR _next "${_buckets} * 2 * ${KT_UNITY_GROUP_SIZE}")
  endwhile()
  foreach(_src IN LISTS ARGN)
    get_filename_component(_file ${_src} NAME)
    string(MD5 _hash "${_file}")
    string(SUBSTRING "${_hash}" 0 7 _hash)
    math(EXPR _bucket "0x${_hash} % ${_buckets}")
    set_source_files_properties(${_src} TARGET_DIRECTORY ${target}
                                PROPERTIES UNITY_GROUP "${target}_${_bucket}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# Every test runs headless with sanitizer settings of its own: huge allocations from hostile
# counts must come back as null (and be reported) instead of aborting, and leaks fail the test.
set(KT_TEST_ENV
    "KT_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data"
    "KT_SOURCE_V=${CMAKE_SOURCE_DIR}/v"
    "ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:abort_on_error=1:detect_stack_use_after_return=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "KT_DIALOG_ANSWER=default"
    "DISPLAY="
    "WAYLAND_DISPLAY=")

# kt_test_area(NAME DIR LIBS...): one test binary per area, from every .cpp in DIR.
# Test binaries live in <build>/tests so that the build tree's bin/ holds only programs.
function(kt_test_area name dir)
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main
                        Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Every test is a process of its own, and a position-independent test program spends a good
  # part of its start relocating the sanitizers' records of its code: tests load at a fixed
  # address.
  target_link_options(${name} PRIVATE -no-pie)
  kt_warnings(${name})
  if(NOT TARGET kt_pch_tests)
    kt_pch_donor(kt_pch_tests EXECUTABLE ${KT_TEST_PCH_HEADERS})
    target_link_libraries(kt_pch_tests PRIVATE GTest::gtest GTest::gmock Threads::Threads)
  endif()
  target_precompile_headers(${name} REUSE_FROM kt_pch_tests)
  kt_unity_groups(${name} ${_srcs})
  # The settings reach every test through env(1) in front of the binary: a list handed to the
  # discovered tests as an ENVIRONMENT property loses all but its first entry on the way.
  find_program(KT_ENV_PROGRAM env REQUIRED)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${KT_ENV_PROGRAM};${KT_TEST_ENV}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()
