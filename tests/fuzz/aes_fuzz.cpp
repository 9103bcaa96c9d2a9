// SPDX-License-Identifier: Apache-2.0
// Fuzz target: key loading and block transforms through the exported
// functions, on the module's code with its state set operational. The input
// is a program of calls: load a key (of a valid or an invalid length, or a
// null key), wipe it, encrypt or decrypt a block (of length 16 or not), ask
// the status. A model keeps the key that should be loaded; OpenSSL's AES in
// ECB mode gives every expected block. A call that is refused must leave the
// block as it was.
#include "aesmodule.h"
#include "arch/cpu_report.h"
#include "cipher/cipher.h"
#include "module/module.h"

#include "fuzz_support.h"

#include <openssl/evp.h>

#include <cstring>

namespace {

struct model_key {
    int bits = 0;  // 0: no key loaded
    uint8_t bytes[32] = {};
};

const EVP_CIPHER *openssl_cipher(int bits)
{
    switch (bits) {
    case 128: return EVP_aes_128_ecb();
    case 192: return EVP_aes_192_ecb();
    default: return EVP_aes_256_ecb();
    }
}

// The block transformed by OpenSSL under the model's key.
void openssl_transform(EVP_CIPHER_CTX *ctx, const model_key &key, bool encrypt, uint8_t block[16])
{
    uint8_t out[32];
    int out_len = 0;
    check(EVP_CipherInit_ex(ctx, openssl_cipher(key.bits), nullptr, key.bytes, nullptr, encrypt ? 1 : 0) == 1,
          "OpenSSL cipher init");
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    check(EVP_CipherUpdate(ctx, out, &out_len, block, 16) == 1 && out_len == 16, "OpenSSL cipher update");
    std::memcpy(block, out, 16);
}

// Key lengths the program can ask for: the three valid ones, the wipe, and
// invalid ones.
const int32_t key_lengths[8] = {128, 192, 256, 0, 64, 129, -128, 512};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silence_stdout();
    pthread_mutex_lock(&module_lock);
    prepare_cipher();
    // The block functions the library runs on this CPU, as the load hook
    // chooses them.
    select_cipher_code(read_cpu_report());
    set_module_state(STATE_OPERATIONAL);
    pthread_mutex_unlock(&module_lock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    input_cursor in{data, size};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    check(ctx != nullptr, "OpenSSL context");
    model_key key;
    check(fips_setkey(nullptr, 0) == 0, "wipe at the start");

    while (!in.empty()) {
        const uint8_t op = in.byte();
        switch (op % 4) {
        case 0: {
            const int32_t bits = key_lengths[(op >> 2) % 8];
            const bool valid = bits == 128 || bits == 192 || bits == 256;
            const bool null_key = (op & 0x80) != 0;
            uint8_t bytes[32] = {};
            if (valid && !null_key)
                in.take(bytes, static_cast<size_t>(bits / 8));
            const int32_t r = fips_setkey(null_key ? nullptr : bytes, bits);
            if (valid && !null_key) {
                check(r == 1, "a valid key is loaded");
                key.bits = bits;
                std::memcpy(key.bytes, bytes, sizeof bytes);
            } else {
                check(r == (bits == 0 ? 0 : -1), "a wipe gives 0, a refused load -1");
                key.bits = 0;
            }
            break;
        }
        case 1:
        case 2: {
            const bool encrypt = op % 4 == 1;
            // Any alignment: the block sits at an offset the input picks.
            uint8_t buffer[32] = {};
            uint8_t *block = buffer + (op >> 4);
            in.take(block, 16);
            const uint8_t length_byte = in.byte();
            const int32_t len = (length_byte & 0xF0) == 0xF0 ? (length_byte & 0x0F) : 16;
            uint8_t expected[16];
            std::memcpy(expected, block, 16);
            const int32_t r = encrypt ? fips_encrypt(block, len) : fips_decrypt(block, len);
            if (key.bits != 0 && len == 16) {
                check(r == 1, "a block with a key loaded is transformed");
                openssl_transform(ctx, key, encrypt, expected);
                check(std::memcmp(block, expected, 16) == 0, encrypt ? "encryption differs from OpenSSL's"
                                                                     : "decryption differs from OpenSSL's");
            } else {
                check(r == -1, "a block without a key or of another length is refused");
                check(std::memcmp(block, expected, 16) == 0, "a refused block is unchanged");
            }
            break;
        }
        default:
            check(fips_getstatus() == (key.bits != 0 ? 1 : 0), "status follows the key");
            break;
        }
    }
    EVP_CIPHER_CTX_free(ctx);
    return 0;
}
