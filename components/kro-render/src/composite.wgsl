// The remastered look's composite: occlusion on the indirect light, height
// fog, exposure and grade in linear light, the neutral tone map, then lift,
// gamma, gain and vignette on the display values.

struct Post {
    inv_view_proj: mat4x4<f32>,
    eye: vec4<f32>,
    sun_dir: vec4<f32>,
    sun_colour: vec4<f32>,
    // rgb fog colour, w density at the base height
    fog_colour: vec4<f32>,
    // base height, falloff, most fog, distance before fog
    fog: vec4<f32>,
    // exposure, 1 when the target holds stored values, view shown
    tone: vec4<f32>,
    rect: vec4<f32>,
    ao: vec4<f32>,
    // x sky probe row, y fog_sky
    sky: vec4<f32>,
    // temperature, saturation, contrast, vignette
    grade: vec4<f32>,
    tint: vec4<f32>,
    lift: vec4<f32>,
    gamma: vec4<f32>,
    gain: vec4<f32>,
}

@group(0) @binding(0) var hdr: texture_2d<f32>;
@group(0) @binding(1) var depth: texture_depth_2d;
@group(0) @binding(2) var<uniform> post: Post;
@group(0) @binding(3) var share: texture_2d<f32>;
@group(0) @binding(4) var occlusion: texture_2d<f32>;
@group(0) @binding(5) var probes: texture_2d<f32>;
@group(0) @binding(6) var nearest: sampler;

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

fn world_at(px: vec2<i32>, d: f32) -> vec3<f32> {
    let f = vec2<f32>(px) + 0.5;
    let ndc = vec2<f32>((f.x - post.rect.x) / post.rect.z * 2.0 - 1.0, 1.0 - (f.y - post.rect.y) / post.rect.w * 2.0);
    let w = post.inv_view_proj * vec4<f32>(ndc, d, 1.0);
    return w.xyz / w.w;
}

// The occlusion around px, blurred over 4 x 4 pixels by world distance.
// The homogeneous world point is linear in the pixel and the depth, so each
// tap steps the centre's by whole pixels and the change of depth.
fn blurred(px: vec2<i32>, d: f32, centre: vec3<f32>) -> f32 {
    let lo = whole(post.rect.xy);
    let hi = lo + whole(post.rect.zw) - 1;
    var occ: array<f32, 16>;
    if (all(px - 2 >= lo) && all(px + 1 <= hi)) {
        // Inside the view no tap is clamped: four gathers of 2 x 2 (w the
        // top-left texel, z top-right, x bottom-left, y bottom-right).
        let size = vec2<f32>(textureDimensions(occlusion));
        let a = textureGather(0, occlusion, nearest, (vec2<f32>(px) + vec2<f32>(-1.0, -1.0)) / size);
        let b = textureGather(0, occlusion, nearest, (vec2<f32>(px) + vec2<f32>(1.0, -1.0)) / size);
        let c = textureGather(0, occlusion, nearest, (vec2<f32>(px) + vec2<f32>(-1.0, 1.0)) / size);
        let e = textureGather(0, occlusion, nearest, (vec2<f32>(px) + vec2<f32>(1.0, 1.0)) / size);
        occ = array<f32, 16>(a.w, a.z, b.w, b.z, a.x, a.y, b.x, b.y, c.w, c.z, e.w, e.z, c.x, c.y, e.x, e.y);
    } else {
        for (var k = 0; k < 16; k = k + 1) {
            occ[k] = textureLoad(occlusion, clamp(px + vec2<i32>(k % 4 - 2, k / 4 - 2), lo, hi), 0).r;
        }
    }
    var least = 1.0;
    var most = 0.0;
    for (var k = 0; k < 16; k = k + 1) {
        least = min(least, occ[k]);
        most = max(most, occ[k]);
    }
    // One value throughout: every weighting gives it back.
    if (least == most) {
        return least;
    }
    let f = vec2<f32>(px) + 0.5;
    let ndc = vec2<f32>((f.x - post.rect.x) / post.rect.z * 2.0 - 1.0, 1.0 - (f.y - post.rect.y) / post.rect.w * 2.0);
    let m = post.inv_view_proj;
    let at = m * vec4<f32>(ndc, d, 1.0);
    let step_x = m[0] * (2.0 / post.rect.z);
    let step_y = m[1] * (-2.0 / post.rect.w);
    // exp(-distance / scale) as a power of two.
    let k_exp = -1.442695 / (0.02 * length(centre - post.eye.xyz) + 0.05);
    var sum = 0.0;
    var total = 0.0;
    for (var k = 0; k < 16; k = k + 1) {
        let q = clamp(px + vec2<i32>(k % 4 - 2, k / 4 - 2), lo, hi);
        let o = vec2<f32>(q - px);
        let h = at + step_x * o.x + step_y * o.y + m[2] * (textureLoad(depth, q, 0) - d);
        let weight = exp2(length(h.xyz / h.w - centre) * k_exp);
        sum = sum + occ[k] * weight;
        total = total + weight;
    }
    return sum / max(total, 1e-4);
}

