// SPDX-License-Identifier: Apache-2.0
#include "support/elf_symbols.h"

#include <link.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Holds the whole file in memory. A file that cannot be opened leaves bytes empty and the header
// zeroed, which valid() reports as false, so callers check that before asking for a section.
struct elf_file {
    std::vector<char> bytes;
    ElfW(Ehdr) header{};

    explicit elf_file(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (bytes.size() >= sizeof header)
            std::memcpy(&header, bytes.data(), sizeof header);
    }
    bool valid() const
    {
        // A zero e_shoff means that the file has no section header table, which both lookups below
        // walk.
        return bytes.size() >= sizeof header && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
               header.e_shoff != 0;
    }
    ElfW(Shdr) section(size_t i) const
    {
        ElfW(Shdr) s;
        // Copied out rather than cast in place, since the offset within the byte buffer need not
        // be aligned for the structure.
        std::memcpy(&s, bytes.data() + header.e_shoff + i * header.e_shentsize, sizeof s);
        return s;
    }
};

} // namespace

std::vector<std::pair<uint64_t, uint64_t>> loaded_file_ranges(const std::string &path)
{
    const elf_file elf(path);
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    if (!elf.valid())
        return ranges;
    for (size_t i = 0; i < elf.header.e_shnum; ++i) {
        const ElfW(Shdr) s = elf.section(i);
        if ((s.sh_flags & SHF_ALLOC) != 0 && s.sh_type != SHT_NOBITS)
            ranges.emplace_back(s.sh_offset, s.sh_offset + s.sh_size);
    }
    return ranges;
}

std::optional<uint64_t> find_symbol(const std::string &path, const std::string &fragment,
                                    bool whole_name)
{
    const elf_file elf(path);
    if (!elf.valid())
        return std::nullopt;
    const std::vector<char> &file = elf.bytes;
    // Goes through every section for .symtab before trying .dynsym, so the fuller table wins, and
    // a stripped library is still searched by its dynamic symbols.
    for (unsigned table : {SHT_SYMTAB, SHT_DYNSYM}) {
        for (size_t i = 0; i < elf.header.e_shnum; ++i) {
            const ElfW(Shdr) symbols = elf.section(i);
            if (symbols.sh_type != table)
                continue;
            // The sh_link of a symbol table is the section index of the string table that holds
            // its names.
            const ElfW(Shdr) strings = elf.section(symbols.sh_link);
            for (size_t off = 0; off + sizeof(ElfW(Sym)) <= symbols.sh_size; off += sizeof(ElfW(Sym))) {
                ElfW(Sym) sym;
                std::memcpy(&sym, file.data() + symbols.sh_offset + off, sizeof sym);
                // An undefined symbol is only a reference to another object's definition, so its
                // value would be no address in this library.
                if (sym.st_shndx == SHN_UNDEF || sym.st_name == 0)
                    continue;
                const char *name = file.data() + strings.sh_offset + sym.st_name;
                if (whole_name ? fragment == name : std::strstr(name, fragment.c_str()) != nullptr)
                    return static_cast<uint64_t>(sym.st_value);
            }
        }
    }
    return std::nullopt;
}
