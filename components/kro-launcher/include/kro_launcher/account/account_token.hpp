#pragma once
// The sign-in token kept between runs: one secret per library folder in the
// system's secret service (Secret Service over D-Bus), never in a file of
// the launcher's. Without a secret service the token lives in memory only,
// for this run.

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kro_launcher/store/store_records.hpp"

namespace kro_launcher {

// Where secrets are kept. Any thread; each call is one request.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // Creates or replaces the secret of the target.
    virtual std::expected<void, std::string> write(const std::string& target, std::string_view secret) = 0;
    // None when there is none or it cannot be read.
    virtual std::optional<std::string> read(const std::string& target) = 0;
    // Never fails; a secret that is not there is no error.
    virtual void erase(const std::string& target) = 0;
};

// Secrets of this run only, held in memory.
class MemoryCredentials final : public CredentialStore {
public:
    std::expected<void, std::string> write(const std::string& target, std::string_view secret) override;
    std::optional<std::string> read(const std::string& target) override;
    void erase(const std::string& target) override;

private:
    std::mutex mutex_;
    std::map<std::string, std::string> secrets_;
};

// The secret service of the session bus, or none when it cannot be reached.
std::unique_ptr<CredentialStore> secret_service_credentials();
// The secret service when there is one, else memory for this run.
std::unique_ptr<CredentialStore> system_credentials();

// "KRO Remastered pack store ({library})".
std::string credential_target(const std::filesystem::path& library);

// Each first removes a legacy "account.token" file of the library folder.
// A failed save is "Secret Service: {reason}".
std::expected<void, std::string> save_token(CredentialStore& store, const std::filesystem::path& library,
                                            const BearerToken& token);
// None unless a non-empty UTF-8 secret is kept.
std::optional<BearerToken> load_token(CredentialStore& store, const std::filesystem::path& library);
void forget_token(CredentialStore& store, const std::filesystem::path& library);

}  // namespace kro_launcher
