# SPDX-License-Identifier: Apache-2.0
# cmake -DLIBRARY=<lib> -DREADELF=<readelf> -DFORTIFIED=ON|OFF
#       [-DPRINTF_CHECKED=ON|OFF] [-DEXPECT_FAILURES=<rule;...>]
#       -P check_hardening.cmake
# Reads a built shared object with the target's readelf and checks that it
# was built hardened. Each rule that does not hold is reported by its name:
#   relro            no PT_GNU_RELRO segment
#   bind_now         neither DT_FLAGS BIND_NOW nor DT_FLAGS_1 NOW (so RELRO is
#                    partial: the GOT stays writable for lazy binding)
#   exec_stack       PT_GNU_STACK missing or executable
#   writable_code    a PT_LOAD segment both writable and executable
#   textrel          text relocations (DT_TEXTREL, or TEXTREL in DT_FLAGS)
#   stack_protector  no reference to __stack_chk_fail
#   stack_guard      32-bit ARM only: no reference to __stack_chk_guard, the
#                    canary that glibc keeps in the dynamic loader there
#   fortify          with FORTIFIED: no _FORTIFY_SOURCE checked call (__*_chk)
#                    is referenced, or (with PRINTF_CHECKED as well) an
#                    unchecked printf-family call is
# Without EXPECT_FAILURES the check fails when any rule fails. With it, the
# check fails unless exactly the rules listed fail: that is how the check
# itself is tested, on an object built with every protection turned off.
cmake_minimum_required(VERSION 3.25)
if(NOT READELF)
    message(FATAL_ERROR "no readelf for this target")
endif()

function(read_elf option out)
    execute_process(COMMAND ${READELF} --wide ${option} ${LIBRARY}
        OUTPUT_VARIABLE text RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "readelf ${option} failed on ${LIBRARY}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

read_elf(--file-header header)
read_elf(--program-headers segments)
read_elf(--dynamic dynamic)
read_elf(--dyn-syms symbols)

set(failed "")
set(details "")
macro(fail rule text)
    list(APPEND failed ${rule})
    string(APPEND details "\n  ${rule}: ${text}")
endmacro()

# Program headers: type, offset, virtual and physical address, file and
# memory size, then the flags (R, W, E) and the alignment (lld writes a zero
# alignment as a bare 0).
set(hex "0x[0-9a-f]+")
set(stack_flags "")
set(relro FALSE)
string(REPLACE "\n" ";" lines "${segments}")
foreach(line IN LISTS lines)
    if(line MATCHES "^ *([A-Z_]+) +${hex} +${hex} +${hex} +${hex} +${hex} +([RWE ]+) +(${hex}|0)$")
        set(type ${CMAKE_MATCH_1})
        string(REPLACE " " "" flags "${CMAKE_MATCH_2}")
        if(type STREQUAL "GNU_RELRO")
            set(relro TRUE)
        elseif(type STREQUAL "GNU_STACK")
            set(stack_flags "${flags}")
        elseif(type STREQUAL "LOAD" AND flags MATCHES "W" AND flags MATCHES "E")
            fail(writable_code "LOAD segment with flags ${flags}")
        endif()
    endif()
endforeach()
if(NOT relro)
    fail(relro "no GNU_RELRO segment")
endif()
if(stack_flags STREQUAL "")
    fail(exec_stack "no GNU_STACK segment: the loader assumes an executable stack")
elseif(stack_flags MATCHES "E")
    fail(exec_stack "GNU_STACK flags ${stack_flags}")
endif()

if(NOT dynamic MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" AND NOT dynamic MATCHES "\\(FLAGS_1\\)[^\n]*[ :]NOW")
    fail(bind_now "neither FLAGS BIND_NOW nor FLAGS_1 NOW")
endif()
if(dynamic MATCHES "\\(TEXTREL\\)" OR dynamic MATCHES "\\(FLAGS\\)[^\n]*TEXTREL")
    fail(textrel "text relocations present")
endif()

# Undefined dynamic symbols: the calls the object makes into other objects.
set(imports "")
string(REPLACE "\n" ";" lines "${symbols}")
foreach(line IN LISTS lines)
    if(line MATCHES "^ *[0-9]+: +[0-9a-f]+ +[0-9]+ +[A-Z_]+ +[A-Z]+ +[A-Z]+ +UND +([^ @]+)")
        list(APPEND imports ${CMAKE_MATCH_1})
    endif()
endforeach()

if(NOT "__stack_chk_fail" IN_LIST imports)
    fail(stack_protector "__stack_chk_fail is not referenced")
endif()
if(header MATCHES "Machine: +ARM\n" AND NOT "__stack_chk_guard" IN_LIST imports)
    fail(stack_guard "__stack_chk_guard is not referenced")
endif()

set(checked "(not a fortified build)")
if(FORTIFIED)
    # With _FORTIFY_SOURCE the string calls go to their __*_chk variants
    # where a size is not known to fit. Every printf-family call does too,
    # but in C++ only when the compiler is GCC: glibc's C++ wrappers need
    # GCC's __builtin_va_arg_pack, and clang's C++ keeps the plain printf.
    set(checked "")
    set(unchecked "")
    foreach(name IN LISTS imports)
        if(name MATCHES "^__.*_chk$" AND NOT name MATCHES "^__stack_chk_")
            list(APPEND checked ${name})
        elseif(PRINTF_CHECKED AND name MATCHES "^v?(f|s|sn|d)?printf$")
            list(APPEND unchecked ${name})
        endif()
    endforeach()
    if(checked STREQUAL "")
        fail(fortify "no __*_chk function is referenced")
    endif()
    if(NOT unchecked STREQUAL "")
        fail(fortify "unchecked calls referenced: ${unchecked}")
    endif()
    list(REMOVE_DUPLICATES failed)
endif()

if(DEFINED EXPECT_FAILURES)
    list(SORT failed)
    set(expected ${EXPECT_FAILURES})
    list(SORT expected)
    if(NOT failed STREQUAL expected)
        message(FATAL_ERROR "${LIBRARY}: failed rules '${failed}', expected '${expected}':${details}")
    endif()
    message(STATUS "${LIBRARY}: each expected rule failed:${details}")
elseif(failed)
    message(FATAL_ERROR "${LIBRARY} is not hardened:${details}")
else()
    message(STATUS "${LIBRARY}: RELRO, BIND_NOW, non-executable stack, no W+X segment, no TEXTREL, "
        "stack protector; fortified calls: ${checked}")
endif()
