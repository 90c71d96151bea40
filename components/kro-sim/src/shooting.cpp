/*
 * Picks the hoop to shoot at by ranking the candidates by their angle from the shooter's line to a
 * reference point and letting skill weight a single random draw.
 */
#include "kro_sim/shooting.hpp"


#include "vec_ops.hpp"

namespace kro_sim {

std::optional<std::size_t> choose_shot_hoop(Rand& rand, float shooting_skill, const std::array<double, 3>& shooter,
                                            const std::optional<std::array<double, 3>>& reference,
                                            std::span<const ShotHoop> candidates) {
    if (candidates.empty() || !reference) return std::nullopt;
    const v3::V3 dir = v3::normalised(v3::sub(*reference, shooter));

    std::size_t hi = 0, lo = 0;
    double best = -999.0, worst = 999.0;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const v3::V3 v = v3::normalised(v3::sub(candidates[k].pos, shooter));
        // One minus the cosine: 0 straight towards the reference, 2 directly away from it.
        const double score = 1.0 - v3::dot(v, dir);
        if (score > best) {
            best = score;
            hi = k;
        }
        if (score < worst) {
            worst = score;
            lo = k;
        }
    }
    // With one or two candidates no middle one exists and hi stands in.
    std::size_t mid = hi;
    for (std::size_t k = 0; k < candidates.size(); ++k)
        if (k != hi && k != lo) {
            mid = k;
            break;
        }

    const double r = rand.next_ratio();
    const double s = static_cast<double>(shooting_skill);
    std::size_t pick = lo;
    // Skill 0.5 sets the limits at 0.25 and 0.75, so a draw of 0.6 picks mid.
    if (s * s > r)
        pick = hi;
    else if (s * s + (s + s) * (1.0 - s) > r)
        pick = mid;
    return candidates[pick].index;
}

}  // namespace kro_sim
