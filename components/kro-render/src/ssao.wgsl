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
@group(0) @binding(2) var nearest: sampler;

@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    let p = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));
    return vec4<f32>(p * 2.0 - 1.0, 0.0, 1.0);
}

// A float holding a whole number of magnitude below 2^22 as that integer,
// from its bits: the checked conversion would run lane by lane.
fn whole(v: vec2<f32>) -> vec2<i32> {
    return bitcast<vec2<i32>>(v + 12582912.0) - 0x4B400000;
}

@fragment
fn fs_main(@builtin(position) frag: vec4<f32>) -> @location(0) vec4<f32> {
    let pxf = floor(frag.xy);
    let px = whole(pxf);
    // The pixel and its four neighbours from two gathers of 2 x 2 (w the
    // top-left texel, z top-right, x bottom-left, y bottom-right), clamped
    // at the texture's edge as the loads would be.
    let size = vec2<f32>(textureDimensions(depth));
    let above = textureGather(depth, nearest, pxf / size);
    let below = textureGather(depth, nearest, (pxf + 1.0) / size);
    let d = above.y;
    if (d >= 1.0) {
        return vec4<f32>(1.0);
    }
    // The homogeneous world point is linear in the pixel and the depth: a
    // pixel o away with depth dq is at + step_x o.x + step_y o.y + m[2] (dq - d).
    let f = pxf + 0.5;
    let ndc = vec2<f32>((f.x - post.rect.x) / post.rect.z * 2.0 - 1.0, 1.0 - (f.y - post.rect.y) / post.rect.w * 2.0);
    let m = post.inv_view_proj;
    let at = m * vec4<f32>(ndc, d, 1.0);
    let step_x = m[0] * (2.0 / post.rect.z);
    let step_y = m[1] * (-2.0 / post.rect.w);
    let p = at.xyz / at.w;
    let dist = length(post.eye.xyz - p);
    let radius = post.ao.x;
    let radius_px = radius * post.ao.z / max(dist, 0.001);
    // No samples (a look of ao_samples 0) leave the surface open.
    let samples = i32(post.ao.w);
    if (radius_px < 1.0 || samples <= 0) {
        return vec4<f32>(1.0);
    }
    // Each side the nearer neighbour, so that an edge does not bend the normal.
    let hl = at - step_x + m[2] * (above.x - d);
    let hr = at + step_x + m[2] * (below.z - d);
    let hu = at - step_y + m[2] * (above.z - d);
    let hb = at + step_y + m[2] * (below.x - d);
    let to_l = p - hl.xyz / hl.w;
    let to_r = hr.xyz / hr.w - p;
    let to_u = p - hu.xyz / hu.w;
    let to_b = hb.xyz / hb.w - p;
    let ll = dot(to_l, to_l);
    let lu = dot(to_u, to_u);
    var dx = to_l;
    if (dot(to_r, to_r) < ll || ll == 0.0) {
        dx = to_r;
    }
    var dy = to_u;
    if (dot(to_b, to_b) < lu || lu == 0.0) {
        dy = to_b;
    }
    var n = normalize(cross(dy, dx));
    if (dot(n, post.eye.xyz - p) < 0.0) {
        n = -n;
    }
    let noise = fract(52.9829189 * fract(dot(frag.xy, vec2<f32>(0.06711056, 0.00583715))));
    let lo = post.rect.xy;
    let hi = lo + post.rect.zw;
    let reach = min(radius_px, 64.0) / f32(samples);
    let inv_r2 = 1.0 / (radius * radius);
    // The taps turn by the golden angle from the pixel's own start: the
    // direction is rotated each step instead of taking a cosine and sine.
    let start = noise * 6.28318;
    var dir = vec2<f32>(cos(start), sin(start));
    let turn = vec2<f32>(cos(2.39996), sin(2.39996));
    var sum = 0.0;
    // Four taps at a time: their depths are loaded first, so that the loads
    // overlap, then weighed in order. A tap outside the view loads a texel
    // inside it and is left out.
    for (var i = 0; i < samples; i = i + 4) {
        var os: array<vec2<f32>, 4>;
        var ds: array<f32, 4>;
        for (var j = 0; j < 4; j = j + 1) {
            let offset = dir * ((f32(i + j) + 0.5) * reach);
            dir = vec2<f32>(dir.x * turn.x - dir.y * turn.y, dir.x * turn.y + dir.y * turn.x);
            os[j] = trunc(offset);
            ds[j] = textureSampleLevel(depth, nearest, (clamp(pxf + os[j], lo, hi - 1.0) + 0.5) / size, 0);
        }
        for (var j = 0; j < 4; j = j + 1) {
            let o = os[j];
            let q = pxf + o;
            if (i + j >= samples || !(all(q >= lo) && all(q < hi))) {
                continue;
            }
            let h = at + step_x * o.x + step_y * o.y + m[2] * (ds[j] - d);
            let v = h.xyz / h.w - p;
            let vv = dot(v, v);
            let falloff = max(1.0 - vv * inv_r2, 0.0);
            sum = sum + falloff * max(dot(v, n) * inverseSqrt(max(vv, 1e-6)) - 0.15, 0.0);
        }
    }
    let ao = clamp(1.0 - 1.6 * post.ao.y * sum / f32(samples), 0.0, 1.0);
    return vec4<f32>(ao, ao, ao, 1.0);
}
