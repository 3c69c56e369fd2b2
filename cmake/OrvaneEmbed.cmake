# orvane_embed(<target> <symbol> <file>)
#
# Links the bytes of <file> into <target> unchanged. C++ code reaches them
# through
#   extern "C" const unsigned char <symbol>[];
#   extern "C" const unsigned long long <symbol>_size;
# The assembler's .incbin copies the file at build time, so nothing beside
# the program is read at run time. The object is rebuilt when the file changes.
function(orvane_embed target symbol file)
  get_filename_component(file "${file}" ABSOLUTE)
  set(asm "${CMAKE_CURRENT_BINARY_DIR}/embed/${symbol}.S")
  file(WRITE "${asm}.in"
    "  .section .rodata.${symbol},\"a\"\n"
    "  .global ${symbol}\n"
    "  .type ${symbol}, @object\n"
    "  .balign 16\n"
    "${symbol}:\n"
    "  .incbin \"${file}\"\n"
    "${symbol}_end:\n"
    "  .byte 0\n"
    "  .global ${symbol}_size\n"
    "  .type ${symbol}_size, @object\n"
    "  .balign 8\n"
    "${symbol}_size:\n"
    "  .quad ${symbol}_end - ${symbol}\n"
    "  .section .note.GNU-stack,\"\",@progbits\n")
  configure_file("${asm}.in" "${asm}" COPYONLY)
  set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${file}")
  target_sources(${target} PRIVATE "${asm}")
endfunction()
