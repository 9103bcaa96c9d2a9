# SPDX-License-Identifier: Apache-2.0
# cmake -DFILE=<library> [-DLINKS=<name>|<name>...] -P sign_library.cmake
# Writes FILE.sha512 in the sha512sum format: 128 lower-case hex digits, two
# blanks, the file name, a newline; then one comment line, which sha512sum -c
# skips and the module never reads (it reads the first 128 bytes alone):
#   # not an ELF file nor a GNU ld script: the SHA-512 signature of <name>
# ldconfig examines every lib*.so* file of a library directory and warns
# about each one that is not ELF, unless its first 512 bytes hold the words
# "GNU ld script", as a linker script's do. The comment holds them, so the
# signature names stay silent. For each name in LINKS (another name of
# the library in the same directory: its SONAME link, its development link),
# makes <name>.sha512 a relative symbolic link to FILE.sha512, since the
# module looks for its signature beside the name it was loaded by.
if(NOT DEFINED FILE OR NOT EXISTS "${FILE}")
    message(FATAL_ERROR "sign_library: no such file: '${FILE}'")
endif()
file(SHA512 "${FILE}" digest)
string(TOLOWER "${digest}" digest)
get_filename_component(name "${FILE}" NAME)
get_filename_component(dir "${FILE}" DIRECTORY)
file(WRITE "${FILE}.sha512"
    "${digest}  ${name}\n# not an ELF file nor a GNU ld script: the SHA-512 signature of ${name}\n")
string(REPLACE "|" ";" LINKS "${LINKS}")
foreach(link IN LISTS LINKS)
    if(NOT link STREQUAL name)
        file(REMOVE "${dir}/${link}.sha512")
        file(CREATE_LINK "${name}.sha512" "${dir}/${link}.sha512" SYMBOLIC)
    endif()
endforeach()
