# What a build costs per source file: the Check build type, the linker, precompiled headers.
# Nothing here changes what a target links or includes: kt_build_cost(), called at the end of
# the top-level CMakeLists.txt, applies it to every target of the project, so that a new library
# or test folder needs no line of its own.

# The build type Check is what scripts/test (and CI) builds, with KT_SANITIZE: -Og costs a
# tenth or so more to compile than -O0 (-O1 half as much again) and runs the tests faster; it
# brings the optimiser's warnings, and -fstrict-aliasing (which -Og leaves off) the warnings of
# type-punned accesses that the optimised builds give; line tables are all that sanitizer
# reports need.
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

# Precompiled headers for the tests. Most of what a test file costs to compile is the test
# framework and the standard library: the list is compiled once per build, by a small program
# of its own (kt_pch_tests), and every test program reuses it. Only system headers belong here,
# so that an edit to the project never rebuilds it.
#
# A test file still includes what it uses: a build of an optimised type compiles without the
# list (see below), and so does -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON, where a missing
# standard include shows.
set(KT_TEST_PCH_HEADERS
    <gtest/gtest.h> <gmock/gmock.h> <algorithm> <chrono> <cmath> <cstdint> <cstdio> <cstdlib>
    <cstring> <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex> <optional>
    <set> <sstream> <string> <string_view> <thread> <unordered_map> <utility> <vector>)

# The libraries' files include the standard library and little else that is costly: parsing it
# is a third or more of what a file costs at -Og. A list of their most used standard headers,
# kept short because every file loads all of it (the test list would cost a small file more
# than it saves), is compiled once by kt_pch_libs and reused by every library whose compile
# options are the same as its own (GCC refuses a header precompiled with other options); a
# library with options of its own compiles without it. Measured: giving the list also to the
# libraries that define macros of their own (the renderers) and a Qt-flagged copy of the test
# list to Qt's test programs cost more processor time than it saved (a renderer file 5.1 s
# against 3.0 s, a batch of them 29 s against 25 s, a Qt test batch 27.5 s against 26 s):
# loading the large precompiled file outweighs the few standard headers they parse.
set(KT_LIB_PCH_HEADERS
    <algorithm> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <limits> <memory> <mutex>
    <optional> <string> <string_view> <unordered_map> <utility> <vector>)

# Optimised builds compile without precompiled headers: given them, GCC 12 inlines differently
# at -O2 and above and reports false overflows in std::string code ("literal" + a string
# temporary), which warnings as errors turn into a failed build. Those builds are not the ones
# compiled over and over.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(KT_PRECOMPILE OFF)
else()
  set(KT_PRECOMPILE ON)
endif()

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

# kt_build_cost(): every test program (an executable linking GoogleTest) takes the test headers
# precompiled (compiled with the same flags: GCC refuses a header precompiled for others, and
# -Winvalid-pch with -Werror makes that an error) and a fixed load address (a
# position-independent test program spends a good part of its start relocating the sanitizers'
# records of its code, and each test program starts many times).
set(KT_TEST_UNITY_BATCH 8 CACHE STRING "Test files compiled together as one unit")
set(KT_LIB_UNITY_BATCH 8 CACHE STRING "Library files compiled together as one unit (1: each alone)")
# Library files compiled alone, out of the batches: none at present. A batch sees the files of a
# library together, so what a file keeps to itself (in an anonymous namespace, or static) has a
# name no other file of its library uses, a macro a file defines for itself is undefined at its
# end, and the members of a type named outside the file (declared in a header) have types named
# outside it too (a batch includes the file, which makes those members an error). A file that
# truly cannot follow that is listed here, with the reason. The rule holds across the whole
# library, not only within today's batches: adding a file moves the batches' edges. A build with
# -DKT_LIB_UNITY_BATCH=1000 (one batch a library) shows every clash at once.
set(KT_BUILD_ALONE
)

