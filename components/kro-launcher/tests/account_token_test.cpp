/*
 * Checks that sign-in tokens are kept apart by library folder in a credential store. One shared
 * routine runs the same steps against the in-memory keeper and, when the environment asks for it,
 * against the real Secret Service. Further tests cover unusable stored values and a store that
 * refuses to write.
 */
#include "kro_launcher/account/account_token.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "temp_dir.hpp"

namespace kro_launcher {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Fails each write with a fixed reason, so the error path of save_token() can be tested without a
// keyring.
class RefusingStore final : public CredentialStore {
public:
    std::expected<void, std::string> write(const std::string&, std::string_view) override {
        return std::unexpected(std::string("the keyring is locked"));
    }
    std::optional<std::string> read(const std::string&) override { return std::nullopt; }
    void erase(const std::string&) override {}
};

// The behaviours every keeper must show, on the given one.
void keeps_tokens_per_library(CredentialStore& store) {
    TempDir one, two;
    testing::write_file(one.path() / "account.token", "legacy-secret");
    // A token left in a plain file is not taken over as a sign-in; loading deletes the file and
    // reports none.
    EXPECT_EQ(load_token(store, one.path()), std::nullopt);
    EXPECT_FALSE(fs::exists(one.path() / "account.token"));

    // Written anew because the load above removed it: saving must delete such a file too.
    testing::write_file(one.path() / "account.token", "legacy-secret");
    ASSERT_TRUE(save_token(store, one.path(), BearerToken("first")));
    EXPECT_FALSE(fs::exists(one.path() / "account.token"));
    ASSERT_TRUE(save_token(store, one.path(), BearerToken("second")));
    ASSERT_TRUE(save_token(store, two.path(), BearerToken("other")));
    EXPECT_EQ(load_token(store, one.path()), BearerToken("second"));
    EXPECT_EQ(load_token(store, two.path()), BearerToken("other"));

    forget_token(store, one.path());
    // Forgetting a second time finds nothing and must do no harm.
    forget_token(store, one.path());
    EXPECT_EQ(load_token(store, one.path()), std::nullopt);
    EXPECT_EQ(load_token(store, two.path()), BearerToken("other"));
    // A real keyring outlives the test, so the last entry is removed as well.
    forget_token(store, two.path());
}

TEST(TokenStorage, MemoryKeeperKeepsTokensPerLibrary) {
    MemoryCredentials store;
    keeps_tokens_per_library(store);
}

TEST(TokenStorage, EmptyOrBrokenSecretsAreNoSignIn) {
    MemoryCredentials store;
    TempDir lib;
    // Nothing at all, and two bytes that are not UTF-8.
    for (std::string bad : {std::string(), std::string("\xff\xfe")}) {
        ASSERT_TRUE(store.write(credential_target(lib.path()), bad));
        EXPECT_EQ(load_token(store, lib.path()), std::nullopt);
    }
    EXPECT_EQ(credential_target("/home/ann/lib"), "KRO Remastered pack store (/home/ann/lib)");
}

TEST(TokenStorage, AFailedSaveNamesTheService) {
    RefusingStore store;
    TempDir lib;
    EXPECT_EQ(save_token(store, lib.path(), BearerToken("t")).error(), "Secret Service: the keyring is locked");
}

TEST(SecretService, RealBackendKeepsTokensPerLibrary) {
    // Skipped unless the variable is set, so an ordinary run doesn't touch the user's own keyring.
    if (!std::getenv("KRO_SECRET_SERVICE_TEST")) GTEST_SKIP() << "runs under its own session bus (ctest)";
    auto store = secret_service_credentials();
    ASSERT_NE(store, nullptr) << "no Secret Service on the session bus";
    keeps_tokens_per_library(*store);
}

}  // namespace
}  // namespace kro_launcher
