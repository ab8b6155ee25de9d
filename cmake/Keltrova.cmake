# Helpers shared by every folder of the project.

# Warnings are errors for the project's own code only (third-party headers are included as
# system headers and stay quiet).
# GCC 12 reports false -Wrestrict overlaps inside std::string concatenation at -O2 and above.
function(kt_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-unused-parameter
                         -Wformat=2 -Wno-format-nonliteral $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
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
  kt_warnings(${name})
  # The settings reach every test through env(1) in front of the binary: a list handed to the
  # discovered tests as an ENVIRONMENT property loses all but its first entry on the way.
  find_program(KT_ENV_PROGRAM env REQUIRED)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${KT_ENV_PROGRAM};${KT_TEST_ENV}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()
