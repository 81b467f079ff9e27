// Fuzz target of the PEM blocks of certificate files (the import tool's files, the machine's
// trust bundle): every block read is armoured again and must read back as the same labels and
// bytes, and the certificate and CRL blocks are parsed as the readers parse them.
#include <openssl/pem.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/crypt/cert_context.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/crypt/pem_blocks.h"
#include "tests/support/fuzz_support.h"

namespace {

using Block = std::pair<std::string, std::vector<BYTE>>;

std::vector<Block> ReadBlocks(std::span<const BYTE> text) {
  std::vector<Block> blocks;
  const int count = platform::crypt::ForEachPemBlock(
      text, [&](std::string_view label, std::span<const BYTE> der) {
        blocks.emplace_back(std::string(label), std::vector<BYTE>(der.begin(), der.end()));
      });
  fuzz_support::Require(count == static_cast<int>(blocks.size()), "the count is of the blocks read");
  return blocks;
}

// Armoured: the blocks as PEM text, one after another.
std::vector<BYTE> Armoured(const std::vector<Block>& blocks) {
  const platform::crypt::BioPtr bio(BIO_new(BIO_s_mem()));
  for (const auto& [label, der] : blocks) {
    fuzz_support::Require(PEM_write_bio(bio.get(), label.c_str(), "", der.data(),
                                        static_cast<long>(der.size())) > 0,
                          "a block read can be written");
  }
  char* text = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &text);
  return std::vector<BYTE>(text, text + length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::crypt;
  const std::vector<Block> blocks = ReadBlocks(std::span<const BYTE>(data, size));
  fuzz_support::Require(ReadBlocks(Armoured(blocks)) == blocks,
                        "the blocks armoured again read back the same");
  for (const auto& [label, der] : blocks) {
    if (IsCertificateLabel(label)) {
      if (const CertContextRef cert = CertContext::FromDer(der)) {
        fuzz_support::Require(cert->der() == der, "a certificate keeps its bytes");
      }
    }
    if (IsCrlLabel(label)) CrlContext::FromDer(der);
  }
  return 0;
}
