# SPDX-License-Identifier: Apache-2.0
# cmake -DSOURCE_DIR=<src> -DVERSION=<X.Y.Z> -P check_man_pages.cmake
# Each manual page's title line carries a date and the project's version
# (which a version change must update with the header's macros), and each
# page has the sections its readers look for.
cmake_minimum_required(VERSION 3.25)
set(pages
    "docs/man/aesmodule.3|AESMODULE|3|NAME,LIBRARY,SYNOPSIS,DESCRIPTION,RETURN VALUE,ERRORS,ENVIRONMENT,FILES,ATTRIBUTES,NOTES,BUGS,EXAMPLES,SEE ALSO"
    "docs/man/aesmodule-resign.1|AESMODULE-RESIGN|1|NAME,SYNOPSIS,DESCRIPTION,OPTIONS,EXIT STATUS,EXAMPLES,SEE ALSO"
    "cli/aesmodule-cli.1|AESMODULE-CLI|1|NAME,SYNOPSIS,DESCRIPTION,OPTIONS,EXIT STATUS,ENVIRONMENT,FILES,EXAMPLES,SEE ALSO")
string(REPLACE "." "\\." version_re "${VERSION}")
set(problems "")
foreach(entry IN LISTS pages)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 page)
    list(GET entry 1 title)
    list(GET entry 2 section)
    list(GET entry 3 wanted)
    string(REPLACE "," ";" wanted "${wanted}")
    file(STRINGS "${SOURCE_DIR}/${page}" th REGEX "^\\.TH ")
    if(NOT th MATCHES "^\\.TH ${title} ${section} \"?[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]\"? \"aesmodule ${version_re}\" \"[^\"]+\"$")
        string(APPEND problems "${page}: the title line '${th}' lacks a date (YYYY-MM-DD) or 'aesmodule ${VERSION}'\n")
    endif()
    file(STRINGS "${SOURCE_DIR}/${page}" headings REGEX "^\\.SH ")
    foreach(heading IN LISTS wanted)
        if(NOT ".SH ${heading}" IN_LIST headings AND NOT ".SH \"${heading}\"" IN_LIST headings)
            string(APPEND problems "${page}: no section ${heading}\n")
        endif()
    endforeach()
endforeach()
if(problems)
    message(FATAL_ERROR "${problems}")
endif()
