/*
 * Hashes known messages with Sha256 and compares the hex digests. Hex makes a new Sha256 per call,
 * so no state passes from one case to the next, and the digest must not depend on how Update was
 * fed.
 */
#include <gtest/gtest.h>

#include <string>

#include "recovery/sha256.h"

namespace tvo {
namespace {

std::string Hex(const std::string& data, size_t piece) {
  Sha256 sha;
  // A piece of zero would never advance. Empty data makes no Update call at all, so FinalHex must
  // work on an untouched object.
  for (size_t at = 0; at < data.size(); at += piece)
    sha.Update(data.data() + at, std::min(piece, data.size() - at));
  return sha.FinalHex();
}

// FIPS 180-4 examples, and lengths around the 55/56/64-byte padding edges; each
// given whole and in pieces that cross the block boundaries.
TEST(Sha256, KnownDigests) {
  const struct {
    std::string data;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    // Size plus one gives the whole message at once and stays above zero for the empty one.
    for (size_t piece : {c.data.size() + 1, size_t{1}, size_t{63}, size_t{65}}) {
      if (c.data.size() > 100000 && piece == 1) continue;
      EXPECT_EQ(Hex(c.data, piece), c.hex) << c.data.size() << " bytes in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace tvo
