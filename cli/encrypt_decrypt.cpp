// SPDX-License-Identifier: Apache-2.0
// encrypt and decrypt: AES in ECB mode through the module, one 16-byte
// block per call, from and to hex text or raw bytes.
#include "cli.h"
#include "hex.h"
#include "progress.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace cli {
namespace {

// Buffered output of whole blocks, in hex (one line) or raw.
class block_writer {
public:
    block_writer(output_file &out, bool binary) : out_(out), binary_(binary) {}
    block_writer(const block_writer &) = delete;
    block_writer &operator=(const block_writer &) = delete;
    ~block_writer() { wipe(buffer_, sizeof buffer_); }

    bool put(const uint8_t block[16])
    {
        const size_t room = binary_ ? 16 : 32;
        if (used_ + room > sizeof buffer_ && !flush())
            return false;
        if (binary_)
            std::memcpy(buffer_ + used_, block, 16);
        else
            write_hex(block, 16, reinterpret_cast<char *>(buffer_) + used_);
        used_ += room;
        any_ = true;
        return true;
    }

    // Writes everything held, ending a hex line; false after saying why.
    bool finish()
    {
        if (!binary_ && any_) {
            if (used_ == sizeof buffer_ && !flush())
                return false;
            buffer_[used_++] = '\n';
        }
        return flush();
    }

private:
    bool flush()
    {
        const bool ok = out_.write(buffer_, used_);
        used_ = 0;
        return ok;
    }

    output_file &out_;
    bool binary_;
    bool any_ = false;
    size_t used_ = 0;
    uint8_t buffer_[65536];
};

// Reads whole blocks, hex (white space ignored) or raw. next() gives 1 and a
// block, 0 at a clean end, or -1 after saying what was wrong.
class block_reader {
public:
    block_reader(FILE *in, const char *name, bool binary) : in_(in), name_(name), binary_(binary) {}
    block_reader(const block_reader &) = delete;
    block_reader &operator=(const block_reader &) = delete;
    ~block_reader() { wipe(buffer_, sizeof buffer_); }

    int next(uint8_t block[16])
    {
        size_t filled = 0;  // bytes of the block, or hex digits
        const size_t want = binary_ ? 16 : 32;
        for (;;) {
            if (pos_ == len_ && !refill())
                break;
            const uint8_t c = buffer_[pos_++];
            if (binary_) {
                block[filled++] = c;
            } else {
                ++column_;
                if (c == '\n') {
                    ++line_;
                    column_ = 0;
                    continue;
                }
                if (c == ' ' || c == '\t' || c == '\r')
                    continue;
                const int v = hex_digit_value(static_cast<char>(c));
                if (v < 0) {
                    complain("%s: line %zu, column %zu: not a hexadecimal digit (byte 0x%02x), "
                             "after %s",
                             name_, line_, column_, c, whole_blocks().c_str());
                    return -1;
                }
                if (filled % 2 == 0)
                    block[filled / 2] = static_cast<uint8_t>(v << 4);
                else
                    block[filled / 2] = static_cast<uint8_t>(block[filled / 2] | v);
                ++filled;
            }
            if (filled == want) {
                ++blocks_;
                return 1;
            }
        }
        if (error_)
            return -1;
        if (filled == 0)
            return 0;
        if (!binary_ && filled % 2 != 0)
            complain("%s: ends in the middle of a byte (%zu hex digits after %s); "
                     "nothing written for them",
                     name_, filled, whole_blocks().c_str());
        else
            complain("%s: trailing partial block of %zu bytes after %s "
                     "(blocks are 16 bytes, no padding); nothing written for it",
                     name_, binary_ ? filled : filled / 2, whole_blocks().c_str());
        return -1;
    }

    // The bytes of input taken so far.
    uint64_t consumed() const { return read_ - (len_ - pos_); }

private:
    // "1 whole block", "3 whole blocks".
    std::string whole_blocks() const
    {
        return std::to_string(blocks_) + (blocks_ == 1 ? " whole block" : " whole blocks");
    }

