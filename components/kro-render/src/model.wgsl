// The original look: vertex colour times texture, lit by an ambient term and
// up to three directional lights, clamped to 1.

struct Frame {
    view_proj: mat4x4<f32>,
    ambient: vec4<f32>,
    dirs: array<vec4<f32>, 3>,
    colours: array<vec4<f32>, 3>,
}

struct Material {
    flags: vec4<u32>,
    uv_u: vec4<f32>,
    uv_v: vec4<f32>,
}

@group(0) @binding(0) var<uniform> frame: Frame;
@group(1) @binding(0) var<storage, read> bones: array<mat4x4<f32>>;
@group(2) @binding(0) var tex: texture_2d<f32>;
@group(2) @binding(1) var samp: sampler;
@group(2) @binding(2) var<uniform> material: Material;

struct VertexIn {
    @location(0) position: vec3<f32>,
    @location(1) normal: vec3<f32>,
    @location(2) uv: vec2<f32>,
    @location(3) color: vec4<f32>,
    @location(4) bone: u32,
}

struct VertexOut {
    @builtin(position) @invariant clip: vec4<f32>,
    @location(0) normal: vec3<f32>,
    @location(1) uv: vec2<f32>,
    @location(2) color: vec4<f32>,
}

const LIT: u32 = 1u;

@vertex
fn vs_main(v: VertexIn) -> VertexOut {
    let m = bones[v.bone];
    let world = m * vec4<f32>(v.position, 1.0);
    var out: VertexOut;
    out.clip = frame.view_proj * world;
    out.normal = (m * vec4<f32>(v.normal, 0.0)).xyz;
    out.uv = v.uv;
    out.color = v.color;
    return out;
}

@fragment
fn fs_main(in: VertexOut) -> @location(0) vec4<f32> {
    var base = in.color;
    if (material.flags.x == 1u) {
        let uvw = vec3<f32>(in.uv, 1.0);
        let uv = vec2<f32>(dot(material.uv_u.xyz, uvw), dot(material.uv_v.xyz, uvw));
        base = base * textureSample(tex, samp, uv);
    }
    if ((material.flags.y == 1u && base.a < 0.5) ||
        (material.flags.y == 2u && u32(round(base.a * 255.0)) < material.flags.z)) {
        discard;
    }
    var light = vec3<f32>(1.0, 1.0, 1.0);
    if ((material.flags.w & LIT) != 0u && length(in.normal) > 0.75) {
        let n = normalize(in.normal);
        light = frame.ambient.xyz;
        for (var i = 0u; i < 3u; i = i + 1u) {
            let d = frame.dirs[i].xyz;
            if (any(d != vec3<f32>(0.0, 0.0, 0.0))) {
                light = light + max(dot(n, normalize(d)), 0.0) * frame.colours[i].xyz;
            }
        }
        light = clamp(light, vec3<f32>(0.0), vec3<f32>(1.0));
    }
    return vec4<f32>(base.rgb * light, base.a);
}
