# Compiles one-line files with the include directories that the build gives a library's own
# files (INSIDE) and a user of the library (USER), and checks which headers they find: the
# library's own and its dependencies' for its files, but for its users not those of a
# dependency it declares PRIVATE; an undeclared library's for nobody.
#   -DCXX=<compiler> -DOUT=<scratch folder> -DINSIDE=<dirs separated by |> -DUSER=<same>
#   -DCASES=<where:header:compiles|fails, separated by |>
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
string(REPLACE "|" ";" INSIDE "${INSIDE}")
string(REPLACE "|" ";" USER "${USER}")
string(REPLACE "|" ";" CASES "${CASES}")
set(_failures "")
set(_n 0)
foreach(_case IN LISTS CASES)
  string(REPLACE ":" ";" _case "${_case}")
  list(GET _case 0 _where)
  list(GET _case 1 _header)
  list(GET _case 2 _expect)
  set(_flags "")
  foreach(_dir IN LISTS ${_where})
    list(APPEND _flags "-I${_dir}")
  endforeach()
  math(EXPR _n "${_n} + 1")
  set(_src ${OUT}/case${_n}.cpp)
  file(WRITE ${_src} "#include \"${_header}\"\n")
  execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only ${_flags} ${_src}
                  RESULT_VARIABLE _rc ERROR_VARIABLE _err)
  if(_expect STREQUAL "compiles" AND NOT _rc EQUAL 0)
    string(APPEND _failures "${_where} cannot include ${_header}:\n${_err}\n")
  elseif(_expect STREQUAL "fails")
    # Only a header that is not found counts: any other error would hide a visible header.
    if(_rc EQUAL 0)
      string(APPEND _failures "${_where} includes ${_header}, which it does not declare\n")
    elseif(NOT _err MATCHES "${_header}: No such file or directory")
      string(APPEND _failures "${_where} including ${_header} failed otherwise:\n${_err}\n")
    endif()
  endif()
endforeach()
if(_failures)
  message(FATAL_ERROR "${_failures}")
endif()
