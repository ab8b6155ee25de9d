# Helpers shared by every folder of the project.

# Warnings are errors for the project's own code only (third-party headers are included as
# system headers and stay quiet).
# GCC 12 reports false -Wrestrict overlaps inside std::string concatenation at -O2 and above.
function(kt_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-unused-parameter
                         -Wformat=2 -Wno-format-nonliteral $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
endfunction()

# What a file may include. Code includes headers by their path from the top of the tree
# ("platform/base/arr.h", "src/io/file_stream.h"), but no target sees the top of the tree: each
# library has a folder of its own in the build tree, <build>/kt_include/<library>, that holds
# only a link to its source folder under the same path (kt_include/kt_base/platform/base ->
# <source>/platform/base), and that folder is the library's PUBLIC include directory. A target
# therefore finds the headers of its own library and of the libraries it links, PUBLIC
# dependencies passed on as CMake passes on every usage requirement; an include of a library it
# does not declare is "No such file or directory". DEPS are the libraries a library's headers
# include (its users need them too); PRIVATE_DEPS those only its .cpp files include.
# tools/include_deps.py prints both from the #include lines.

# kt_headers(TARGET DIR [VISIBILITY]): TARGET's headers are those of DIR, a folder of the
# source tree, under their path from the top (PUBLIC unless VISIBILITY says otherwise).
function(kt_headers target dir)
  set(_visibility PUBLIC)
  if(ARGN)
    set(_visibility ${ARGN})
  endif()
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${dir})
  set(_stage ${CMAKE_BINARY_DIR}/kt_include/${target})
  get_filename_component(_parent ${_stage}/${_rel} DIRECTORY)
  file(MAKE_DIRECTORY ${_parent})
  file(CREATE_LINK ${dir} ${_stage}/${_rel} SYMBOLIC)
  target_include_directories(${target} ${_visibility} ${_stage})
endfunction()

# kt_library(NAME DIR [DEPS ...] [PRIVATE_DEPS ...]): a static library of every .cpp in DIR.
function(kt_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    message(FATAL_ERROR "kt_library(${name}): no sources in ${dir}")
  endif()
  add_library(${name} STATIC ${_srcs})
  kt_headers(${name} ${dir})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  kt_warnings(${name})
endfunction()

# Every test runs headless with sanitizer settings of its own: huge allocations from hostile
# counts must come back as null (and be reported) instead of aborting, and leaks fail the test
# (except what the OpenGL driver keeps, tests/lsan-suppressions.txt). The leak check does not
# follow thread-local blocks of libraries the OpenGL driver loads and unloads: reading the
# thread's stale table of them crashes the check itself at exit, so it leaves them alone.
set(KT_TEST_ENV
    "KT_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data"
    "KT_SOURCE_V=${CMAKE_SOURCE_DIR}/v"
    "ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:abort_on_error=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan-suppressions.txt:print_suppressions=0"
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
  # A test sees the helpers under tests/ and the headers of what it links.
  kt_headers(${name} ${CMAKE_SOURCE_DIR}/tests PRIVATE)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  kt_warnings(${name})
  # The settings reach every test through env(1) in front of the binary: a list handed to the
  # discovered tests as an ENVIRONMENT property loses all but its first entry on the way.
  find_program(KT_ENV_PROGRAM env REQUIRED)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${KT_ENV_PROGRAM};${KT_TEST_ENV}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()
