// SPDX-License-Identifier: Apache-2.0
// Reads the build-time reference digests; builds the matching messages.
#include "sha512_reference.h"

#include "digest/digest.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

namespace {

// length -> digest, loaded once from the file sha512_references.py wrote.
const std::map<size_t, std::vector<uint8_t>> &references()
{
    // The initialiser runs on the first call only, so a file that cannot be opened leaves the
    // table empty for the rest of the run and each lookup then fails in reference_digest.
    static const std::map<size_t, std::vector<uint8_t>> table = [] {
        std::map<size_t, std::vector<uint8_t>> loaded;
        std::ifstream in(AESMODULE_DIGEST_REFERENCES);
        size_t len = 0;
        std::string hex;
        // Reading stops at the end of the file or at the first length that does not parse; pairs
        // read before that are kept.
        while (in >> len >> hex)
            loaded[len] = from_hex(hex);
        return loaded;
    }();
    return table;
}

} // namespace

std::vector<uint8_t> reference_message(size_t len)
{
    std::vector<uint8_t> message(len);
    for (size_t i = 0; i < len; ++i)
        message[i] = static_cast<uint8_t>((i * 7 + len) & 0xFF);
    return message;
}

std::vector<uint8_t> reference_digest(size_t len)
{
    const auto &table = references();
    const auto it = table.find(len);
    if (it == table.end() || it->second.size() != 64) {
        // This failure is non-fatal, so the caller carries on with an empty vector.
        ADD_FAILURE() << "no reference digest for length " << len << " in "
                      << AESMODULE_DIGEST_REFERENCES;
        return {};
    }
    return it->second;
}

std::vector<uint8_t> sha512_once(const std::vector<uint8_t> &message)
{
    digest_state state;
    uint8_t out[64];
    digest_start(&state);
    if (!message.empty())
        digest_update(&state, message.data(), static_cast<uint32_t>(message.size()));
    digest_finish(&state, out);
    return {out, out + 64};
}
