# SPDX-License-Identifier: Apache-2.0
# find_package(aesmodule 1): the imported targets
#   aesmodule::aesmodule  the shared library and its header (link with it)
#   aesmodule::headers    the header alone (for hosts that use dlopen)
# The library's signature files are installed beside it; a host finds the
# library at run time through its SONAME, libaesmodule.so.1.
include("${CMAKE_CURRENT_LIST_DIR}/aesmodule-targets.cmake")
