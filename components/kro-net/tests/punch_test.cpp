/*
 * Text lines are fed to punch_reader from a string stream, and the tests look at the addresses
 * that come out of the channel and at the status lines it reports. The reader runs on the test's
 * own thread until its input or its listener ends, so everything sent is already waiting when the
 * channel is emptied.
 */
#include "kro_net/punch.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace kro_net {
namespace {

// Names resolve to nothing here: no lookup leaves the machine.
const Resolver no_names = [](const std::string&, std::uint16_t) -> std::expected<std::vector<SocketAddress>, std::string> {
    return std::unexpected(std::string("unknown"));
};

struct ReaderRun {
    std::vector<std::string> addresses;
    std::vector<std::string> status;
};

ReaderRun read_all(const std::string& input, bool notify) {
    auto [sender, receiver] = punch_channel();
    std::istringstream in(input);
    ReaderRun run;
    punch_reader(in, sender, notify, [&](std::string_view line) { run.status.emplace_back(line); }, no_names);
    while (auto a = receiver.try_recv()) run.addresses.push_back(a->to_string());
    return run;
}

TEST(Punch, LinesBecomeAddresses) {
    ReaderRun run = read_all(
        "punch 1.2.3.4\n"
        "punch [::1]:7000\r\n"
        "   punch 5.6.7.8:9   \n"
        "punch\n"
        "punch   \n"
        "PUNCH 1.1.1.1\n"
        "punch:2.2.2.2\n"
        "hello\n"
        "punch 9.9.9.9",
        false);
    // Leading blanks and a carriage return are tolerated, other words and a missing address are
    // passed over silently, and the last line needs no line feed. 20030 is filled in where no port
    // is given.
    EXPECT_EQ(run.addresses, (std::vector<std::string>{"1.2.3.4:20030", "[::1]:7000", "5.6.7.8:9", "9.9.9.9:20030"}));
    EXPECT_TRUE(run.status.empty());
}

TEST(Punch, AnAddressThatDoesNotResolveIsReportedAndReadingGoesOn) {
    ReaderRun run = read_all("punch nowhere.example\npunch 1.2.3.4\n", false);
    EXPECT_EQ(run.status, (std::vector<std::string>{"letting-in-failed no machine at nowhere.example"}));
    EXPECT_EQ(run.addresses, (std::vector<std::string>{"1.2.3.4:20030"}));
}

TEST(Punch, TheEndOfInputSendsTheClosingMarkerOnlyWhenAsked) {
    EXPECT_EQ(read_all("punch 1.2.3.4\n", true).addresses, (std::vector<std::string>{"1.2.3.4:20030", "0.0.0.0:0"}));
    EXPECT_EQ(read_all("", true).addresses, (std::vector<std::string>{"0.0.0.0:0"}));
    EXPECT_TRUE(read_all("", false).addresses.empty());
}

TEST(Punch, AnOverlongLineIsSkippedWhole) {
    std::string input = "punch 1.2.3.4" + std::string(PUNCH_LINE_MAX, ' ') + "5\npunch 4.3.2.1\n";
    EXPECT_EQ(read_all(input, false).addresses, (std::vector<std::string>{"4.3.2.1:20030"}));
}

TEST(Punch, TheReaderEndsWhenTheHostStopsListening) {
    auto [sender, receiver] = punch_channel();
    { auto gone = std::move(receiver); }
    // With the receiver destroyed a send fails, and the reader returns instead of waiting for more
    // lines.
    std::istringstream in("punch 1.2.3.4\npunch 5.6.7.8\n");
    punch_reader(in, sender, true, nullptr, no_names);
    EXPECT_FALSE(sender.send(CLOSING_MARKER));
}

}  // namespace
}  // namespace kro_net
