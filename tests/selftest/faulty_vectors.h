// SPDX-License-Identifier: Apache-2.0
// Fault injection into the known-answer vectors: faulty_vectors.cpp wraps
// get_digest_vector, get_long_digest_vector and get_cipher_vector, and selected_fault says which
// one change it makes to what the real accessor handed out.
#ifndef AESMODULE_TESTS_FAULTY_VECTORS_H
#define AESMODULE_TESTS_FAULTY_VECTORS_H

enum class vector_fault {
    none,              // the vectors as they are
    short_plaintext,   // plaintext length one short of the block
    short_ciphertext,  // ciphertext length one short of the block
    long_blocks,       // plaintext and ciphertext lengths of two blocks
    key_20_bytes,      // key length 20 bytes (160 bits)
    empty_key,         // key length 0
    wrong_ciphertext,  // last expected ciphertext byte changed
    wrong_digest,      // last expected digest byte changed
    wrong_long_digest, // last expected digest byte of the second vector changed
};

extern vector_fault selected_fault;

#endif
