// Every test of this program keeps off the network and off the user's own
// settings: the release feed points at a closed loopback port and the
// settings file into a folder that does not exist, unless a test says else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace {

const bool offline = [] {
    ::setenv("KRO_RELEASES_URL", "http://127.0.0.1:9/none", 0);
    ::setenv("KRO_SETTINGS", "/nonexistent/kro-launcher-tests/settings.ron", 0);
    return true;
}();

TEST(TestEnvironment, TheReleaseFeedIsOnLoopback) {
    ASSERT_TRUE(offline);
    const char* url = std::getenv("KRO_RELEASES_URL");
    ASSERT_NE(url, nullptr);
    EXPECT_TRUE(std::string_view(url).starts_with("http://127.0.0.1")) << url;
}

}  // namespace
