// The remastered look's lighting interface: the frame and material uniforms,
// the bind groups, the vertex stage and the helpers that material shaders
// call. A material text follows it and gives the fragment entry point fs_main,
// whose output FsOut holds the HDR colour and the indirect share.

struct Frame {
    view_proj: mat4x4<f32>,
    eye: vec4<f32>,
    sun_dir: vec4<f32>,
    sun_colour: vec4<f32>,
    sky: vec4<f32>,
    ground: vec4<f32>,
    fill_dir: vec4<f32>,
    fill_colour: vec4<f32>,
    // x baked gain, y sun on baked surfaces, z 1 to decode texels, w sky gain
    baked: vec4<f32>,
    cascades: array<mat4x4<f32>, 3>,
    // xyz far end of each cascade in view depth, w shadow strength
    splits: vec4<f32>,
    // xyz world size of a shadow texel, w lightmap strength
    texels: vec4<f32>,
    // xyz first probe, w probe gain (0: no probes)
    probe_lo: vec4<f32>,
    probe_step: vec4<f32>,
    probe_count: vec4<f32>,
    time: vec4<f32>,
}

struct Material {
    // textured, alpha test, alpha reference, kind bits
    flags: vec4<u32>,
    uv_u: vec4<f32>,
    uv_v: vec4<f32>,
}

@group(0) @binding(0) var<uniform> frame: Frame;
@group(1) @binding(0) var<storage, read> bones: array<mat4x4<f32>>;
@group(2) @binding(0) var tex: texture_2d<f32>;
@group(2) @binding(1) var samp: sampler;
@group(2) @binding(2) var<uniform> material: Material;
@group(3) @binding(0) var shadow_map: texture_depth_2d_array;
@group(3) @binding(1) var shadow_samp: sampler_comparison;
@group(3) @binding(2) var probes: texture_2d<f32>;

const LIT: u32 = 1u;
const SKY: u32 = 2u;
const LIGHTMAP: u32 = 4u;
const AS_ORIGINAL: u32 = 8u;
const SHADOW_SIZE: f32 = 2048.0;

struct VsIn {
    @location(0) position: vec3<f32>,
    @location(1) normal: vec3<f32>,
    @location(2) uv: vec2<f32>,
    @location(3) color: vec4<f32>,
    @location(4) bone: u32,
}

struct VsOut {
    @builtin(position) @invariant clip: vec4<f32>,
    @location(0) normal: vec3<f32>,
    @location(1) uv: vec2<f32>,
    @location(2) color: vec4<f32>,
    @location(3) world: vec3<f32>,
    @location(4) depth: f32,
}

struct FsOut {
    @location(0) colour: vec4<f32>,
    @location(1) share: vec4<f32>,
}

@vertex
fn vs_main(v: VsIn) -> VsOut {
    let m = bones[v.bone];
    let world = m * vec4<f32>(v.position, 1.0);
    var out: VsOut;
    out.clip = frame.view_proj * world;
    out.normal = (m * vec4<f32>(v.normal, 0.0)).xyz;
    out.uv = v.uv;
    out.color = v.color;
    out.world = world.xyz;
    out.depth = out.clip.w;
    return out;
}

// A stored (display-encoded) value to linear light.
fn decode(c: vec3<f32>) -> vec3<f32> {
    return pow(max(c, vec3<f32>(0.0)), vec3<f32>(2.2));
}

// Linear light to a stored value.
fn encode(c: vec3<f32>) -> vec3<f32> {
    return pow(max(c, vec3<f32>(0.0)), vec3<f32>(1.0 / 2.2));
}

