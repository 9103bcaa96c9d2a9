// aesmodule-cli: a host program for trying the aesmodule library. It loads
// the library with dlopen (the copy beside this program, the installed one
// in ../lib, or --lib PATH), lets the module print its start-up lines, then
// prints its own lines, each starting with "aesmodule-cli: ".
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum exit_code : int {
    exit_ok = 0,
    exit_usage = 1,       // bad arguments, bad hex, wrong lengths
    exit_no_library = 2,  // the library cannot be loaded or lacks a function
    exit_not_usable = 3,  // the module failed its self-tests
    exit_refused = 4,     // an operation was refused, or a demo check failed
};

const char usage[] =
    "usage: aesmodule-cli [--lib PATH] COMMAND\n"
    "commands:\n"
    "  status                     the module's status and what it means\n"
    "  encrypt KEYHEX BLOCKHEX    encrypt one block (key 32/48/64 hex digits, block 32)\n"
    "  decrypt KEYHEX BLOCKHEX    decrypt one block\n"
    "  demo                       run the FIPS-197 Appendix C examples through the module\n";

// One line of the program's own, on stream, after anything the module
// printed on standard output.
void print_line(FILE *stream, const char *prefix, const char *format, va_list args)
{
    std::fflush(stdout);
    std::fputs(prefix, stream);
    std::vfprintf(stream, format, args);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    print_line(stdout, "aesmodule-cli: ", format, args);
    va_end(args);
}

void complain(const char *format, ...) __attribute__((format(printf, 1, 2)));
void complain(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    print_line(stderr, "aesmodule-cli: error: ", format, args);
    va_end(args);
}

// Key material is cleared with stores the compiler keeps.
void wipe(std::vector<uint8_t> &bytes)
{
    volatile uint8_t *p = bytes.data();
    for (size_t i = 0; i < bytes.size(); ++i)
        p[i] = 0;
}

bool parse_hex(const char *text, std::vector<uint8_t> &out)
{
    const size_t len = std::strlen(text);
    if (len % 2 != 0)
        return false;
    out.assign(len / 2, 0);
    for (size_t i = 0; i < len; ++i) {
        const char c = text[i];
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            return false;
        out[i / 2] = static_cast<uint8_t>(out[i / 2] | v << (i % 2 == 0 ? 4 : 0));
    }
    return true;
}

std::string to_hex(const uint8_t *bytes, size_t len)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < len; ++i) {
        s.push_back(digits[bytes[i] >> 4]);
        s.push_back(digits[bytes[i] & 0x0F]);
    }
    return s;
}

const char *status_meaning(int32_t status)
{
    switch (status) {
    case -2: return "self-tests have not run";
    case -1: return "a self-test failed; the module refuses all work";
    case 0: return "operational, no key loaded";
    case 1: return "operational, a key is loaded";
    default: return "unknown status";
    }
}

// The library beside this program (build tree), else ../lib (installed).
std::string default_library()
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "libaesmodule.so";
    self[n] = '\0';
    std::string dir(self);
    dir.erase(dir.find_last_of('/'));
    const std::string beside = dir + "/libaesmodule.so";
    if (access(beside.c_str(), F_OK) == 0)
        return beside;
    return dir + "/../lib/libaesmodule.so";
}

struct module_api {
    int32_t (*setkey)(const uint8_t *, int32_t);
    int32_t (*encrypt)(uint8_t *, int32_t);
    int32_t (*decrypt)(uint8_t *, int32_t);
    int32_t (*getstatus)();
};

template <typename F> bool bind(void *handle, const char *name, F &fn)
{
    fn = reinterpret_cast<F>(dlsym(handle, name));
    if (fn == nullptr)
        complain("the library has no function %s", name);
    return fn != nullptr;
}

int require_operational(const module_api &api)
{
    const int32_t status = api.getstatus();
    if (status == 0 || status == 1)
        return exit_ok;
    complain("module status %d: %s", status, status_meaning(status));
    return exit_not_usable;
}

// Checks the command line's key and block before anything is loaded.
int parse_key_and_block(const char *key_hex, const char *block_hex, std::vector<uint8_t> &key,
                        std::vector<uint8_t> &block)
{
    if (!parse_hex(key_hex, key) || (key.size() != 16 && key.size() != 24 && key.size() != 32)) {
        wipe(key);
        complain("KEYHEX must be 32, 48 or 64 hexadecimal digits");
        return exit_usage;
    }
    if (!parse_hex(block_hex, block) || block.size() != 16) {
        wipe(key);
        complain("BLOCKHEX must be 32 hexadecimal digits");
        return exit_usage;
    }
    return exit_ok;
}

