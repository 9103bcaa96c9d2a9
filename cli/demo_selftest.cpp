// SPDX-License-Identifier: Apache-2.0
// demo and selftest: the FIPS-197 examples, and the board check of
// published vectors and of what the module must refuse.
#include "cli.h"
#include "hex.h"
#include "published_vectors.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>


namespace cli {
namespace {

// Decodes a built-in vector's hex (known to be well-formed).
std::vector<uint8_t> bytes_of(const char *hex)
{
    return from_hex(hex);
}

// One group of the board check: counts its checks and reports the first
// failures on standard error.
class check_group {
public:
    // The pointer is kept, not copied, so name must outlive the group; the callers here pass
    // string literals.
    explicit check_group(const char *name) : name_(name) {}

    // The implicit this counts as argument 1 for the format attribute, so the format is argument 3
    // and its values start at 4.
    void expect(bool ok, const char *format, ...) __attribute__((format(printf, 3, 4)))
    {
        // Counted before the result is looked at, so checks_ is the total that report() prints
        // whether checks pass or fail.
        ++checks_;
        if (ok)
            return;
        ++failed_;
        va_list args;
        va_start(args, format);
        // Text that does not fit is cut at 511 characters plus the terminator.
        char what[512];
        std::vsnprintf(what, sizeof what, format, args);
        va_end(args);
        complain("selftest: %s: %s", name_, what);
    }

