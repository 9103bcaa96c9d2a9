# cmake -DFILE=<library> -P sign_library.cmake
# Writes FILE.sha512 in the sha512sum format: 128 lower-case hex digits, two
# blanks, the file name, a newline.
if(NOT DEFINED FILE OR NOT EXISTS "${FILE}")
    message(FATAL_ERROR "sign_library: no such file: '${FILE}'")
endif()
file(SHA512 "${FILE}" digest)
string(TOLOWER "${digest}" digest)
get_filename_component(name "${FILE}" NAME)
file(WRITE "${FILE}.sha512" "${digest}  ${name}\n")
