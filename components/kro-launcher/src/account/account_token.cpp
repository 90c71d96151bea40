/*
 * Keeps the store sign-in in a credential store, under a name made from the library folder, so
 * each library has its own. save_token, load_token and forget_token work on whichever store they
 * are given, and each first deletes an account.token file left in the library. system_credentials
 * chooses the store: the desktop's Secret Service when it answers, otherwise one in memory that is
 * lost when the process ends.
 */
#include "kro_launcher/account/account_token.hpp"

#include <libsecret/secret.h>

#include <fmt/format.h>

#include "net/http.hpp"

namespace kro_launcher {

namespace fs = std::filesystem;

std::expected<void, std::string> MemoryCredentials::write(const std::string& target, std::string_view secret) {
    std::lock_guard lock(mutex_);
    secrets_[target] = std::string(secret);
    return {};
}

std::optional<std::string> MemoryCredentials::read(const std::string& target) {
    std::lock_guard lock(mutex_);
    auto it = secrets_.find(target);
    if (it == secrets_.end()) return std::nullopt;
    return it->second;
}

void MemoryCredentials::erase(const std::string& target) {
    std::lock_guard lock(mutex_);
    secrets_.erase(target);
}

namespace {

// Built once, on first use. The zeroed attributes after the first end the list for libsecret. With
// SECRET_SCHEMA_NONE the schema name takes part in lookups, so changing it would hide tokens
// already saved.
const SecretSchema* schema() {
    static const SecretSchema s = [] {
        SecretSchema out{};
        out.name = "net.kro-remastered.PackStore";
        out.flags = SECRET_SCHEMA_NONE;
        out.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return out;
    }();
    return &s;
}

// Takes ownership of the error and frees it, so the caller must not use it again. A null error is
// accepted.
std::string take_message(GError* error) {
    std::string text = error && error->message ? error->message : "unknown failure";
    if (error) g_error_free(error);
    return text;
}

class SecretServiceCredentials final : public CredentialStore {
public:
    std::expected<void, std::string> write(const std::string& target, std::string_view secret) override {
        GError* error = nullptr;
        // libsecret needs a terminated string, which a string_view does not promise.
        const std::string text(secret);
        // The attribute list is variadic and must end with a null pointer. An item with the same
        // target is replaced, not added beside the old one.
        const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, target.c_str(),
                                                       text.c_str(), nullptr, &error, "target", target.c_str(),
                                                       nullptr);
        if (!ok) return std::unexpected(take_message(error));
        return {};
    }
    std::optional<std::string> read(const std::string& target) override {
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "target", target.c_str(), nullptr);
        // A failed lookup ends up the same as a missing item: no secret.
        if (error) g_error_free(error);
        if (!secret) return std::nullopt;
        std::string out(secret);
        secret_password_free(secret);
        return out;
    }
    void erase(const std::string& target) override {
        GError* error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error, "target", target.c_str(), nullptr);
        if (error) g_error_free(error);
    }
};

void remove_legacy(const fs::path& library) {
    std::error_code ec;
    fs::remove(library / "account.token", ec);
}

}  // namespace

std::unique_ptr<CredentialStore> secret_service_credentials() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error) g_error_free(error);
    if (!service) return nullptr;
    g_object_unref(service);
    return std::make_unique<SecretServiceCredentials>();
}

std::unique_ptr<CredentialStore> system_credentials() {
    if (auto s = secret_service_credentials()) return s;
    return std::make_unique<MemoryCredentials>();
}

// Depends on the path's exact spelling: the same folder written with and without a trailing slash
// gives two names, and a token saved under one is not found under the other.
std::string credential_target(const fs::path& library) {
    return fmt::format("KRO Remastered pack store ({})", library.string());
}

std::expected<void, std::string> save_token(CredentialStore& store, const fs::path& library, const BearerToken& token) {
    remove_legacy(library);
    auto w = store.write(credential_target(library), token.expose());
    if (!w) return std::unexpected("Secret Service: " + w.error());
    return {};
}

std::optional<BearerToken> load_token(CredentialStore& store, const fs::path& library) {
    remove_legacy(library);
    auto secret = store.read(credential_target(library));
    // A missing or empty secret, or one that is not valid UTF-8, counts as not signed in rather
    // than as an error.
    if (!secret || secret->empty()) return std::nullopt;
    if (!http::valid_utf8(std::span(reinterpret_cast<const std::uint8_t*>(secret->data()), secret->size())))
        return std::nullopt;
    return BearerToken(std::move(*secret));
}

void forget_token(CredentialStore& store, const fs::path& library) {
    remove_legacy(library);
    store.erase(credential_target(library));
}

}  // namespace kro_launcher
