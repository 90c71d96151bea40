// Animation sets: parse, decode every clip's tables (with an optional SFA0
// stream taken from the front of the input) and sample the tracks; then the
// clips as the animation system binds them.
#include <cstddef>
#include <cstdint>

#include "kro_anim/lib.hpp"
#include "kro_formats/fas.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kro_formats;
    if (size < 2) return 0;
    const std::size_t sfa_len = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
    const Bytes sfa_bytes(data + 2, sfa_len);
    const Bytes fas_bytes(data + 2 + sfa_len, size - 2 - sfa_len);

    auto sfa = Sfa::parse(sfa_bytes);
    const Sfa* stream = sfa ? &*sfa : nullptr;
    auto set = Fas::parse(fas_bytes);
    if (!set) return 0;
    (void)set->needs_sfa();
    // Tracks may share their key data: one budget for the whole set.
    FasBudget budget(*set, stream);
    for (const auto& clip : set->clips) {
        for (unsigned slot = 0; slot < 3; ++slot) {
            auto tracks = Fas::decode_channels(*set, clip, slot, stream, &budget);
            if (!tracks) continue;
            for (const auto& t : *tracks)
                for (double time : {-1.0, 0.0, 2.5, 1e9, static_cast<double>(clip.frame_count)})
                    (void)FasTrack::sample(t, time, clip.frame_count);
        }
        if (auto scalars = Fas::decode_scalar_tracks(*set, clip, stream, &budget))
            for (const auto& t : *scalars)
                for (float time : {-1.0f, 0.0f, 3.5f, 255.5f, 1e9f}) (void)FasTrack::scalar_at(t, time);
        (void)Fas::read_key_lists(*set, clip, &budget);
    }
    (void)kro_anim::decode_clips(*set, stream);
    return 0;
}
