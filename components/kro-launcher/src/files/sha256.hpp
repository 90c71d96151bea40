#pragma once
// A running SHA-256 over OpenSSL's EVP interface: the digests of the game's
// files, of downloads and submissions, and of the sign-in's code challenge.

#include <openssl/evp.h>

#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "kro_launcher/net/encode.hpp"

namespace kro_launcher {

class Sha256 {
public:
    Sha256() {
        if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) std::abort();
    }
    void update(std::span<const std::uint8_t> bytes) {
        if (EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) != 1) std::abort();
    }
    // The digest as 64 lower-case hexadecimal digits; once.
    std::string hex() {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        if (EVP_DigestFinal_ex(ctx_.get(), md, &len) != 1) std::abort();
        return hex_lower(std::span<const std::uint8_t>(md, len));
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

}  // namespace kro_launcher