    bool refill()
    {
        len_ = std::fread(buffer_, 1, sizeof buffer_, in_);
        read_ += len_;
        pos_ = 0;
        if (len_ == 0 && std::ferror(in_)) {
            complain("cannot read %s: %s", name_, std::strerror(errno));
            error_ = true;
        }
        return len_ != 0;
    }

    FILE *in_;
    const char *name_;
    bool binary_;
    bool error_ = false;
    size_t pos_ = 0;
    size_t len_ = 0;
    size_t line_ = 1;
    size_t column_ = 0;
    size_t blocks_ = 0;
    uint64_t read_ = 0;
    uint8_t buffer_[65536];
};

// The blocks' input: a file, standard input ("-") or BLOCKHEX.
struct input_file {
    FILE *file = nullptr;
    bool owned = false;
    std::string name;

    input_file() = default;
    input_file(const input_file &) = delete;
    input_file &operator=(const input_file &) = delete;
    ~input_file()
    {
        if (owned)
            std::fclose(file);
    }

    bool open(const char *path)
    {
        if (std::string_view(path) == "-") {
            file = stdin;
            name = "standard input";
            return true;
        }
        file = std::fopen(path, "rb");
        name = path;
        if (file == nullptr) {
            complain("cannot open %s for reading: %s", path, std::strerror(errno));
            return false;
        }
        owned = true;
        return true;
    }

