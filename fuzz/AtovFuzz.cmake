# atov_add_fuzz_target(NAME SOURCES src... LIBS lib... [CORPUS dir] [ARGS arg...])
#
# A fuzz target is a source file defining
#   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
# With -DATOV_FUZZ=ON and Clang it is linked with libFuzzer (plus ASan and
# UBSan) and run by hand:  ./NAME -max_total_time=60 CORPUS_DIR
# Otherwise it is linked with fuzz/StandaloneDriver.cpp and a short run over
# its seed corpus (default fuzz/corpus/NAME) plus a few thousand generated
# inputs is registered as the CTest test NAME_short.
#
# Usable from any module folder: include(${PROJECT_SOURCE_DIR}/fuzz/AtovFuzz.cmake)
include_guard(GLOBAL)

set(ATOV_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "fuzz folder")

if(ATOV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ATOV_FUZZ needs Clang (configure with CC=clang CXX=clang++)")
  endif()
  # Coverage instrumentation for every library the targets link.
  target_compile_options(atov_options INTERFACE -fsanitize=fuzzer-no-link)
  if(NOT ATOV_SANITIZE)
    target_compile_options(atov_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
    target_link_options(atov_options INTERFACE -fsanitize=address,undefined)
  endif()
endif()

function(atov_add_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS;ARGS" ${ARGN})
  if(NOT F_CORPUS)
    set(F_CORPUS ${ATOV_FUZZ_DIR}/corpus/${name})
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS} atov_options)
  if(ATOV_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${ATOV_FUZZ_DIR}/StandaloneDriver.cpp)
    add_test(NAME ${name}_short COMMAND ${name} ${F_ARGS} ${F_CORPUS})
    set_tests_properties(${name}_short PROPERTIES ENVIRONMENT "LC_ALL=C" TIMEOUT 120)
  endif()
endfunction()
