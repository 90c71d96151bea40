#pragma once
// The front-end match's view of an open front-end session.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kro_frontend/session.hpp"
#include "kro_game/frontend/fe_match.hpp"

namespace kro_game::fematch {

// Reads and writes the session's globals through its script machine. The
// host sets `paused` from the scripts' pause requests.
class SessionPort : public FrontEndPort {
public:
    explicit SessionPort(kro_frontend::FrontEndSession& session) : session_(session) {}

    bool paused_flag = false;

    std::optional<std::uint32_t> global(std::uint32_t hash) const override;
    std::optional<std::uint16_t> global_at(std::uint32_t hash, std::uint32_t index) const override;
    void set_global(std::uint32_t hash, std::uint32_t value) override;
    const kro_formats::LoadSet* load_set(std::uint32_t id) const override;
    bool paused() const override { return paused_flag; }
    std::optional<std::uint64_t> current_screen() const override;
    // A script error of the woken layer is one line on standard error.
    void wake_screen() override;
    std::optional<std::vector<std::uint32_t>> key_bindings() const override;

private:
    kro_frontend::FrontEndSession& session_;
};

}  // namespace kro_game::fematch