    // BLOCKHEX, read as a file is.
    bool open_text(char *text)
    {
        file = fmemopen(text, std::strlen(text), "r");
        if (file == nullptr) {
            complain("cannot read BLOCKHEX: %s", std::strerror(errno));
            return false;
        }
        owned = true;
        name = "BLOCKHEX";
        return true;
    }
};

// At most KEYHEX and BLOCKHEX, or BLOCKHEX alone when the key comes from a
// file or standard input.
int check_argument_count(const command_line &cl, bool key_given)
{
    const size_t max_args = key_given ? 1 : 2;
    if (cl.arguments.size() <= max_args)
        return exit_ok;
    complain("%s: %zu arguments, at most %zu expected (%s): argument %zu is one too many", cl.command,
             cl.arguments.size(), max_args, key_given ? "BLOCKHEX" : "KEYHEX BLOCKHEX", max_args + 1);
    return exit_usage;
}

// The key, from --key-file, --key-stdin or KEYHEX (whose text is then wiped
// from the arguments, which ps shows), and BLOCKHEX if given (else null).
int read_the_key(const command_line &cl, bool key_given, secret_key &key, char *&block_hex)
{
    block_hex = nullptr;
    if (key_given) {
        if (!cl.arguments.empty())
            block_hex = cl.arguments[0];
        const key_encoding encoding = cl.key_format == nullptr                    ? key_encoding::either
                                      : std::string_view(cl.key_format) == "hex" ? key_encoding::hex
                                                                                 : key_encoding::raw;
        return cl.key_stdin ? read_key(STDIN_FILENO, "standard input (--key-stdin)", encoding, key)
                            : read_key_file(cl.key_file, encoding, key);
    }
    if (cl.arguments.empty()) {
        complain("%s: missing KEYHEX (or --key-file FILE, or --key-stdin)", cl.command);
        return exit_usage;
    }
    char *key_hex = cl.arguments[0];
    const int rc = decode_key_hex(key_hex, "KEYHEX", key);
    wipe(key_hex, std::strlen(key_hex));
    if (rc == exit_ok && cl.arguments.size() > 1)
        block_hex = cl.arguments[1];
    return rc;
}

// The blocks come one way, BLOCKHEX or --in; BLOCKHEX is whole blocks of
// hex digits.
int check_block_source(const command_line &cl, const char *block_hex)
{
    if (block_hex != nullptr && cl.in != nullptr) {
        complain("%s: give the blocks one way: BLOCKHEX or --in, not both", cl.command);
        return exit_usage;
    }
    if (block_hex == nullptr && cl.in == nullptr) {
        complain("%s: missing BLOCKHEX (or --in FILE, --in - for standard input)", cl.command);
        return exit_usage;
    }
    if (block_hex == nullptr)
        return exit_ok;
    const std::string_view text(block_hex);
    if (const size_t bad = hex_invalid_at(text); bad != text.size()) {
        complain("BLOCKHEX: not a hexadecimal digit at position %zu", bad + 1);
        return exit_usage;
    }
    if (text.empty() || text.size() % 32 != 0) {
        complain("BLOCKHEX: %zu hex digits; blocks are 32 hex digits (16 bytes) each, no padding", text.size());
        return exit_usage;
    }
    return exit_ok;
}

// Loads the library, and the key into the module; the program's copy of
// the key is wiped either way (the module keeps its own).
int load_key(const command_line &cl, loaded_library &lib, secret_key &key)
{
    if (const int rc = load_operational(cl, lib); rc != exit_ok)
        return rc;
    const int32_t loaded = lib.api.setkey(key.bytes, key.bits());
    wipe(key.bytes, sizeof key.bytes);
    if (loaded != 1) {
        complain("fips_setkey refused the %d-bit key (result %d)", key.bits(), loaded);
        return exit_refused;
    }
    return exit_ok;
}

// The size of the input for the progress line: a regular file's, else 0
// (not known).
uint64_t input_size(const input_file &in, bool block_text)
{
    struct stat info {};
    if (block_text || fstat(fileno(in.file), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return static_cast<uint64_t>(info.st_size);
}

// Every block of reader through the module, one exported call a block, to
// writer: exit_ok at a clean end of the input.
int transform_blocks(const module_api &api, bool encrypt, block_reader &reader, block_writer &writer,
                     progress_meter &progress)
{
    int rc = exit_ok;
    uint8_t block[16];
    for (;;) {
        progress.update(reader.consumed());
        const int got = reader.next(block);
        if (got != 1) {
            if (got < 0)
                rc = exit_usage;
            break;
        }
        const int32_t done = encrypt ? api.encrypt(block, 16) : api.decrypt(block, 16);
        if (done != 1) {
            complain("fips_%s refused a block (result %d)", encrypt ? "encrypt" : "decrypt", done);
            rc = exit_refused;
            break;
        }
        if (!writer.put(block)) {
            rc = exit_usage;
            break;
        }
    }
    wipe(block, sizeof block);
    return rc;
}

} // namespace

int run_blocks(const command_line &cl)
{
    const bool encrypt = std::string_view(cl.command) == "encrypt";
    const bool key_given = cl.key_file != nullptr || cl.key_stdin;
    if (const int rc = check_argument_count(cl, key_given); rc != exit_ok)
        return rc;
    // From here until the program ends a core dump would hold the key: the
    // program's copies, then the module's key schedule.
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        complain("cannot keep the key out of core dumps: %s", std::strerror(errno));
        return exit_usage;
    }
    secret_key key;
    char *block_hex = nullptr;
    if (const int rc = read_the_key(cl, key_given, key, block_hex); rc != exit_ok)
        return rc;
    if (const int rc = check_block_source(cl, block_hex); rc != exit_ok)
        return rc;
    // The input and the output are opened before the library loads: a bad
    // path, or an output that is the input, is refused first.
    input_file in;
    if (!(block_hex != nullptr ? in.open_text(block_hex) : in.open(cl.in)))
        return exit_usage;
    output_file out;
    const std::string in_option = cl.in != nullptr ? std::string("--in ") + cl.in : "BLOCKHEX";
    if (!out.open(cl.out != nullptr ? cl.out : "-", {{fileno(in.file), in_option.c_str()}}))
        return exit_usage;

    loaded_library lib;
    if (const int rc = load_key(cl, lib, key); rc != exit_ok)
        return rc;
    const bool block_text = block_hex != nullptr;
    block_reader reader(in.file, in.name.c_str(), cl.binary && !block_text);
    block_writer writer(out, cl.binary);
    progress_meter progress(cl.command, input_size(in, block_text), progress_wanted(out.to_standard_error()));
    int rc = transform_blocks(lib.api, encrypt, reader, writer, progress);
    lib.api.setkey(nullptr, 0);
    if (rc == exit_ok)
        progress.finish(reader.consumed());
    // Standard output keeps the whole blocks before an error; a file is
    // replaced only by a complete result.
    if (!writer.finish() && rc == exit_ok)
        rc = exit_usage;
    if (rc == exit_ok && !out.commit())
        rc = exit_usage;
    return rc;
}

} // namespace cli
