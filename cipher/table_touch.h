// SPDX-License-Identifier: Apache-2.0
// Reading every cache line of the tables a block transform uses before it
// starts, so that which lines the transform then reads (which depends on the
// key and the data) is not told by which lines it had to fetch: every call
// fetches the same set. For cipher/aes_block.cpp.
#ifndef AESMODULE_CIPHER_TABLE_TOUCH_H
#define AESMODULE_CIPHER_TABLE_TOUCH_H

#include "arch/capability.h"
#include "cipher/inner.h"

#include <cstddef>
#include <cstdint>
#include <utility>

// AESMODULE_TOUCH_TABLES (1 or 0) comes from the build option of that name.

// A touch every this many bytes reaches every line (arch/capability.h).
constexpr size_t table_touch_line = AESMODULE_CACHE_LINE;

namespace table_touch {

// One volatile load per line, written out by the compiler: no loop, whose
// counting would cost more than the loads (docs/speed.md).
template <size_t... line>
[[gnu::always_inline]] inline void read_lines(const uint32_t *table, std::index_sequence<line...>)
{
    const volatile uint32_t *const words = table;
    ((void)words[line * (table_touch_line / sizeof(uint32_t))], ...);
}

template <size_t bytes> [[gnu::always_inline]] inline void read_table(const uint32_t *table)
{
    static_assert(bytes % table_touch_line == 0);
    read_lines(table, std::make_index_sequence<bytes / table_touch_line>{});
}

} // namespace table_touch

// Reads one word of every line of a direction's four round tables and of
// the S-box words of its final round: 5 KiB. The tables are aligned to 64
// bytes, so each line holds words of one table only. One copy serves both
// directions (it is never inlined): the loads are most of its size.
[[gnu::noinline]] void touch_tables(const uint32_t (*round_tables)[256], const uint32_t *sbox);

[[gnu::always_inline]] inline void touch_encrypt_tables()
{
    if constexpr (AESMODULE_TOUCH_TABLES)
        touch_tables(forward_tables, forward_sbox);
}

[[gnu::always_inline]] inline void touch_decrypt_tables()
{
    if constexpr (AESMODULE_TOUCH_TABLES)
        touch_tables(reverse_tables, reverse_sbox);
}

#endif
