// SPDX-License-Identifier: Apache-2.0
// Fuzz target: the integrity check's signature reader and decoder on
// arbitrary signature-file contents, beside a fixed library file whose
// digest is known. The oracle is a plain model of the outcome table: the
// signature is valid exactly when the file holds at least 128 bytes and the
// first 128 are hexadecimal digits (either case); a valid one gives 1 when it
// spells the library file's digest and 0 otherwise; anything else gives -1.
#include "selftest/selftest.h"

#include "fuzz_support.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The library file holds "abc"; its SHA-512 is FIPS 180-2 Appendix C.1.
const char abc_digest[] =
    "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
    "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f";

std::string directory;
std::string library_path;
std::string signature_path;

void remove_files()
{
    unlink(signature_path.c_str());
    unlink(library_path.c_str());
    rmdir(directory.c_str());
}

bool write_file(const std::string &path, const uint8_t *data, size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    while (size > 0 && ok) {
        const ssize_t n = write(fd, data, size);
        ok = n > 0;
        if (ok) {
            data += n;
            size -= static_cast<size_t>(n);
        }
    }
    return close(fd) == 0 && ok;
}

int model(const uint8_t *data, size_t size)
{
    if (size < 128)
        return -1;
    bool matches = true;
    for (size_t i = 0; i < 128; ++i) {
        const char c = static_cast<char>(data[i]);
        int value;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        else
            return -1;
        const char d = abc_digest[i];
        const int want = d <= '9' ? d - '0' : d - 'a' + 10;
        matches = matches && value == want;
    }
    return matches ? 1 : 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char pattern[] = "/tmp/aesmodule-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    directory = pattern;
    library_path = directory + "/lib.so";
    signature_path = library_path + ".sha512";
    check(write_file(library_path, reinterpret_cast<const uint8_t *>("abc"), 3), "cannot write the library file");
    std::atexit(remove_files);
    silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check(write_file(signature_path, data, size), "cannot write the signature file");
    const int result = verify_library_file(library_path.c_str());
    const int expected = model(data, size);
    if (result != expected) {
        std::fprintf(stderr, "verify_library_file gave %d, the model %d\n", result, expected);
        check(false, "signature outcome");
    }
    return 0;
}
