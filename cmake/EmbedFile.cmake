# Files stored inside a program at link time.
#
# atov_embed_file(TARGET FILE SYMBOL SECTION): links the bytes of FILE (a
# file the build makes, or any other) into TARGET, in a read-only section of
# the name SECTION, between the C symbols SYMBOL_begin and SYMBOL_end
# (declare them `extern "C" const char SYMBOL_begin[]`). The section is
# mapped with the program and read only when used. TARGET is linked again
# whenever FILE changes.

function(atov_embed_file target file symbol section)
  set(src "${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp")
  # The assembler reads the path as a string.
  string(REPLACE "\\" "\\\\" path "${file}")
  string(REPLACE "\"" "\\\"" path "${path}")
  file(CONFIGURE OUTPUT "${src}" CONTENT [==[
// The bytes of @file@, made by cmake/EmbedFile.cmake. Do not edit.
asm(R"(
    .pushsection @section@,"a",@progbits
    .p2align 4
    .globl @symbol@_begin
    .hidden @symbol@_begin
@symbol@_begin:
    .incbin "@path@"
    .globl @symbol@_end
    .hidden @symbol@_end
@symbol@_end:
    .popsection
)");
]==] @ONLY)
  add_library(${symbol} OBJECT "${src}")
  set_source_files_properties("${src}" PROPERTIES OBJECT_DEPENDS "${file}")
  # A compiler cache sees the source, not the file it takes in: every
  # change of the file must compile it anew.
  set_target_properties(${symbol} PROPERTIES CXX_COMPILER_LAUNCHER "")
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${symbol}>)
endfunction()
