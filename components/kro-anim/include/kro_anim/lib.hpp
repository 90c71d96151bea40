#pragma once
// Skeletons and clips: the posing form of a parsed skeleton with its matrix
// chain (local -> world -> skin), the Euler rotation and local composition
// shared by clip sampling and poses, and decoded clips.
//
// Matrices are row-major in the row-vector convention: p' = p * M, row 3 is
// the translation, and a child's world matrix is local * parent world.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kro_formats/fas.hpp"
#include "kro_formats/sfa.hpp"
#include "kro_formats/skl.hpp"

namespace kro_anim {

using Mat4 = kro_formats::Mat4;
using Mat3 = std::array<double, 9>;  // row-major
using Vec3d = std::array<double, 3>;
using Vec3f = std::array<float, 3>;

struct Pose;
struct Clip;

Mat4 identity4();

// Rx * Ry * Rz in the row-vector convention: a point turns about the fixed
// X axis first, then Y, then Z.
Mat3 euler_rotation(double x, double y, double z);

// Rows 0-2: the rotation rows scaled per axis; row 3: the translation.
Mat4 compose_local(const Vec3d& scale, const Mat3& rotation, const Vec3d& translation);

// Inverse of an affine matrix; a singular 3x3 block gives a zero block.
Mat4 affine_inverse(const Mat4& m);

struct RestTransform {
    Vec3d scale{};
    Mat3 rotation{};
    Vec3d translation{};
};

struct Skeleton {
    std::vector<kro_formats::SklBone> bones;
    std::vector<Mat4> bind;  // per bone, rest transform in model space
    std::vector<RestTransform> rest;
    std::vector<Mat4> inverse_bind;
    std::vector<std::size_t> order;  // every parent before its children

    // Stops the program when the hierarchy makes no progress (a cycle).
    static Skeleton create(kro_formats::Skl skl);

    // One world matrix per entry of `local` (at least one per bone);
    // entries beyond the bone count stay identity.
    std::vector<Mat4> world_matrices(std::span<const Mat4> local) const;
    // inverse_bind[i] * world[i] for i below min(world, inverse_bind).
    std::vector<Mat4> skin_matrices(std::span<const Mat4> world) const;

    // The rest pose, and one local matrix per bone from a pose (pose.cpp).
    Pose rest_pose() const;
    std::vector<Mat4> local_matrices(const Pose& pose) const;

    // Local matrices of `clip` at `time` frames (rest pose without a clip),
    // through the world chain to skin matrices.
    std::vector<Mat4> skinning_pose(const Clip* clip, double time) const;
};

using kro_formats::KeyTrack;     // rotation, translation or scale keys of one bone
using kro_formats::ScalarTrack;  // scalar channel values of one bone slot

// Frames at which a bone switches between visible and hidden (a key list of
// the set: its key is the bone, its values the frames).
struct VisibilityChannel {
    std::vector<std::uint16_t> frames;  // rising
    std::uint16_t bone = 0;
};

// One decoded clip of an animation set.
struct Clip {
    std::string name;
    std::vector<KeyTrack> rotations;     // X, Y, Z Euler angles in radians
    std::vector<KeyTrack> translations;
    std::vector<KeyTrack> scales;
    // Bone bit sets of the channel groups 0-5 (bone b: bit b % 32 of word b / 32);
    // 0, 1, 2 are the bones driven by rotation, translation and scale.
    std::array<std::vector<std::uint32_t>, 6> bone_sets;
    std::vector<ScalarTrack> scalars;
    std::vector<VisibilityChannel> visibility;
    std::array<float, 6> bounds{};  // min x, y, z, max x, y, z
    std::uint32_t end = 0;          // wrap frame of key sampling
    float rate = 0.0f;              // frames per second

    // One local matrix per bone: the rest pose with the clip's rotation and
    // translation tracks at `time` frames (no clip: the rest pose).
    static std::vector<Mat4> sample_local(const Skeleton& skeleton, const Clip* clip, double time);

    // Clip record `index` (below the set's clip count) of `set`, with the
    // set's cutscene stream when it has one. Decoding several clips of one
    // set passes one budget to every call, so that clips sharing tables
    // cannot multiply the output; without one the clip has its own.
    static kro_formats::Result<Clip> decode(const kro_formats::AnimSet& set, std::size_t index,
                                            const kro_formats::Sfa* stream,
                                            kro_formats::FasBudget* budget = nullptr);
};

using SharedClip = std::shared_ptr<const Clip>;

struct ClipEntry {
    std::optional<std::string> name;  // unnamed entries are never found by name
    SharedClip clip;
    std::int32_t start = 0;
    std::int32_t end = 0;
    float rate = 0.0f;
};

// The clips of one set, addressed by position (the clip index of play handles).
struct ClipLibrary {
    std::vector<ClipEntry> entries;

    static kro_formats::Result<ClipLibrary> build(const kro_formats::AnimSet& set, const kro_formats::Sfa* stream);
};

// Every clip of a set in record order, or the first error; the tracks drawn
// from `budget` when given (one of the set's own otherwise).
kro_formats::Result<std::vector<Clip>> decode_clips(const kro_formats::AnimSet& set, const kro_formats::Sfa* stream,
                                                    kro_formats::FasBudget* budget = nullptr);

// The largest bone count that a present channel group of any clip records
// (0 without one): the bones a skeleton needs to play the set.
std::uint32_t bones_animated(const kro_formats::AnimSet& set);

}  // namespace kro_anim
