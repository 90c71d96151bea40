/*
 * Turns one 16-byte BC7 block into 16 RGBA pixels. The mode found in the low byte selects a table
 * row of field widths, and the bit reader then takes the fields in stream order, so no read may be
 * moved or skipped. Endpoints are widened to 8 bits before each pixel blends its subset's pair by
 * its index weight.
 */
#include "kro_bc7/bc7.hpp"

#include <utility>

#include "tables.hpp"

namespace kro_bc7 {

namespace {

class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t, 16> b) : bytes_(b) {}
    // Bits come lowest first and may cross bytes. A count of 0 returns 0 without moving, so fields
    // a mode lacks can be read unconditionally.
    int read(int count) {
        int v = 0;
        for (int i = 0; i < count; ++i, ++pos_) v |= ((bytes_[pos_ >> 3] >> (pos_ & 7)) & 1) << i;
        return v;
    }

private:
    std::span<const std::uint8_t, 16> bytes_;
    int pos_ = 0;
};

}  // namespace

Pixels decode_block(std::span<const std::uint8_t, 16> block) {
    using namespace tables;
    Pixels out{};
    // The mode is the number of zero bits below the lowest set bit: a low byte of 0x40 is mode 6.
    int mode = 0;
    while (mode < 8 && ((block[0] >> mode) & 1) == 0) ++mode;
    if (mode == 8) return out;
    const ModeInfo& m = MODES[mode];
    BitReader r(block);
    r.read(mode + 1);
    const int partition = r.read(m.partition_bits);
    const int rotation = r.read(m.rotation_bits);
    const int selection = r.read(m.selection_bits);

    int ep[3][2][4] = {};
    // Channel is the outer loop because the block stores all reds, then all greens, then all
    // blues.
    for (int c = 0; c < 3; ++c)
        for (int s = 0; s < m.subsets; ++s)
            for (int e = 0; e < 2; ++e) ep[s][e][c] = r.read(m.colour_bits);
    for (int s = 0; s < m.subsets; ++s)
        for (int e = 0; e < 2; ++e) ep[s][e][3] = m.alpha_bits ? r.read(m.alpha_bits) : 255;
    // -1 tells expand that the endpoint has no p-bit.
    int pbits[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    if (m.endpoint_pbits)
        for (int s = 0; s < m.subsets; ++s)
            for (int e = 0; e < 2; ++e) pbits[s][e] = r.read(1);
    if (m.shared_pbits)
        for (int s = 0; s < m.subsets; ++s) pbits[s][0] = pbits[s][1] = r.read(1);
    for (int s = 0; s < m.subsets; ++s)
        for (int e = 0; e < 2; ++e) {
            for (int c = 0; c < 3; ++c) ep[s][e][c] = expand(ep[s][e][c], m.colour_bits, pbits[s][e]);
            if (m.alpha_bits) ep[s][e][3] = expand(ep[s][e][3], m.alpha_bits, pbits[s][e]);
        }

    int index1[16];
    int index2[16] = {};
    for (int i = 0; i < 16; ++i) {
        const int s = subset_of(m.subsets, partition, i);
        // An anchor's top index bit is implied to be 0 and not stored, so its index is one bit
        // shorter.
        const bool anchor = anchor_of(m.subsets, partition, s) == i;
        index1[i] = r.read(m.index_bits - (anchor ? 1 : 0));
    }
    if (m.index2_bits)
        for (int i = 0; i < 16; ++i) index2[i] = r.read(m.index2_bits - (i == 0 ? 1 : 0));

    for (int i = 0; i < 16; ++i) {
        const int s = subset_of(m.subsets, partition, i);
        int ci = index1[i], cbits = m.index_bits;
        int ai = index1[i], abits = m.index_bits;
        // Index and width must switch together, as the width picks the weight table.
        if (m.index2_bits) {
            if (selection) {
                ci = index2[i];
                cbits = m.index2_bits;
            } else {
                ai = index2[i];
                abits = m.index2_bits;
            }
        }
        const std::uint8_t* cw = weights(cbits);
        const std::uint8_t* aw = weights(abits);
        int px[4];
        for (int c = 0; c < 3; ++c) px[c] = interpolate(ep[s][0][c], ep[s][1][c], cw[ci]);
        px[3] = interpolate(ep[s][0][3], ep[s][1][3], aw[ai]);
        // Rotation 1, 2 or 3 swaps alpha with red, green or blue, after blending with each
        // channel's own index.
        if (rotation) std::swap(px[3], px[rotation - 1]);
        for (int c = 0; c < 4; ++c) out[static_cast<std::size_t>(i * 4 + c)] = static_cast<std::uint8_t>(px[c]);
    }
    return out;
}

}  // namespace kro_bc7