// The fog between the eye and w: a density that thins with height.
fn fog_amount(w: vec3<f32>) -> f32 {
    let ray = w - post.eye.xyz;
    let dist = max(length(ray) - post.fog.w, 0.0);
    let b = post.fog.y;
    let h0 = max(post.eye.y - post.fog.x, 0.0);
    let h1 = max(w.y - post.fog.x, 0.0);
    let e0 = exp(-b * h0);
    var mean = e0;
    if (abs(b * (h1 - h0)) > 1e-4) {
        mean = (e0 - exp(-b * h1)) / (b * (h1 - h0));
    }
    return min(1.0 - exp(-post.fog_colour.w * dist * mean), post.fog.z);
}

// The shoulder of the neutral tone map (no toe).
fn neutral(c: vec3<f32>) -> vec3<f32> {
    let start = 0.76;
    let desaturation = 0.15;
    let peak = max(c.r, max(c.g, c.b));
    if (peak < start) {
        return c;
    }
    let d = 1.0 - start;
    let new_peak = 1.0 - d * d / (peak + d - start);
    let scaled = c * new_peak / peak;
    let g = 1.0 - 1.0 / (desaturation * (peak - new_peak) + 1.0);
    return mix(scaled, vec3<f32>(new_peak), g);
}

@fragment
fn fs_main(@builtin(position) frag: vec4<f32>) -> @location(0) vec4<f32> {
    let px = whole(floor(frag.xy));
    let picture = textureLoad(hdr, px, 0);
    var c = picture.rgb;
    let d = textureLoad(depth, px, 0);
    let world = world_at(px, d);
    let s = textureLoad(share, px, 0).r;
    var ao = 1.0;
    // Light without an indirect part (share 0) keeps its colour whatever
    // the occlusion: only the occlusion view needs it there.
    if (d < 1.0 && post.ao.y > 0.0 && (s > 0.0 || post.tone.z == 1.0)) {
        ao = blurred(px, d, world);
        c = c * mix(1.0, ao, s);
    }
    if (post.tone.z == 1.0) {
        return vec4<f32>(ao, ao, ao, 1.0);
    }
    if (post.tone.z == 2.0) {
        return vec4<f32>(s, s, s, 1.0);
    }
    // Where nothing was drawn there is no fog (mixing by 0 keeps c).
    if (d < 1.0) {
        let f = fog_amount(world);
        let dir = normalize(world - post.eye.xyz);
        let towards_sun = pow(max(dot(dir, post.sun_dir.xyz), 0.0), 8.0);
        let sky = textureLoad(probes, vec2<i32>(0, i32(post.sky.x)), 0).rgb / 3.5449;
        let scattered = mix(post.fog_colour.rgb, sky, post.sky.y) + post.sun_colour.rgb * towards_sun * 0.35;
        c = mix(c, scattered, f);
    }

    let t = post.grade.x;
    c = c * post.tone.x * vec3<f32>(1.0 + 0.25 * t, 1.0, 1.0 - 0.25 * t) * post.tint.rgb;
    let lum = vec3<f32>(0.2126, 0.7152, 0.0722);
    c = max(mix(vec3<f32>(dot(c, lum)), c, post.grade.y), vec3<f32>(0.0));
    // A power of 1 (no contrast, no gamma) and a vignette of 0 change nothing.
    if (post.grade.z != 1.0) {
        c = 0.18 * pow(c / 0.18, vec3<f32>(post.grade.z));
    }
    c = neutral(c);

    var v = pow(max(c, vec3<f32>(0.0)), vec3<f32>(1.0 / 2.2));
    v = v * (post.gain.rgb - post.lift.rgb) + post.lift.rgb;
    if (any(post.gamma.rgb != vec3<f32>(1.0))) {
        v = pow(max(v, vec3<f32>(0.0)), 1.0 / max(post.gamma.rgb, vec3<f32>(0.01)));
    }
    if (post.grade.w != 0.0) {
        let uv = (frag.xy - post.rect.xy) / post.rect.zw - 0.5;
        v = v * (1.0 - post.grade.w * smoothstep(0.3, 0.8, length(uv * vec2<f32>(post.rect.z / post.rect.w, 1.0)) * 0.8));
    }
    v = clamp(v, vec3<f32>(0.0), vec3<f32>(1.0));
    if (post.tone.y == 1.0) {
        return vec4<f32>(v, picture.a);
    }
    return vec4<f32>(pow(v, vec3<f32>(2.2)), picture.a);
}