function(kt_build_cost)
  _kt_targets_below(${CMAKE_SOURCE_DIR} _targets)
  foreach(_t IN LISTS _targets)
    get_target_property(_type ${_t} TYPE)
    get_target_property(_links ${_t} LINK_LIBRARIES)
    if(_type STREQUAL "STATIC_LIBRARY")
      # A library's files are compiled in batches too, for the same reason as the tests' (see
      # below): most of what a file costs is the headers it parses, which a batch parses once.
      # The same rule on names holds within a library: a helper that a file keeps to itself
      # has a name no other file of its library uses.
      # A library whose calls a test intercepts at link time (--wrap works only between object
      # files) sets KT_LIB_BATCH 1 on itself and is compiled a file at a time.
      get_target_property(_size ${_t} KT_LIB_BATCH)
      if(NOT _size)
        set(_size ${KT_LIB_UNITY_BATCH})
      endif()
      _kt_batches(${_t} "^(src|platform)/.*\\.cpp$" ${_size})
      _kt_library_pch(${_t})
      continue()
    endif()
    if(NOT _type STREQUAL "EXECUTABLE")
      continue()
    endif()
    # The programs that the tests start (the application, its helpers) start hundreds of times
    # in a sanitizer build: at a fixed load address, as the test programs below, they skip
    # relocating the sanitizers' records of their code at every start.
    if(KT_SANITIZE)
      target_link_options(${_t} PRIVATE -no-pie)
    endif()
    # Benchmarks are built in a sanitizer build only to show that they still build; their own
    # code need not be instrumented (the libraries they link are) nor optimised, and their files
    # compile in batches as the tests' do (below).
    if(KT_SANITIZE AND "benchmark::benchmark" IN_LIST _links)
      target_compile_options(${_t} PRIVATE -fno-sanitize=all $<$<CONFIG:Check>:-O0>)
      _kt_batches(${_t} "^bench/.*\\.cpp$" ${KT_TEST_UNITY_BATCH})
    endif()
    if(NOT "GTest::gtest" IN_LIST _links)
      continue()
    endif()
    # A test file's own code is instrumented for addresses only: the checks of undefined
    # behaviour are for the system's code, which keeps them (and the tests link their runtime,
    # so any such report ends the test), while in a test file, whose code is mostly the test
    # framework's expanded assertions, they cost a third or more of its compile time.
    if(KT_SANITIZE)
      target_compile_options(${_t} PRIVATE -fno-sanitize=undefined)
    endif()
    _kt_test_optimisation(${_t})
    # GCC 12 at -O2 and above reports overflows, dangling pointers, uninitialised reads and uses
    # after free inside the standard library's vectors that the tests' case tables expand (and
    # a pointer a test's guard object takes back in its destructor): warnings there, errors in
    # the Check build, whose optimiser does not report them falsely.
    if(NOT KT_PRECOMPILE)
      target_compile_options(${_t} PRIVATE -Wno-error=stringop-overflow -Wno-error=dangling-pointer
                             -Wno-error=maybe-uninitialized -Wno-error=use-after-free)
    endif()
    target_link_options(${_t} PRIVATE -no-pie)
    # The test files of one program are compiled in batches of KT_TEST_UNITY_BATCH, each batch
    # one translation unit: most of a test file's cost is the test framework's code, which a
    # batch then generates once for all its files. The files of a batch share one scope, so
    # the helpers that test files keep in an anonymous namespace (or as static functions,
    # types and constants) must have names of their own within the test program: a clash
    # shows as a "redefinition" naming both files. Give such helpers names that say what they
    # make (`hex_mesh_with_data`, not `make`), and take no `using namespace` at file scope
    # that another file's names could collide with. A file that cannot follow that sets the
    # source property SKIP_UNITY_BUILD_INCLUSION in tests/CMakeLists.txt.
    _kt_batches(${_t} "^tests/.*\\.cpp$" ${KT_TEST_UNITY_BATCH})
    # A ThreadSanitizer build compiles one batch of tests (KT_TSAN_TEST_FILES): precompiling the
    # test headers for it costs more than parsing them once.
    if(KT_PRECOMPILE AND NOT (KT_TSAN AND KT_TSAN_TEST_FILES))
      if(NOT TARGET kt_pch_tests)
        find_package(GTest REQUIRED)
        file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/pch/kt_pch_tests.cpp
             CONTENT "int main() { return 0; }\n")
        add_executable(kt_pch_tests ${CMAKE_BINARY_DIR}/pch/kt_pch_tests.cpp)
        set_target_properties(kt_pch_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                              ${CMAKE_BINARY_DIR}/pch)
        target_link_libraries(kt_pch_tests PRIVATE GTest::gtest GTest::gmock Threads::Threads)
        kt_warnings(kt_pch_tests)
        if(KT_SANITIZE)
          target_compile_options(kt_pch_tests PRIVATE -fno-sanitize=undefined)
        endif()
        _kt_test_optimisation(kt_pch_tests)
        target_precompile_headers(kt_pch_tests PRIVATE ${KT_TEST_PCH_HEADERS})
      endif()
      # A program compiled with flags of its own (Qt's programs are position independent)
      # cannot take headers precompiled for others.
      get_target_property(_own_flags ${_t} KT_TEST_OWN_FLAGS)
      if(NOT _own_flags)
        target_precompile_headers(${_t} REUSE_FROM kt_pch_tests)
      endif()
    endif()
  endforeach()