int transform_one(const module_api &api, bool encrypt, std::vector<uint8_t> &key,
                  std::vector<uint8_t> &block)
{
    if (const int rc = require_operational(api); rc != exit_ok) {
        wipe(key);
        return rc;
    }
    const int32_t loaded = api.setkey(key.data(), static_cast<int32_t>(8 * key.size()));
    wipe(key);
    if (loaded != 1) {
        complain("fips_setkey refused the key (%d)", loaded);
        return exit_refused;
    }
    const int32_t done = encrypt ? api.encrypt(block.data(), 16) : api.decrypt(block.data(), 16);
    api.setkey(nullptr, 0);
    if (done != 1) {
        complain("fips_%s refused the block (%d)", encrypt ? "encrypt" : "decrypt", done);
        return exit_refused;
    }
    say("%s %s", encrypt ? "ciphertext" : "plaintext", to_hex(block.data(), 16).c_str());
    return exit_ok;
}

int run_demo(const module_api &api)
{
    if (const int rc = require_operational(api); rc != exit_ok)
        return rc;
    // FIPS-197 Appendix C: one plaintext under three keys.
    struct example {
        const char *name;
        const char *key;
        const char *ciphertext;
    };
    const example examples[] = {
        {"C.1 AES-128", "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"C.2 AES-192", "000102030405060708090a0b0c0d0e0f1011121314151617",
         "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"C.3 AES-256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    const char plaintext[] = "00112233445566778899aabbccddeeff";
    int failures = 0;
    for (const example &e : examples) {
        std::vector<uint8_t> key;
        std::vector<uint8_t> block;
        parse_hex(e.key, key);
        parse_hex(plaintext, block);
        const int32_t loaded = api.setkey(key.data(), static_cast<int32_t>(8 * key.size()));
        const int32_t status = api.getstatus();
        const int32_t encrypted = api.encrypt(block.data(), 16);
        const std::string got_cipher = to_hex(block.data(), 16);
        const int32_t decrypted = api.decrypt(block.data(), 16);
        const std::string got_plain = to_hex(block.data(), 16);
        const bool ok = loaded == 1 && status == 1 && encrypted == 1 && decrypted == 1 &&
                        got_cipher == e.ciphertext && got_plain == plaintext;
        say("%s: %s -> %s -> %s %s", e.name, plaintext, got_cipher.c_str(), got_plain.c_str(),
            ok ? "OK" : "FAIL");
        if (!ok) {
            complain("%s: expected ciphertext %s (setkey %d, status %d, encrypt %d, decrypt %d)",
                     e.name, e.ciphertext, loaded, status, encrypted, decrypted);
            ++failures;
        }
    }
    const int32_t wiped = api.setkey(nullptr, 0);
    const int32_t status = api.getstatus();
    say("key wiped (fips_setkey %d), status %d: %s", wiped, status, status_meaning(status));
    if (wiped != 0 || status != 0)
        ++failures;
    say("demo %s", failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? exit_ok : exit_refused;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string library;
    if (args.size() >= 2 && args[0] == "--lib") {
        library = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    const bool known = (args.size() == 1 && (args[0] == "status" || args[0] == "demo")) ||
                       (args.size() == 3 && (args[0] == "encrypt" || args[0] == "decrypt"));
    if (!known) {
        std::fputs(usage, stderr);
        return exit_usage;
    }
    std::vector<uint8_t> key;
    std::vector<uint8_t> block;
    if (args.size() == 3) {
        if (const int rc = parse_key_and_block(args[1].c_str(), args[2].c_str(), key, block); rc != exit_ok)
            return rc;
    }
    if (library.empty())
        library = default_library();

    void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    std::fflush(stdout);
    if (handle == nullptr) {
        complain("cannot load %s: %s", library.c_str(), dlerror());
        wipe(key);
        return exit_no_library;
    }
    module_api api{};
    if (!bind(handle, "fips_setkey", api.setkey) || !bind(handle, "fips_encrypt", api.encrypt) ||
        !bind(handle, "fips_decrypt", api.decrypt) || !bind(handle, "fips_getstatus", api.getstatus))
        return exit_no_library;

    say("loaded %s", library.c_str());
    int rc;
    if (args[0] == "status") {
        const int32_t status = api.getstatus();
        say("status %d: %s", status, status_meaning(status));
        rc = (status == 0 || status == 1) ? exit_ok : exit_not_usable;
    } else if (args[0] == "demo") {
        rc = run_demo(api);
    } else {
        rc = transform_one(api, args[0] == "encrypt", key, block);
    }
    dlclose(handle);
    return rc;
}
