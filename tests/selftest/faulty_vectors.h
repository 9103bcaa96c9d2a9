// Replacement known-answer vectors for fault injection. faulty_vectors.cpp
// defines get_digest_vector and get_cipher_vector, so a binary linking it
// gets these instead of the module's vectors; selected_fault picks one.
#ifndef AESMODULE_TESTS_FAULTY_VECTORS_H
#define AESMODULE_TESTS_FAULTY_VECTORS_H

enum class vector_fault {
    none,              // the correct vectors
    short_plaintext,   // 15-byte plaintext, 16-byte ciphertext
    short_ciphertext,  // 16-byte plaintext, 15-byte ciphertext
    long_blocks,       // 32-byte plaintext and ciphertext
    key_20_bytes,      // a 160-bit key
    empty_key,         // a key of no bytes
    wrong_ciphertext,  // last expected ciphertext byte changed
    wrong_digest,      // last expected digest byte changed
};

extern vector_fault selected_fault;

#endif
