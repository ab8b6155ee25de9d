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

# kt_library(NAME DIR [ALSO DIR...] [DEPS ...] [PRIVATE_DEPS ...]): a static library of every
# .cpp in DIR (and in the folders after ALSO: rooms whose records refer to each other, so that
# neither can sit below the other).
function(kt_library name dir)
  cmake_parse_arguments(ARG "" "" "ALSO;DEPS;PRIVATE_DEPS" ${ARGN})
  set(_srcs)
  foreach(_d ${dir} ${ARG_ALSO})
    file(GLOB _more CONFIGURE_DEPENDS ${_d}/*.cpp)
    list(APPEND _srcs ${_more})
  endforeach()
  if(NOT _srcs)
    message(FATAL_ERROR "kt_library(${name}): no sources in ${dir}")
  endif()
  add_library(${name} STATIC ${_srcs})
  foreach(_d ${dir} ${ARG_ALSO})
    kt_headers(${name} ${_d})
  endforeach()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  kt_warnings(${name})
endfunction()

# Every test runs headless with sanitizer settings of its own: huge allocations from hostile
# counts must come back as null (and be reported) instead of aborting, and leaks fail the test
# (except what the OpenGL driver keeps, tests/lsan-suppressions.txt). The leak check does not
# follow thread-local blocks of libraries the OpenGL driver loads and unloads: reading the
# thread's stale table of them crashes the check itself at exit, so it leaves them alone.
# The files of other programs that scripts/fetch-test-models* fetch into a cache outside the
# clone; the tests that read them skip, saying why, when the folder is absent.
if(DEFINED ENV{KT_TEST_MODELS})
  set(_kt_models_default "$ENV{KT_TEST_MODELS}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_kt_models_default "$ENV{XDG_CACHE_HOME}/keltrova/test-models")
else()
  set(_kt_home "$ENV{HOME}")
  if(_kt_home STREQUAL "")
    execute_process(COMMAND bash -c "cd ~ && pwd" OUTPUT_VARIABLE _kt_home
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  set(_kt_models_default "${_kt_home}/.cache/keltrova/test-models")
endif()
set(KT_TEST_MODELS "${_kt_models_default}" CACHE PATH
    "Folder of the downloaded test models (scripts/fetch-test-models*)")
set(KT_TEST_ENV
    "KT_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data"
    "KT_TEST_MODELS=${KT_TEST_MODELS}"
    "KT_SOURCE_V=${CMAKE_SOURCE_DIR}/v"
    "ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:abort_on_error=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan-suppressions.txt:print_suppressions=0"
    "KT_DIALOG_ANSWER=default"
    "DISPLAY="
    "WAYLAND_DISPLAY=")

# How the tests of an area reach ctest. A sanitized test program spends the better part of a
# second of processor time starting and ending (mapping shadow memory, relocating, the leak check
# at exit), which paid once per test case was most of what the tests cost. Each test program
# runs instead as a few processes, each with its share of the cases (GoogleTest's sharding: the
# i-th case of the program's list goes to share i mod N), and ctest runs the shares side by side.
# A share takes about KT_TEST_CASES_PER_PROCESS cases, counted from the test macros at configure
# time; an area whose cases are slow (they run programs, render scenes) sets a smaller number on
# its target, so that no share holds ctest up at the end of a run:
#   set_target_properties(app_tests PROPERTIES KT_TEST_CASES_PER_PROCESS 4)
#
# The cases of a share run one after another in the program's order, so a case that leaves
# something behind for the next (an environment variable, a handler, a registered type, a file)
# fails, or makes another fail, where a process of its own hid it: it must clean up after itself.
# GTEST_SHUFFLE=1 (and GTEST_RANDOM_SEED) in ctest's environment run each share in another order
# to look for such cases. A failure still names its case: ctest shows the whole output of a
# failed share (--output-on-failure), where GoogleTest lists the failed cases by name, and a case
# that ends its process (a sanitizer report, a crash, a timeout) is the last "[ RUN      ]" line.
set(KT_TEST_CASES_PER_PROCESS 40 CACHE STRING "Test cases that one test process runs (about)")

# The test files that a ThreadSanitizer build compiles in their area (a regular expression on
# the path; empty: every file).
set(KT_TSAN_TEST_FILES "/mt_[a-z0-9_]*_test\\.cpp$" CACHE STRING
    "Test files compiled in the ThreadSanitizer build (regular expression; empty for all)")

# kt_test_area(NAME DIR LIBS...): one test binary per area, from every .cpp in DIR.
# Test binaries live in <build>/tests so that the build tree's bin/ holds only programs.
function(kt_test_area name dir)
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  # A ThreadSanitizer build runs only the tests of the threaded modules (scripts/test): an area
  # holding such files compiles only them there, not the rest of its tests (which ThreadSanitizer
  # would build at its own cost and nothing would run). Other areas are left whole, unbuilt.
  if(KT_TSAN AND KT_TSAN_TEST_FILES)
    set(_threaded ${_srcs})
    list(FILTER _threaded INCLUDE REGEX "${KT_TSAN_TEST_FILES}")
    if(_threaded)
      set(_srcs ${_threaded})
    endif()
  endif()
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main
                        Threads::Threads)
  # A test sees the helpers under tests/ and the headers of what it links.
  kt_headers(${name} ${CMAKE_SOURCE_DIR}/tests PRIVATE)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  kt_warnings(${name})
  # The number of cases, for the shares; a parameterised test counts once, which is near enough.
  set(_cases 0)
  foreach(_src IN LISTS _srcs)
    file(STRINGS ${_src} _macros REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST)[ \t]*\\(")
    list(LENGTH _macros _n)
    math(EXPR _cases "${_cases} + ${_n}")
  endforeach()
  set_target_properties(${name} PROPERTIES KT_TEST_CASE_COUNT ${_cases})
  # The ctest entries are made once the folder has been read, so that the properties set on the
  # target after this call (the share size, kt_test_alone) are known.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _kt_add_test_processes [[${name}]])")
endfunction()

# kt_test_alone(AREA CASES [PROPERTIES NAME VALUE ...]): the cases of the test program AREA that
# the GoogleTest filter CASES matches (Suite.Case, Suite.*, several joined by ':') run in a
# process of their own, the ctest entry AREA.CASES with the ctest PROPERTIES given (ENVIRONMENT
# adds to the tests' settings; give it once per variable), and in none of the area's shares. For
# cases that need a process alone (they change what the whole process sees and cannot undo it)
# or ctest settings of their own (a TIMEOUT, a SKIP_REGULAR_EXPRESSION, an environment).
function(kt_test_alone area cases)
  cmake_parse_arguments(ARG "" "" "PROPERTIES" ${ARGN})
  set_property(TARGET ${area} APPEND PROPERTY KT_TEST_ALONE ${cases})
  string(MAKE_C_IDENTIFIER "${area}.${cases}" _key)
  set_property(TARGET ${area} PROPERTY KT_TEST_ALONE_${_key} ${ARG_PROPERTIES})
endfunction()

# An area's own settings add to the tests' environment: the target property KT_TEST_ENV_EXTRA
# (a list of NAME=VALUE), e.g. the platform of the window tests.
function(_kt_test_entry test target)
  add_test(NAME ${test} COMMAND ${target} ${ARGN} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(_env ${KT_TEST_ENV})
  get_target_property(_extra ${target} KT_TEST_ENV_EXTRA)
  if(_extra)
    list(APPEND _env ${_extra})
  endif()
  set_tests_properties(${test} PROPERTIES ENVIRONMENT "${_env}")
endfunction()

function(_kt_add_test_processes name)
  get_target_property(_per ${name} KT_TEST_CASES_PER_PROCESS)
  if(NOT _per)
    set(_per ${KT_TEST_CASES_PER_PROCESS})
  endif()
  get_target_property(_cases ${name} KT_TEST_CASE_COUNT)
  get_target_property(_alone ${name} KT_TEST_ALONE)
  set(_filter "")
  if(_alone)
    foreach(_cases_alone IN LISTS _alone)
      set(_test ${name}.${_cases_alone})
      _kt_test_entry(${_test} ${name} --gtest_filter=${_cases_alone})
      string(MAKE_C_IDENTIFIER "${name}.${_cases_alone}" _key)
      get_target_property(_props ${name} KT_TEST_ALONE_${_key})
      if(_props)
        list(LENGTH _props _len)
        math(EXPR _last "${_len} - 1")
        foreach(_i RANGE 0 ${_last} 2)
          math(EXPR _j "${_i} + 1")
          list(GET _props ${_i} _prop)
          list(GET _props ${_j} _value)
          if(_prop STREQUAL "ENVIRONMENT")
            set_property(TEST ${_test} APPEND PROPERTY ENVIRONMENT ${_value})
          else()
            set_property(TEST ${_test} PROPERTY ${_prop} ${_value})
          endif()
        endforeach()
      endif()
    endforeach()
    list(JOIN _alone ":" _filter)
    set(_filter --gtest_filter=-${_filter})
  endif()
  math(EXPR _shares "(${_cases} + ${_per} - 1) / ${_per}")
  if(_shares LESS 1)
    set(_shares 1)
  endif()
  # ctest starts the costlier entries first; with no times from an earlier run, a share costs
  # what its cases would in shares of the default size.
  math(EXPR _cost "${_cases} * ${KT_TEST_CASES_PER_PROCESS} / (${_per} * ${_shares})")
  math(EXPR _last "${_shares} - 1")
  foreach(_i RANGE 0 ${_last})
    math(EXPR _n "${_i} + 1")
    set(_test ${name}.${_n}/${_shares})
    _kt_test_entry(${_test} ${name} ${_filter})
    set_property(TEST ${_test} APPEND PROPERTY ENVIRONMENT
                 GTEST_TOTAL_SHARDS=${_shares} GTEST_SHARD_INDEX=${_i})
    set_property(TEST ${_test} PROPERTY COST ${_cost})
  endforeach()
endfunction()

# kt_test_under_xvfb(AREA CASES [PART]): the cases of the test program AREA that the GoogleTest filter
# CASES matches run once more, in the ctest entry AREA.xvfb, on a virtual X display of their own
# with a window manager (openbox) on it, as on a user's desktop (tests/support/xvfb-test;
# skipped with the reason when xvfb-run is not installed); with PART,
# in the entry AREA.xvfb.PART, so that long window cases run beside each other. The cases
# themselves skip where there is no display, as in the area's own shares, which clear DISPLAY.
function(kt_test_under_xvfb area cases)
  set(name ${area}.xvfb)
  if(ARGC GREATER 2)
    set(name ${area}.xvfb.${ARGV2})
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_SOURCE_DIR}/tests/support/xvfb-test $<TARGET_FILE:${area}>
                   --gtest_filter=${cases}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Each entry runs its window cases one after another in one X session, each case starting the
  # program (some twice, at both scales): on a loaded machine that takes several times its quiet
  # 60-120 s, so the run's common 300 s guard against a hang is too short for these.
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${KT_TEST_ENV};QT_QPA_PLATFORM=xcb"
                       SKIP_REGULAR_EXPRESSION "SKIPPED: xvfb-run is not installed"
                       TIMEOUT 900)
endfunction()
