#include "kro_plix/spline.hpp"

#include <cmath>

namespace kro_plix {

Mat4 mat4_from_translation(float x, float y, float z) {
    Mat4 m{};
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    m[12] = x, m[13] = y, m[14] = z;
    return m;
}

Quat quat_from_matrix(const Mat4& m) {
    const float trace = m[0] + m[5] + m[10];
    Quat q;
    if (trace > 0.0f) {
        const float s = 2.0f * std::sqrt(1.0f + trace);
        q = {(m[9] - m[6]) / s, (m[2] - m[8]) / s, (m[4] - m[1]) / s, s / 4.0f};
    } else if (m[0] > m[5] && m[0] > m[10]) {
        const float s = 2.0f * std::sqrt(1.0f + m[0] - m[5] - m[10]);
        q = {s / 4.0f, (m[1] + m[4]) / s, (m[2] + m[8]) / s, (m[9] - m[6]) / s};
    } else if (m[5] > m[10]) {
        const float s = 2.0f * std::sqrt(1.0f - m[0] + m[5] - m[10]);
        q = {(m[1] + m[4]) / s, s / 4.0f, (m[6] + m[9]) / s, (m[2] - m[8]) / s};
    } else {
        const float s = 2.0f * std::sqrt(1.0f - m[0] - m[5] + m[10]);
        q = {(m[2] + m[8]) / s, (m[6] + m[9]) / s, s / 4.0f, (m[4] - m[1]) / s};
    }
    const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (float& c : q) c /= len;
    return q;
}

}  // namespace kro_plix
