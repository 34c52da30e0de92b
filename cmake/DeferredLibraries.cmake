# Large shared libraries loaded on their first use (see platform/DeferredLibrary.h).
#
# atov_deferred_library(NAME TARGET): the target atov_lib_NAME stands for the
# imported library TARGET (its headers, definitions and, where stubs cannot
# be used, the library itself). With ATOV_DEFER_LIBRARIES it links a stub for
# every function the library's files export instead of the files: the
# executable then names none of them, and the first call opens them. It also
# defines ATOV_SONAME_<NAME> (upper case), the file that is opened (of the
# first file when the target has several; empty for a static archive), for
# LoadSharedLibrary. Files that an earlier deferred library covers are left out.
#
# A static archive is linked as usual (it costs the loader nothing).
# A data symbol of such a library cannot be reached this way: using one is a
# link error ("undefined reference"); read it through a function of the
# library instead.

if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(atov_defer_default ON)
else()
  set(atov_defer_default OFF)
endif()
option(ATOV_DEFER_LIBRARIES "Load large shared libraries on first use (x86-64 Linux)" ${atov_defer_default})

# The library files of an imported target.
function(atov_library_files target out)
  get_target_property(type ${target} TYPE)
  set(files)
  if(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(libs ${target} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS libs)
      if(l MATCHES "\\.so(\\.[0-9.]+)?$" AND EXISTS "${l}")
        list(APPEND files "${l}")
      endif()
    endforeach()
  else()
    foreach(p IMPORTED_LOCATION IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION_RELWITHDEBINFO
              IMPORTED_LOCATION_NOCONFIG IMPORTED_LOCATION_DEBUG)
      get_target_property(loc ${target} ${p})
      if(loc)
        list(APPEND files "${loc}")
        break()
      endif()
    endforeach()
  endif()
  if(NOT files)
    message(FATAL_ERROR "atov_deferred_library: no shared library file found for ${target}")
  endif()
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

function(atov_soname file out)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${file}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT dump MATCHES "SONAME +([^ \n]+)")
    message(FATAL_ERROR "atov_deferred_library: cannot read the SONAME of ${file}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# Writes the stubs of the library file FILE (its DeferredLibrary named ID) to
# the C++ source OUT.
function(atov_write_stubs file id out)
  atov_soname("${file}" soname)
  execute_process(COMMAND ${CMAKE_NM} -D --defined-only --format=posix "${file}"
                  OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "atov_deferred_library: ${CMAKE_NM} failed on ${file}")
  endif()
  string(REPLACE "\n" ";" syms "${syms}")
  set(names)
  foreach(line IN LISTS syms)
    # "name[@@VERSION] TYPE value size": functions (T), weak functions (W)
    # and indirect functions (i) of the default version.
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)(@@[^ ]+)? [TWi] ")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(SORT names)

  set(src "// Stubs for the functions of ${soname}, made from ${file} by\n")
  string(APPEND src "// cmake/DeferredLibraries.cmake. Do not edit.\n")
  string(APPEND src "#include \"platform/DeferredLibrary.h\"\n\n")
  string(APPEND src "extern \"C\" {\n__attribute__((visibility(\"hidden\"))) atov::DeferredLibrary ${id} = {\"${soname}\", {nullptr}};\n}\n\n")
  # Each stub jumps through its record's slot; while that is empty it hands
  # the record to atov_deferred_bind. Stub, record and name have sections of
  # their own, so that the linker drops those of functions nobody calls.
  set(stubs "")
  foreach(n IN LISTS names)
    string(APPEND stubs "    .pushsection .text.atov_deferred.${n},\"ax\",@progbits\n"
      "    .globl ${n}\n    .hidden ${n}\n    .type ${n}, @function\n${n}:\n"
      "    movq .Ld_${n}(%rip), %r11\n    testq %r11, %r11\n    jz 1f\n    jmpq *%r11\n"
      "1:  leaq .Ld_${n}(%rip), %r11\n    jmp atov_deferred_bind\n    .size ${n}, .-${n}\n    .popsection\n"
      "    .pushsection .data.atov_deferred.${n},\"aw\",@progbits\n    .p2align 3\n"
      ".Ld_${n}:\n    .quad 0\n    .long ${id} - .\n    .long .Ln_${n} - .\n    .popsection\n"
      "    .pushsection .rodata.atov_deferred.${n},\"a\",@progbits\n.Ln_${n}:\n    .asciz \"${n}\"\n    .popsection\n")
  endforeach()
  string(APPEND src "asm(R\"(\n${stubs})\");\n")
  # Rewritten only when it changes, so that a new configure rebuilds nothing.
  file(WRITE "${out}.tmp" "${src}")
  configure_file("${out}.tmp" "${out}" COPYONLY)
  file(REMOVE "${out}.tmp")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