// The sun's visibility at a surface point: 1 lit, 0 shadowed.
fn sunlight(world: vec3<f32>, n: vec3<f32>, depth: f32) -> f32 {
    var i = 0u;
    if (depth > frame.splits.x) {
        i = 1u;
    }
    if (depth > frame.splits.y) {
        i = 2u;
    }
    if (depth > frame.splits.z) {
        return 1.0;
    }
    let p = frame.cascades[i] * vec4<f32>(world + n * frame.texels[i] * 1.5, 1.0);
    let uv = vec2<f32>(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
    if (any(uv < vec2<f32>(0.0)) || any(uv > vec2<f32>(1.0)) || p.z > 1.0) {
        return 1.0;
    }
    var lit = 0.0;
    for (var y = -1; y <= 1; y = y + 1) {
        for (var x = -1; x <= 1; x = x + 1) {
            let at = uv + vec2<f32>(f32(x), f32(y)) / SHADOW_SIZE;
            lit = lit + textureSampleCompareLevel(shadow_map, shadow_samp, at, i, p.z);
        }
    }
    lit = lit / 9.0;
    var fade = 1.0;
    if (i == 2u) {
        fade = clamp((frame.splits.z - depth) / (frame.splits.z * 0.1), 0.0, 1.0);
    }
    return mix(1.0, lit, frame.splits.w * fade);
}

// The colour and the indirect share of a shaded pixel: the luminance of
// the indirect light over that of all the light.
fn shaded(colour: vec3<f32>, alpha: f32, indirect: vec3<f32>, total: vec3<f32>) -> FsOut {
    let lum = vec3<f32>(0.2126, 0.7152, 0.0722);
    let share = dot(indirect, lum) / max(dot(total, lum), 1e-4);
    return FsOut(vec4<f32>(colour, alpha), vec4<f32>(share, 0.0, 0.0, 1.0));
}

// The probes' light arriving at a surface facing n: the eight probes around
// the point mixed, then bands 0 and 1 evaluated (irradiance over pi).
fn probe_light(world: vec3<f32>, n: vec3<f32>) -> vec3<f32> {
    let count = frame.probe_count.xyz;
    let g = clamp((world - frame.probe_lo.xyz) / frame.probe_step.xyz, vec3<f32>(0.0), count - 1.0);
    let base = min(floor(g), max(count - 2.0, vec3<f32>(0.0)));
    let f = g - base;
    var sh: array<vec3<f32>, 4>;
    for (var k = 0u; k < 8u; k = k + 1u) {
        let o = vec3<f32>(f32(k & 1u), f32((k >> 1u) & 1u), f32((k >> 2u) & 1u));
        let at = min(base + o, count - 1.0);
        let w = mix(vec3<f32>(1.0) - f, f, o);
        let row = bitcast<i32>((at.x + count.x * (at.y + count.y * at.z)) + 12582912.0) - 0x4B400000;
        for (var c = 0; c < 4; c = c + 1) {
            sh[c] = sh[c] + w.x * w.y * w.z * textureLoad(probes, vec2<i32>(c, row), 0).rgb;
        }
    }
    let e = sh[0] * 0.282095 + (2.0 / 3.0) * 0.488603 * (sh[1] * n.y + sh[2] * n.z + sh[3] * n.x);
    return max(e, vec3<f32>(0.0)) * frame.probe_lo.w;
}

// The material's texel at uv: white without a texture.
fn material_texel(uv: vec2<f32>) -> vec4<f32> {
    if (material.flags.x != 1u) {
        return vec4<f32>(1.0, 1.0, 1.0, 1.0);
    }
    let uvw = vec3<f32>(uv, 1.0);
    return textureSample(tex, samp, vec2<f32>(dot(material.uv_u.xyz, uvw), dot(material.uv_v.xyz, uvw)));
}

// Whether the material's alpha test drops a pixel of this alpha.
fn alpha_cut(alpha: f32) -> bool {
    return (material.flags.y == 1u && alpha < 0.5) ||
        (material.flags.y == 2u && u32(round(alpha * 255.0)) < material.flags.z);
}

// The stock shading: sun with its shadows, sky and ground or probes, fill,
// and the baked light of the stadium's vertex colours and lightmaps.
fn shade(in: VsOut, front: bool, texel: vec4<f32>) -> FsOut {
    let alpha = texel.a * in.color.a;
    var stored = texel.rgb;
    if (frame.baked.z == 0.0) {
        stored = encode(texel.rgb);
    }
    let kind = material.flags.w;
    let none = vec4<f32>(0.0, 0.0, 0.0, 1.0);
    if ((kind & LIGHTMAP) != 0u) {
        // The lightmap blend multiplies the target by twice this colour.
        let factor = mix(vec3<f32>(1.0), decode(2.0 * stored * in.color.rgb), frame.texels.w);
        return FsOut(vec4<f32>(0.5 * factor, 1.0), none);
    }
    let albedo = decode(stored);
    if ((kind & SKY) != 0u) {
        return FsOut(vec4<f32>(albedo * decode(in.color.rgb) * frame.baked.w, alpha), none);
    }
    if ((kind & AS_ORIGINAL) != 0u) {
        return FsOut(vec4<f32>(albedo * decode(in.color.rgb), alpha), none);
    }
    var n = in.normal;
    if (length(n) > 0.0) {
        n = normalize(n);
    }
    if (!front) {
        n = -n;
    }
    let facing = max(dot(n, frame.sun_dir.xyz), 0.0);
    var shadow = 1.0;
    if (facing > 0.0) {
        shadow = sunlight(in.world, n, in.depth);
    }
    let direct = frame.sun_colour.xyz * facing * shadow;
    var indirect: vec3<f32>;
    var sunlit: vec3<f32>;
    if ((kind & LIT) != 0u) {
        var ambient = mix(frame.ground.xyz, frame.sky.xyz, n.y * 0.5 + 0.5);
        if (frame.probe_lo.w > 0.0) {
            ambient = probe_light(in.world, n);
        }
        let fill = max(dot(n, frame.fill_dir.xyz), 0.0) * frame.fill_colour.xyz;
        let tint = decode(in.color.rgb);
        indirect = (ambient + fill) * tint;
        sunlit = direct * tint;
    } else {
        // The stadium: its vertex colours are its baked light.
        indirect = decode(in.color.rgb) * frame.baked.x;
        sunlit = direct * frame.baked.y;
    }
    return shaded(albedo * (indirect + sunlit), alpha, indirect, indirect + sunlit);
}
