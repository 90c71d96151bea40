// The light probes' projection: each probe's six cube faces onto the first
// two bands of spherical harmonics, one output texel a coefficient (x: the
// coefficient, y: the probe).

struct Bake {
    inv_faces: array<mat4x4<f32>, 6>,
    // x: the face size in texels
    size: vec4<u32>,
}

@group(0) @binding(0) var faces: texture_2d<f32>;
@group(0) @binding(1) var<uniform> bake: Bake;

@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    let p = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));
    return vec4<f32>(p * 2.0 - 1.0, 0.0, 1.0);
}

@fragment
fn fs_main(@builtin(position) frag: vec4<f32>) -> @location(0) vec4<f32> {
    let c = u32(frag.x);
    let probe = u32(frag.y);
    let s = bake.size.x;
    let texel = 2.0 / f32(s);
    var sum = vec3<f32>(0.0);
    for (var f = 0u; f < 6u; f = f + 1u) {
        for (var j = 0u; j < s; j = j + 1u) {
            for (var i = 0u; i < s; i = i + 1u) {
                let ndc = vec2<f32>((f32(i) + 0.5) * texel - 1.0, 1.0 - (f32(j) + 0.5) * texel);
                let w = bake.inv_faces[f] * vec4<f32>(ndc, 1.0, 1.0);
                let d = normalize(w.xyz / w.w);
                let solid = texel * texel / pow(1.0 + dot(ndc, ndc), 1.5);
                var y = 0.282095;
                if (c == 1u) {
                    y = 0.488603 * d.y;
                } else if (c == 2u) {
                    y = 0.488603 * d.z;
                } else if (c == 3u) {
                    y = 0.488603 * d.x;
                }
                sum = sum + textureLoad(faces, vec2<u32>(f * s + i, probe * s + j), 0).rgb * y * solid;
            }
        }
    }
    return vec4<f32>(sum, 1.0);
}
