# SPDX-License-Identifier: Apache-2.0
# Compile and link settings for the module's own code.

set(AESMODULE_SANITIZE "" CACHE STRING
    "Sanitizers for every target, e.g. address,undefined (a test build: the library then needs their runtimes)")

# AES in the CPU's instructions where it has them (AES-NI, the ARMv8 Crypto
# Extensions), chosen at load; OFF builds the table code alone. Every
# source that reads arch/capability.h gets the setting
# (aesmodule_module_options), and so does the header's reading in
# Architecture.cmake.
option(AESMODULE_HW_AES "AES in the CPU's instructions where it has them, chosen at load" ON)

# Warnings are errors in the project's own builds (the presets turn this on);
# a consumer's build (add_subdirectory, a distribution's package build) gets
# the warnings without failing on those of a newer compiler.
option(AESMODULE_WERROR "Treat compiler warnings as errors" OFF)

# Warnings (and, in a sanitizer build, the sanitizers) for every target of
# the project.
function(aesmodule_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    # The debug information (and __FILE__) names the sources and the
    # compiler's directory relative to the source and build trees, not by
    # where those trees are, so that the same sources give the same bytes,
    # build ID and signature in any directory (also after a strip, which
    # keeps the build ID). The build tree comes last: it may lie inside the
    # source tree, and the last matching map is the one applied.
    target_compile_options(${target} PRIVATE
        -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
        -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
    if(AESMODULE_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    if(AESMODULE_SANITIZE)
        target_compile_options(${target} PRIVATE
            -fsanitize=${AESMODULE_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=${AESMODULE_SANITIZE})
    endif()
endfunction()

# The module: no exceptions, no RTTI, no thread-safe statics (no guard
# variables), hidden by default; only AESMODULE_API symbols are visible.
function(aesmodule_module_options target)
    aesmodule_warnings(${target})
    target_compile_options(${target} PRIVATE
        -Wconversion -Wsign-conversion -Wshadow
        -fno-exceptions -fno-rtti -fno-threadsafe-statics
        -fno-asynchronous-unwind-tables -fno-unwind-tables
        -fvisibility=hidden -fvisibility-inlines-hidden
        -ffunction-sections -fdata-sections -fno-plt -fno-ident)
    aesmodule_hardening_options(${target})
    target_compile_definitions(${target} PUBLIC AESMODULE_HW_AES=$<BOOL:${AESMODULE_HW_AES}>)
endfunction()

# Hardening of the module's code: stack protector on every function with a
# local array or an address taken, glibc's checked variants of the string and
# stdio calls (they need optimisation, and a sanitizer build leaves them out
# so that its own interceptors see every call), and format strings checked.
# The link side (full RELRO, BIND_NOW, no executable stack) is in
# aesmodule_shared_link_options; tests/hardening/check_hardening.cmake
# checks the file.
function(aesmodule_hardening_options target)
    target_compile_options(${target} PRIVATE
        -fstack-protector-strong
        -Wformat -Werror=format-security)
    if(NOT AESMODULE_SANITIZE)
        target_compile_options(${target} PRIVATE
            $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
    endif()
endfunction()

# The shared object links against libc alone: no default C++ runtime, libgcc
# only as the static archive (compiler helpers, e.g. 64-bit arithmetic on
# 32-bit ARM; kept hidden, never re-exported), a version script that keeps
# everything but the four exported functions local, and no undefined symbols.
# The exported functions live in the whole-archived core, so --exclude-libs
# names libgcc.a alone: ALL would hide them too.
function(aesmodule_shared_link_options target)
    set(map ${PROJECT_SOURCE_DIR}/cmake/aesmodule.map)
    if(NOT AESMODULE_SANITIZE)
        # A sanitizer build links the sanitizers' runtimes (and libstdc++,
        # which they need) through the default libraries.
        target_link_options(${target} PRIVATE -nodefaultlibs -nostartfiles)
    endif()
    target_link_options(${target} PRIVATE
        -Wl,--version-script=${map}
        -Wl,--no-undefined
        -Wl,--exclude-libs,libgcc.a
        -Wl,--as-needed
        -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack
        # A smaller file, which the integrity check hashes at every load:
        # unused sections dropped, and code, read-only data and headers in
        # one segment without page padding between them.
        -Wl,--gc-sections -Wl,-z,noseparate-code)
    target_link_libraries(${target} PRIVATE c gcc)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
    aesmodule_compact_layout(${target})
endfunction()

# On 32-bit ARM the library links with lld where it is installed. GNU ld
# places the writable segment so that the end of the RELRO data falls on a
# page boundary in the file as well, and the padding before it is hashed at
# every load (docs/speed.md); lld pads in memory only, with RELRO, BIND_NOW
# and a non-executable stack kept. 32-bit ARM Linux always has 4 KiB pages, so
# the segments need no larger alignment; 64-bit ARM boards may run 16 or 64
# KiB pages and keep the default. GCC finds lld as "ld.lld" in a program
# directory of its own, made in the build tree.
find_program(AESMODULE_LLD NAMES ld.lld ld.lld-14 DOC "lld, for the compact 32-bit ARM library layout")
function(aesmodule_compact_layout target)
    if(NOT AESMODULE_ARCH STREQUAL "arm32" OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        return()
    endif()
    if(NOT AESMODULE_LLD)
        message(STATUS "lld not found: the 32-bit ARM library links with the default linker "
                       "(with page padding in the file, hashed at every load; apt-get install lld)")
        return()
    endif()
    set(dir ${PROJECT_BINARY_DIR}/lld)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${AESMODULE_LLD} ${dir}/ld.lld SYMBOLIC)
    target_link_options(${target} PRIVATE
        -B${dir} -fuse-ld=lld -Wl,-z,max-page-size=4096 -Wl,--no-rosegment)
endfunction()

# Writes <library>.sha512 beside the library after every link, in the
# sha512sum format, from the final file, and links the signature names of the
# SONAME and development links to it.
function(aesmodule_sign_library target)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:${target}>
                "-DLINKS=$<TARGET_SONAME_FILE_NAME:${target}>|$<TARGET_LINKER_FILE_NAME:${target}>"
                -P ${PROJECT_SOURCE_DIR}/cmake/sign_library.cmake
        VERBATIM)
endfunction()
