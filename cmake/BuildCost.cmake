# What a build costs per source file: the Check build type, precompiled headers, the linker.
# Nothing here changes what a target links or includes: kt_build_cost(), called at the end of
# the top-level CMakeLists.txt, applies it to every target of the project, so that a new library
# or test folder needs no line of its own.

# The build type Check is what scripts/test (and CI) builds, with KT_SANITIZE: -Og compiles
# about as fast as -O0 (-O1 costs half as much again on a test file) and runs the tests faster;
# it brings the optimiser's warnings, strict aliasing among them (which -Og alone leaves off);
# and line tables are all that sanitizer reports need.
# project() leaves an empty entry for a build type it does not know: fill that one.
foreach(_lang C CXX)
  if(NOT CMAKE_${_lang}_FLAGS_CHECK)
    set(CMAKE_${_lang}_FLAGS_CHECK "-Og -g1 -fstrict-aliasing" CACHE STRING
        "Flags of the Check build type" FORCE)
  endif()
endforeach()

# mold (scripts/setup-deps installs it) links the large test programs in a fraction of the
# time of the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=mold KT_HAVE_MOLD)
if(KT_HAVE_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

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
# one set of flags serves only the same flags (GCC refuses it otherwise, and -Winvalid-pch with
# -Werror makes that an error), so libraries and test programs have a donor each, compiled like
# them.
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
  kt_warnings(${name})
  target_precompile_headers(${name} PRIVATE ${ARGN})
endfunction()

# The targets defined in DIR and the folders below it.
function(_kt_targets_below dir out)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub IN LISTS _subdirs)
    _kt_targets_below(${_sub} _below)
    list(APPEND _targets ${_below})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()

# Optimised builds compile without precompiled headers: given them, GCC 12 inlines differently
# at -O2 and above and reports false overflows in std::string code ("literal" + a string
# temporary), which warnings as errors turn into a failed build. Those builds are not the ones
# compiled over and over.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(KT_PRECOMPILE OFF)
else()
  set(KT_PRECOMPILE ON)
endif()

# kt_build_cost(): every static library of the project takes the standard headers
# precompiled; every test program (an executable linking GoogleTest) the test headers and a
# fixed load address (each test is a process of its own, and a position-independent test
# program spends a good part of its start relocating the sanitizers' records of its code).
function(kt_build_cost)
  _kt_targets_below(${CMAKE_SOURCE_DIR} _targets)
  foreach(_t IN LISTS _targets)
    get_target_property(_type ${_t} TYPE)
    get_target_property(_links ${_t} LINK_LIBRARIES)
    if(_type STREQUAL "EXECUTABLE" AND "GTest::gtest" IN_LIST _links)
      target_link_options(${_t} PRIVATE -no-pie)
      if(KT_PRECOMPILE)
        if(NOT TARGET kt_pch_tests)
          find_package(GTest REQUIRED)
          kt_pch_donor(kt_pch_tests EXECUTABLE ${KT_TEST_PCH_HEADERS})
          target_link_libraries(kt_pch_tests PRIVATE GTest::gtest GTest::gmock Threads::Threads)
        endif()
        target_precompile_headers(${_t} REUSE_FROM kt_pch_tests)
      endif()
    elseif(_type STREQUAL "STATIC_LIBRARY" AND KT_PRECOMPILE)
      if(NOT TARGET kt_pch_library)
        kt_pch_donor(kt_pch_library STATIC ${KT_PCH_HEADERS})
      endif()
      target_precompile_headers(${_t} REUSE_FROM kt_pch_library)
    endif()
  endforeach()
endfunction()
