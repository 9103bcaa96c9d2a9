# SPDX-License-Identifier: Apache-2.0
# cmake -DLIBRARY=<lib> -DWORK=<scratch dir> -P check_signature.cmake
# The signature written beside the built library matches the file, in the
# layout of signature_layout.cmake, and ldconfig run on the directory's names
# does not warn about the signatures.
include(${CMAKE_CURRENT_LIST_DIR}/signature_layout.cmake)
aesmodule_expect_signature("${LIBRARY}")
get_filename_component(dir "${LIBRARY}" DIRECTORY)
aesmodule_expect_ldconfig_quiet("${dir}" "${WORK}")
