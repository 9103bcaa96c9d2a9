# SPDX-License-Identifier: Apache-2.0
# aesmodule_man_example(PAGE OUT): writes to OUT the program of PAGE's
# EXAMPLES section (the lines between its .nf and .fi), with the roff
# escapes a program can hold turned back into characters. Fails when the
# page has no such program.
function(aesmodule_man_example page out)
    file(READ "${page}" text)
    string(FIND "${text}" "\n.SH EXAMPLES\n" at)
    if(at LESS 0)
        message(FATAL_ERROR "${page} has no EXAMPLES section")
    endif()
    string(SUBSTRING "${text}" ${at} -1 text)
    if(NOT text MATCHES "\n\\.nf\n(.*)")
        message(FATAL_ERROR "${page}: its EXAMPLES section has no .nf block")
    endif()
    set(text "${CMAKE_MATCH_1}")
    string(FIND "${text}" "\n.fi\n" end)
    if(end LESS 0)
        message(FATAL_ERROR "${page}: the EXAMPLES block has no .fi")
    endif()
    string(SUBSTRING "${text}" 0 ${end} program)
    if(program MATCHES "\n\\.[A-Za-z]")
        message(FATAL_ERROR "${page}: the EXAMPLES program holds a roff request this reader does not know")
    endif()
    # \e and \\ are a backslash, \- a minus, \(aq and \(dq quotes, \& nothing.
    string(REPLACE "\\(aq" "'" program "${program}")
    string(REPLACE "\\(dq" "\"" program "${program}")
    string(REPLACE "\\-" "-" program "${program}")
    string(REPLACE "\\&" "" program "${program}")
    string(REPLACE "\\e" "\\" program "${program}")
    string(REPLACE "\\\\" "\\" program "${program}")
    file(CONFIGURE OUTPUT "${out}" CONTENT "${program}\n" @ONLY)
endfunction()
