# SPDX-License-Identifier: Apache-2.0
# cmake -DLIBRARY=<lib> -P check_signature.cmake
# The file LIBRARY.sha512 holds exactly: the library's SHA-512 in 128
# lower-case hex digits, two blanks, the library's file name, a newline.
file(READ "${LIBRARY}.sha512" text)
file(SHA512 "${LIBRARY}" digest)
get_filename_component(name "${LIBRARY}" NAME)
if(NOT text STREQUAL "${digest}  ${name}\n")
    message(FATAL_ERROR "${LIBRARY}.sha512 holds '${text}', expected '${digest}  ${name}\\n'")
endif()
