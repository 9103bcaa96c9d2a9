// SPDX-License-Identifier: Apache-2.0
// Whether the cipher operations run with module_lock held: the linker's
// --wrap of set_cipher_key, encrypt_with_key and decrypt_with_key (see
// CMakeLists.txt) counts each call, and the calls made while the lock was
// free, before passing the call on.
#ifndef AESMODULE_TESTS_LOCKED_CALLS_H
#define AESMODULE_TESTS_LOCKED_CALLS_H

struct locked_call_log {
    int set_key_calls = 0;
    int encrypt_calls = 0;
    int decrypt_calls = 0;
    int calls_without_lock = 0;
};

extern locked_call_log locked_calls;

#endif
