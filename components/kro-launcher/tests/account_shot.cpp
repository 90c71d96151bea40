// Draws the launcher window's profile, Review or Play page through the windowing
// host's offscreen frames against a loopback store of this process and
// writes the last frame as a PNG: a signed-in administrator with a
// picture, a shared pack and collection, a submission, a waiting pack
// whose file was checked and an open report.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>

#include <kro_assets/remaster.hpp>
#include <kro_packs/profile.hpp>

#include "fake_server.hpp"
#include "kro_launcher/account/avatar.hpp"
#include "kro_launcher/window/frame.hpp"
#include "kro_launcher/pages/pages.hpp"

namespace {

using namespace kro_launcher;

// A round gold badge on blue, 96 × 96.
std::string badge_png() {
    // One side in pixels; at four bytes a pixel the buffer holds 96 * 96 * 4 = 36864 bytes.
    constexpr std::uint32_t S = 96;
    Picture p{std::vector<std::uint8_t>(S * S * 4), S, S};
    for (std::uint32_t y = 0; y < S; ++y)
        for (std::uint32_t x = 0; x < S; ++x) {
            // The coordinates are unsigned, so they become int before the subtraction: x = 0 must
            // give -48 and not wrap round. The centre (48, 40) lies eight pixels above the middle.
            const int dx = static_cast<int>(x) - 48, dy = static_cast<int>(y) - 40;
            // True for the whole disc, not just its rim. Squares are compared to spare a root: at
            // x = 48, y = 65 gives 625 < 676 and is gold, while y = 66 gives exactly 676 and is
            // blue.
            const bool ring = dx * dx + dy * dy < 26 * 26;
            // Rows lie one after another, four bytes a pixel: x = 1, y = 2 starts at byte (2 * 96
            // + 1) * 4 = 772.
            std::uint8_t* px = &p.pixels[(std::size_t{y} * S + x) * 4];
            px[0] = ring ? 222 : 40;
            px[1] = ring ? 176 : 70;
            px[2] = ring ? 80 : 130;
            px[3] = 255;
        }
    auto png = encode_png_rgba(p, 6);
    // A failed encoding becomes an empty string, so the picture route then answers with an empty
    // body.
    return png ? std::string(png->begin(), png->end()) : std::string();
}

// Registers the fixed answers the pages draw from. The ids must agree with main(): u1 is the
// account signed in there, and listing 9 is the key of the check result and the note.
void serve(testing::FakeServer& server) {
    const auto json = [](std::string body) {
        // The body is captured by value because json() has returned long before a request runs
        // this handler.
        return [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "application/json"); };
    };
    auto& r = server.routes();
    r.Get("/accounts/u1",
          json(R"({"id":"u1","name":"Ann Weald","discord_username":"annw","joined":"2025-11-04T10:00:00Z",)"
               R"("role":"admin","packs":[{"id":"ann.pitch","name":"Greener pitches","version":"1.2.0",)"
               R"("kind":"Gameplay","description":"Brighter grass and sharper lines on every pitch.",)"
               R"("author":{"id":"u1","name":"Ann Weald"},"listing":3,"url":"https://h/p","sha256":"00","size":5,)"
               R"("rating":{"average":4.5,"count":12},"installs":140}],)"
               R"("collections":[{"id":"c1","name":"Summer set","description":"Pitches and kits for warm days.",)"
               R"("author":{"id":"u1","name":"Ann Weald"},"revision":2,"packs":3,"complete":false,)"
               R"("updated":"2026-02-03T09:00:00Z"}]})"));
    r.Get("/avatars/u1", [](const httplib::Request&, httplib::Response& res) { res.set_content(badge_png(), "image/png"); });
    // Listing 3 is the same pack as in the /accounts/u1 answer, so the public profile and the
    // submissions tell one story; listing 7 adds a rejected one with its note.
    r.Get("/me/listings",
          json(R"([{"listing":3,"id":"ann.pitch","name":"Greener pitches","version":"1.2.0","status":"approved",)"
               R"("submitted":"2026-01-10T08:00:00Z"},{"listing":7,"id":"ann.kit","name":"Old kits","version":"0.9.0",)"
               R"("status":"rejected","note":"The crest is the publisher's.","submitted":"2026-01-20T08:00:00Z"}])"));
    r.Get("/me/ratings", json("[]"));
    r.Get("/review/queue",
          json(R"j([{"listing":9,"id":"bo.kit","name":"Night kits","version":"2.0.0","kind":"Visual","licence":"CC-BY-4.0",)j"
               R"j("url":"https://example.invalid/night.kropack","sha256":"00","size":2300000,"description":"Dark kits for evening matches.",)j"
               R"j("provenance":{"own_work":true,"recipes":true,"credits":"Bo and friends"},"submitted":"2026-03-01T12:00:00Z",)j"
               R"j("listed_before":1,"requires":["bo.base"],"screenshots":["https://example.invalid/shot1.png"],)j"
               R"j("author":{"id":"u2","name":"Bo"}}])j"));
    r.Get("/review/reports",
          json(R"([{"id":4,"target_kind":"account","target_id":"u3","reason":"harmful","note":"Rude name.",)"
               R"("at":"2026-03-04T05:06:07Z","reporter":"Cy","about":"Dee","state":"open"}])"));
}

}  // namespace

// Returns 2 for wrong arguments, 1 when drawing or writing fails and 0 once the PNG is written.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: account_shot ROOT profile|review|play OUT.png\n");
        return 2;
    }
    // As a string_view, the name is compared by its characters below; comparing the char pointers
    // would compare addresses.
    const std::string_view name = argv[2];
    if (name != "profile" && name != "review" && name != "play") {
        std::fprintf(stderr, "account_shot: no page %s\n", argv[2]);
        return 2;
    }
    // Lives until main() returns, so the store is still there for requests made while frames are
    // drawn.
    testing::FakeServer server;
    serve(server);
    // The server's address goes into the environment after this and before the creator runs, so
    // that the app made there is pointed at this store.
    server.start();
    ::setenv("KRO_STORE_URL", server.url().c_str(), 1);
    ::setenv("KRO_STORE_PLAIN_LOOPBACK", "1", 1);
    // Tall enough for the whole page; the Play page at the window's size.
    const std::uint32_t WIDTH = 1360, HEIGHT = name == "play" ? 860 : 1500;
    // Captures by reference, which holds because render_offscreen() is called while argv and name
    // are still in scope.
    const kro_style::AppCreator creator = [&](kro_style::HostFrame& first) -> std::unique_ptr<kro_style::HostApp> {
        App app = App::make(argv[1], kro_packs::library_dir(), std::make_shared<MemoryCredentials>());
        Me me;
        me.id = "u1";
        me.name = "Ann Weald";
        me.role = "admin";
        me.discord_username = "annw";
        me.show_discord = true;
        me.joined = "2025-11-04T10:00:00Z";
        // The session is set by hand, with no browser sign-in, and before the page is opened, so
        // the calls below already find a signed-in administrator.
        app.session = Session{BearerToken("t"), me};
        if (name == "profile") {
            app.open_profile({}, "u1");
        } else if (name == "play") {
            app.page = LauncherPage::Play;
        } else {
            app.page = LauncherPage::Review;
            app.load_review({});
            kro_packs::Finding warning;
            warning.level = kro_packs::FindingLevel::Warning;
            warning.text = "textures/kit.png is larger than 2048 pixels";
            // Key 9 matches the listing in the /review/queue answer. The check result is put in
            // directly, so the page can show it without downloading the file.
            app.review_downloads.insert_or_assign(
                9, ReviewSummary{"/downloads/review-9.kropack", {}, "3 textures, 1 fonts.txt", {warning}});
            app.review_notes[9] = "Looks good.";
        }
        return std::make_unique<LauncherApp>(first, std::move(app), std::make_shared<ZenityDialog>());
    };
    // Requests are answered on other threads, so the frames are spread out: 40 frames with a 30 ms
    // pause give them about 1.2 seconds to arrive before the last one.
    auto pixels = kro_style::render_offscreen(WIDTH, HEIGHT, 40, creator, [](int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    });
    if (!pixels) {
        std::fprintf(stderr, "account_shot: %s\n", pixels.error().message.c_str());
        return 1;
    }
    // The size is passed again because it must be the one the frames were drawn at.
    if (auto ok = kro_assets::remaster::write_png(argv[3], WIDTH, HEIGHT, *pixels); !ok) {
        std::fprintf(stderr, "account_shot: %s\n", ok.error().c_str());
        return 1;
    }
    return 0;
}
