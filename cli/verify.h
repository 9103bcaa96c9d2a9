// SPDX-License-Identifier: Apache-2.0
// aesmodule-cli verify: the library's signatures checked as the module's
// integrity check reads them, without loading the library.
#ifndef AESMODULE_CLI_VERIFY_H
#define AESMODULE_CLI_VERIFY_H

#include "cli.h"

namespace cli {

// For the library that cl names (its one argument, or --lib, or the one the
// program would load), and for each name a host may load it by (the file,
// libaesmodule.so.1 and libaesmodule.so beside it), reports the signature
// file beside that name, its digest and the SHA-512 of the file the name
// leads to, computed by the module's own digest code. exit_ok when every
// name that is there has a signature that matches; exit_refused after
// naming each problem and the command that mends it; exit_usage for a bad
// argument or a library file that cannot be read; exit_no_library when no
// library was named and none is found.
int run_verify(const command_line &cl);

} // namespace cli

#endif
