// Ambient occlusion from the depth alone: how much of the sky each visible
// surface sees, 1 open to 0 closed in.

struct Post {
    inv_view_proj: mat4x4<f32>,
    eye: vec4<f32>,
    sun_dir: vec4<f32>,
    sun_colour: vec4<f32>,
    fog_colour: vec4<f32>,
    fog: vec4<f32>,
    tone: vec4<f32>,
    rect: vec4<f32>,
    // x radius, y strength, z pixels per unit at one unit, w samples
    ao: vec4<f32>,
}

@group(0) @binding(0) var depth: texture_depth_2d;
@group(0) @binding(1) var<uniform> post: Post;

@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    let p = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));
    return vec4<f32>(p * 2.0 - 1.0, 0.0, 1.0);
}

fn depth_at(px: vec2<i32>) -> f32 {
    let size = vec2<i32>(textureDimensions(depth));
    return textureLoad(depth, clamp(px, vec2<i32>(0), size - 1), 0);
}

fn world_at(px: vec2<i32>, d: f32) -> vec3<f32> {
    let f = vec2<f32>(px) + 0.5;
    let ndc = vec2<f32>((f.x - post.rect.x) / post.rect.z * 2.0 - 1.0, 1.0 - (f.y - post.rect.y) / post.rect.w * 2.0);
    let w = post.inv_view_proj * vec4<f32>(ndc, d, 1.0);
    return w.xyz / w.w;
}

fn world_of(px: vec2<i32>) -> vec3<f32> {
    return world_at(px, depth_at(px));
}

@fragment
fn fs_main(@builtin(position) frag: vec4<f32>) -> @location(0) vec4<f32> {
    let px = vec2<i32>(floor(frag.xy));
    let d = depth_at(px);
    if (d >= 1.0) {
        return vec4<f32>(1.0);
    }
    let p = world_at(px, d);
    // Each side the nearer neighbour, so that an edge does not bend the normal.
    let l = world_of(px - vec2<i32>(1, 0));
    let r = world_of(px + vec2<i32>(1, 0));
    let u = world_of(px - vec2<i32>(0, 1));
    let b = world_of(px + vec2<i32>(0, 1));
    var dx = p - l;
    if (length(r - p) < length(l - p) || length(l - p) == 0.0) {
        dx = r - p;
    }
    var dy = p - u;
    if (length(b - p) < length(u - p) || length(u - p) == 0.0) {
        dy = b - p;
    }
    var n = normalize(cross(dy, dx));
    if (dot(n, post.eye.xyz - p) < 0.0) {
        n = -n;
    }
    let dist = length(post.eye.xyz - p);
    let radius = post.ao.x;
    let radius_px = radius * post.ao.z / max(dist, 0.001);
    // No samples (a look of ao_samples 0) leave the surface open.
    let samples = i32(post.ao.w);
    if (radius_px < 1.0 || samples <= 0) {
        return vec4<f32>(1.0);
    }
    let noise = fract(52.9829189 * fract(dot(frag.xy, vec2<f32>(0.06711056, 0.00583715))));
    let lo = vec2<i32>(post.rect.xy);
    let hi = lo + vec2<i32>(post.rect.zw);
    var sum = 0.0;
    for (var i = 0; i < samples; i = i + 1) {
        let t = (f32(i) + 0.5) / f32(samples);
        let angle = f32(i) * 2.39996 + noise * 6.28318;
        let offset = vec2<f32>(cos(angle), sin(angle)) * t * min(radius_px, 64.0);
        let q = px + vec2<i32>(offset);
        if (any(q < lo) || any(q >= hi)) {
            continue;
        }
        let v = world_of(q) - p;
        let vv = dot(v, v);
        let falloff = max(1.0 - vv / (radius * radius), 0.0);
        sum = sum + falloff * max(dot(v, n) * inverseSqrt(max(vv, 1e-6)) - 0.15, 0.0);
    }
    let ao = clamp(1.0 - 1.6 * post.ao.y * sum / f32(samples), 0.0, 1.0);
    return vec4<f32>(ao, ao, ao, 1.0);
}