endfunction()

# A test file's own code is compiled without optimisation in the Check build: the code under test
# (the libraries) keeps the build type's -Og, while optimising the expanded assertions of a test
# file costs a tenth or more of its compile time and gains nothing at run time.
function(_kt_test_optimisation target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Check>:-O0>)
endfunction()

# The libraries' precompiled standard headers (KT_LIB_PCH_HEADERS) for library TARGET.
function(_kt_library_pch target)
  if(NOT KT_PRECOMPILE)
    return()
  endif()
  if(NOT TARGET kt_pch_libs)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/pch/kt_pch_libs.cpp CONTENT "\n")
    add_library(kt_pch_libs STATIC ${CMAKE_BINARY_DIR}/pch/kt_pch_libs.cpp)
    set_target_properties(kt_pch_libs PROPERTIES ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/pch)
    kt_warnings(kt_pch_libs)
    target_precompile_headers(kt_pch_libs PRIVATE ${KT_LIB_PCH_HEADERS})
  endif()
  get_target_property(_options ${target} COMPILE_OPTIONS)
  get_target_property(_pch_options kt_pch_libs COMPILE_OPTIONS)
  get_target_property(_definitions ${target} COMPILE_DEFINITIONS)
  if(_options STREQUAL _pch_options AND NOT _definitions)
    target_precompile_headers(${target} REUSE_FROM kt_pch_libs)
  endif()
endfunction()

# The batches of TARGET (see kt_build_cost): files of the build tree that include the target's
# source files whose path under the source tree matches PATTERN, SIZE to a batch, which the
# target then compiles in their place. A batch names its files by their path under the source
# tree, which the target finds through its own include folder (kt_headers), not by their
# absolute path as CMake's own unity files do: its text is then the same in every checkout, and
# the compiler cache serves a batch compiled in another folder (CI builds a fresh clone).
function(_kt_batches target pattern size)
  if(size LESS 2)
    return()
  endif()
  get_target_property(_srcs ${target} SOURCES)
  get_target_property(_dir ${target} SOURCE_DIR)
  set(_out ${CMAKE_BINARY_DIR}/kt_batches/${target})
  set(_batch "")
  set(_in_batch 0)
  set(_n 0)
  foreach(_src IN LISTS _srcs ITEMS "")
    if(_src)
      get_filename_component(_path ${_src} ABSOLUTE BASE_DIR ${_dir})
      file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_path})
      get_source_file_property(_skip ${_path} TARGET_DIRECTORY ${target}
                               SKIP_UNITY_BUILD_INCLUSION)
      if(NOT _rel MATCHES "${pattern}" OR _skip OR _rel IN_LIST KT_BUILD_ALONE)
        continue()
      endif()
      set_source_files_properties(${_path} TARGET_DIRECTORY ${target}
                                  PROPERTIES HEADER_FILE_ONLY ON)
      string(APPEND _batch "#include \"${_rel}\"\n")
      math(EXPR _in_batch "${_in_batch} + 1")
    endif()
    if(_in_batch GREATER 0 AND (NOT _src OR _in_batch EQUAL size))
      set(_file ${_out}/${target}_${_n}.cpp)
      file(CONFIGURE OUTPUT ${_file} CONTENT "${_batch}")
      target_sources(${target} PRIVATE ${_file})
      math(EXPR _n "${_n} + 1")
      set(_batch "")
      set(_in_batch 0)
    endif()
  endforeach()
endfunction()
