# What the runner's window part takes from the runner (see standalone/Runner.h),
# read from the window part's dynamic symbols:
#   cmake -DLIBRARY=<window part> -DNM=<nm> -DOUT=<prefix> -P WindowImports.cmake
# writes OUT.list, the runner's dynamic list (every unversioned symbol the
# window part needs or defines as inline, template or unique: the runner's
# copy then serves both), and OUT.rsp, the compiler driver's options that
# make the runner's link fail when a needed symbol is missing from it.
# Versioned symbols are the system libraries' (the toolkit, C and C++).
execute_process(COMMAND ${NM} -D --format=posix "${LIBRARY}" OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" syms "${syms}")
set(list "/* Made by standalone/WindowImports.cmake from ${LIBRARY}. */\n{\n")
set(rsp "")
foreach(line IN LISTS syms)
  if(line MATCHES "^([^ @]+) ([UWVu])( |$)")
    set(name "${CMAKE_MATCH_1}")
    set(type "${CMAKE_MATCH_2}")
    string(APPEND list "  ${name};\n")
    # Names of the implementation (the sanitizers' run-time, the C++ ABI)
    # come from shared libraries.
    if(type STREQUAL "U" AND NOT name MATCHES "^__")
      string(APPEND rsp "-Wl,--require-defined=${name}\n")
    endif()
  endif()
endforeach()
string(APPEND list "};\n")
# Rewritten only when they change, so that the runner is linked again only then.
foreach(kind list rsp)
  file(WRITE "${OUT}.${kind}.tmp" "${${kind}}")
  file(COPY_FILE "${OUT}.${kind}.tmp" "${OUT}.${kind}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUT}.${kind}.tmp")
endforeach()