    // Prints the group's line; true if every check passed.
    bool report() const
    {
        // A group in which nothing was checked also counts as passed, and prints "0 checks OK".
        if (failed_ == 0)
            print("%s: %d checks OK", name_, checks_);
        else
            print("%s: FAIL (%d of %d checks failed)", name_, failed_, checks_);
        return failed_ == 0;
    }

private:
    const char *name_;
    int checks_ = 0;
    int failed_ = 0;
};

// Each vector encrypted and decrypted through the exported functions.
void check_vectors(const module_api &api, check_group &group, const published_vector *vectors,
                   size_t count)
{
    // Each vector makes three checks (key, encrypt, decrypt), so 10 vectors report 30. A refused
    // key does not skip the other two.
    for (size_t i = 0; i < count; ++i) {
        const published_vector &v = vectors[i];
        std::string name = v.source;
        // A negative count marks a vector that its source alone identifies; a count of 0 or more
        // adds the section and the count to the name.
        if (v.count >= 0)
            name += std::string(" [") + v.section + "] COUNT = " + std::to_string(v.count);
        const std::vector<uint8_t> key = bytes_of(v.key);
        const int bits = static_cast<int>(8 * key.size());
        const int32_t loaded = api.setkey(key.data(), bits);
        group.expect(loaded == 1, "%s: fips_setkey(%d bits) gave %d, expected 1", name.c_str(), bits,
                     loaded);
        std::vector<uint8_t> block = bytes_of(v.plaintext);
        const int32_t encrypted = api.encrypt(block.data(), 16);
        // The comparison is of text, so the vectors' hex must use the same letter case as to_hex
        // writes.
        group.expect(encrypted == 1 && to_hex(block) == v.ciphertext,
                     "%s: encrypt gave %d and %s, expected 1 and %s", name.c_str(), encrypted,
                     to_hex(block).c_str(), v.ciphertext);
        // Decryption starts from the published ciphertext, not from the block just encrypted, so a
        // wrong encryption cannot make this check fail as well.
        block = bytes_of(v.ciphertext);
        const int32_t decrypted = api.decrypt(block.data(), 16);
        group.expect(decrypted == 1 && to_hex(block) == v.plaintext,
                     "%s: decrypt gave %d and %s, expected 1 and %s", name.c_str(), decrypted,
                     to_hex(block).c_str(), v.plaintext);
    }
    api.setkey(nullptr, 0);
}

// Both directions refuse the block, leave it unchanged, and the status stays.
void check_block_refused(const module_api &api, check_group &group, uint8_t *block, int32_t len,
                         const char *why)
{
    // A block that is not null must have room for these 16 bytes whatever len says, because len is
    // only the value under test.
    const uint8_t original[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                  0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    // Taken from the module rather than assumed, so the same check serves with no key loaded
    // (status 0) and with one loaded (status 1).
    const int32_t status_before = api.getstatus();
    for (const bool encrypt : {true, false}) {
        // Filled anew for each direction, so a change made by encrypt is not counted against
        // decrypt too.
        if (block != nullptr)
            std::memcpy(block, original, 16);
        const int32_t result = encrypt ? api.encrypt(block, len) : api.decrypt(block, len);
        // A null block has nothing to compare and counts as unchanged; the test order keeps memcmp
        // away from the null pointer.
        const bool unchanged = block == nullptr || std::memcmp(block, original, 16) == 0;
        group.expect(result == -1 && unchanged && api.getstatus() == status_before,
                     "fips_%s with %s gave %d%s, status %d; expected -1, block unchanged, status %d",
                     encrypt ? "encrypt" : "decrypt", why, result,
                     unchanged ? "" : " and changed the block", api.getstatus(), status_before);
    }
}

} // namespace

int run_demo(const command_line &cl)
{
    loaded_library lib;
    if (const int rc = load_operational(cl, lib); rc != exit_ok)
        return rc;
    const module_api &api = lib.api;
    int failures = 0;
    for (size_t i = 0; i < fips197_vector_count; ++i) {
        // Each source in this table must begin with "FIPS-197 Appendix ": the result line skips
        // those 18 characters without checking that they are there.
        const published_vector &v = fips197_vectors[i];
        std::vector<uint8_t> key = bytes_of(v.key);
        std::vector<uint8_t> block = bytes_of(v.plaintext);
        const int bits = static_cast<int>(8 * key.size());
        const int32_t loaded = api.setkey(key.data(), bits);
        const int32_t status = api.getstatus();
        const int32_t encrypted = api.encrypt(block.data(), 16);
        // Saved before the next call, which decrypts the same block in place and overwrites the
        // ciphertext. Unlike selftest, demo decrypts its own output, making a round trip.
        const std::string got_cipher = to_hex(block);
        const int32_t decrypted = api.decrypt(block.data(), 16);
        const std::string got_plain = to_hex(block);
        const bool ok = loaded == 1 && status == 1 && encrypted == 1 && decrypted == 1 &&
                        got_cipher == v.ciphertext && got_plain == v.plaintext;
        // "C.1 AES-128: ...": the example's number in FIPS-197 Appendix C.
        print("%s AES-%d: %s -> %s -> %s %s", v.source + std::strlen("FIPS-197 Appendix "), bits,
              v.plaintext, got_cipher.c_str(), got_plain.c_str(), ok ? "OK" : "FAIL");
        if (!ok) {
            complain("%s: expected ciphertext %s (setkey %d, status %d, encrypt %d, decrypt %d)",
                     v.source, v.ciphertext, loaded, status, encrypted, decrypted);
            ++failures;
        }
    }
    // With a null key and 0 bits the call wipes the key and gives 0, not the 1 of a loaded key;
    // the status must then be 0 too.
    const int32_t wiped = api.setkey(nullptr, 0);
    const int32_t status = api.getstatus();
    print("key wiped (fips_setkey %d), status %d: %s", wiped, status, status_meaning(status));
    if (wiped != 0 || status != 0)
        ++failures;
    print("demo %s", failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? exit_ok : exit_refused;
}

int run_selftest(const command_line &cl)
{
    loaded_library lib;
    // Must be read before the library loads, since the module locks its key page during the load
    // and the warning depends on the difference.
    const long locked_before = locked_kilobytes();
    if (const int rc = load_operational(cl, lib); rc != exit_ok)
        return rc;
    warn_if_key_page_unlocked(locked_before);
    const module_api &api = lib.api;
    bool ok = true;
    {
        check_group group("FIPS-197 Appendix C.1-C.3, AES-128/192/256, encrypt and decrypt");
        check_vectors(api, group, fips197_vectors, fips197_vector_count);
        // &= still calls report() after an earlier group has failed, where && would skip it, so
        // every group prints its line.
        ok &= group.report();
    }
    {
        check_group group("NIST CAVP ECB KAT (GFSbox, KeySbox, VarKey, VarTxt), "
                          "AES-128/192/256, encrypt and decrypt");
        check_vectors(api, group, cavp_kat_vectors, cavp_kat_vector_count);
        ok &= group.report();
    }
    // The first vector must have a 128-bit key, because the groups below pass these bytes with a
    // length of 128.
    const std::vector<uint8_t> key = bytes_of(fips197_vectors[0].key);
    uint8_t block[16];
    {
        check_group group("refused with no key loaded: fips_encrypt, fips_decrypt");
        // The group sets up its own keyless state instead of relying on the wipe that ends
        // check_vectors.
        const int32_t wiped = api.setkey(nullptr, 0);
        group.expect(wiped == 0 && api.getstatus() == 0,
                     "fips_setkey(NULL, 0) gave %d, status %d; expected 0, status 0", wiped,
                     api.getstatus());
        check_block_refused(api, group, block, 16, "no key loaded");
        ok &= group.report();
    }
    {
        check_group group("refused block lengths 0, 15, 17, 32, -16 and a NULL block");
        // With a valid key loaded, a refusal below can come only from the length or the null
        // block, not from a missing key.
        group.expect(api.setkey(key.data(), 128) == 1, "fips_setkey of a 128-bit key was refused");
        for (const int32_t len : {0, 15, 17, 32, -16}) {
            const std::string why = "length " + std::to_string(len);
            check_block_refused(api, group, block, len, why.c_str());
        }
        // The length is valid here, which leaves the null pointer as the only reason to refuse.
        check_block_refused(api, group, nullptr, 16, "a NULL block");
        ok &= group.report();
    }
    {
        check_group group("refused key lengths 64, 129, -128, 1, 512 and a NULL key; key wiped");
        struct bad_key {
            const uint8_t *key;
            int32_t bits;
        };
        // Each entry has one fault: a real key with a bad length, or a null key with a length that
        // would otherwise be accepted.
        const bad_key bad_keys[] = {{key.data(), 64}, {key.data(), 129}, {key.data(), -128},
                                    {key.data(), 1},  {key.data(), 512}, {nullptr, 128},
                                    {nullptr, 256}};
        for (const bad_key &k : bad_keys) {
            // A good key is loaded again before each bad one; otherwise status 0 afterwards would
            // not show that the refused call wiped it.
            group.expect(api.setkey(key.data(), 128) == 1 && api.getstatus() == 1,
                         "fips_setkey of a 128-bit key was refused");
            const int32_t result = api.setkey(k.key, k.bits);
            const int32_t status = api.getstatus();
            group.expect(result == -1 && status == 0,
                         "fips_setkey(%s, %d) gave %d, status %d; expected -1, key wiped (status 0)",
                         k.key == nullptr ? "NULL" : "key", k.bits, result, status);
            std::memset(block, 0, sizeof block);
            // A second proof of the wipe that does not rest on the reported status: encryption
            // itself must be refused.
            const int32_t encrypted = api.encrypt(block, 16);
            group.expect(encrypted == -1, "fips_encrypt after fips_setkey(%s, %d) gave %d, expected -1",
                         k.key == nullptr ? "NULL" : "key", k.bits, encrypted);
        }
        ok &= group.report();
    }
    api.setkey(nullptr, 0);
    print("selftest %s", ok ? "passed" : "FAILED");
    return ok ? exit_ok : exit_refused;
}

} // namespace cli