endfunction()

function(atov_deferred_library name target)
  string(TOUPPER "${name}" upper)
  atov_library_files(${target} all)
  # A library that another deferred library covers already (SDL2 among
  # SDL2_mixer's) is left to that one.
  get_property(known GLOBAL PROPERTY ATOV_DEFERRED_SONAMES)
  set(files)
  set(soname)
  # A static archive is linked as it is.
  set(shared ON)
  foreach(f IN LISTS all)
    if(NOT f MATCHES "\\.so(\\.[0-9.]+)?$")
      set(shared OFF)
    endif()
  endforeach()
  if(NOT shared)
    add_library(atov_lib_${name} INTERFACE)
    target_link_libraries(atov_lib_${name} INTERFACE ${target} atov_deferred)
    target_compile_definitions(atov_lib_${name} INTERFACE ATOV_SONAME_${upper}="")
    return()
  endif()
  foreach(f IN LISTS all)
    atov_soname("${f}" s)
    if(NOT s IN_LIST known)
      list(APPEND files "${f}")
      set_property(GLOBAL APPEND PROPERTY ATOV_DEFERRED_SONAMES "${s}")
      if(NOT soname)
        set(soname "${s}")
      endif()
    endif()
  endforeach()
  if(NOT files)
    message(FATAL_ERROR "atov_deferred_library: ${target} has no library of its own")
  endif()
  if(ATOV_DEFER_LIBRARIES)
    set(sources)
    set(i 0)
    foreach(f IN LISTS files)
      set(out "${CMAKE_BINARY_DIR}/deferred/${name}_${i}.cpp")
      atov_write_stubs("${f}" "atov_deferred_${name}_${i}" "${out}")
      list(APPEND sources "${out}")
      math(EXPR i "${i} + 1")
    endforeach()
    add_library(atov_lib_${name} STATIC ${sources})
    target_link_libraries(atov_lib_${name} PUBLIC atov_deferred PRIVATE atov_options)
    # Drops the stubs of functions that nothing calls.
    target_link_options(atov_lib_${name} INTERFACE -Wl,--gc-sections)
    foreach(p INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS)
      get_target_property(v ${target} ${p})
      if(v)
        set_property(TARGET atov_lib_${name} APPEND PROPERTY ${p} "${v}")
      endif()
    endforeach()
  else()
    add_library(atov_lib_${name} INTERFACE)
    target_link_libraries(atov_lib_${name} INTERFACE ${target} atov_deferred)
  endif()
  target_compile_definitions(atov_lib_${name} INTERFACE ATOV_SONAME_${upper}="${soname}")
endfunction()

# The libraries of the console (image files, fonts), the 3D drawing, XML
# scenes, sound and stored programs.
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
find_package(GIF REQUIRED)
find_package(Freetype REQUIRED)
find_package(Fontconfig REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
pkg_check_modules(GLU REQUIRED IMPORTED_TARGET glu)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(SDL2_MIXER REQUIRED IMPORTED_TARGET SDL2_mixer)

atov_deferred_library(zlib ZLIB::ZLIB)
atov_deferred_library(png PNG::PNG)
atov_deferred_library(jpeg JPEG::JPEG)
atov_deferred_library(tiff TIFF::TIFF)
atov_deferred_library(gif GIF::GIF)
atov_deferred_library(freetype Freetype::Freetype)
atov_deferred_library(fontconfig Fontconfig::Fontconfig)
atov_deferred_library(opengl OpenGL::OpenGL)
atov_deferred_library(egl OpenGL::EGL)
atov_deferred_library(glu PkgConfig::GLU)
atov_deferred_library(xml2 PkgConfig::LIBXML2)
atov_deferred_library(sdl2 PkgConfig::SDL2)
atov_deferred_library(sdl2_mixer PkgConfig::SDL2_MIXER)
