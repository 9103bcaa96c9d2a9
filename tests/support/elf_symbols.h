// SPDX-License-Identifier: Apache-2.0
// Reads symbol values from the symbol tables of an ELF file of the test's
// own architecture, so that a test can reach a loaded library's internals.
#ifndef AESMODULE_TESTS_ELF_SYMBOLS_H
#define AESMODULE_TESTS_ELF_SYMBOLS_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The value (offset from the load base) of the first symbol in .symtab or
// .dynsym whose name contains fragment (or is fragment, if whole_name);
// nothing if there is none. A sanitizer build has symbols such as
// "__odr_asan.module_lock" beside the variable's own.
std::optional<uint64_t> find_symbol(const std::string &path, const std::string &fragment,
                                    bool whole_name = false);

// File offset ranges [begin, end) of the sections that are loaded into
// memory with contents from the file (not debug information, not .bss).
std::vector<std::pair<uint64_t, uint64_t>> loaded_file_ranges(const std::string &path);

#endif
