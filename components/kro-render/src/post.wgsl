// The interface of the packs' post passes: the uniform, the bindings, the
// vertex stage and the helpers. A pass's text follows and gives fs_main.

struct Post {
    inv_view_proj: mat4x4<f32>,
    eye: vec4<f32>,
    rect: vec4<f32>,
    // target width, height and their inverses
    size: vec4<f32>,
    time: vec4<f32>,
    params: array<vec4<f32>, 2>,
    // x 1 when the caller's target holds stored values
    engine: vec4<f32>,
}

@group(0) @binding(0) var picture: texture_2d<f32>;
@group(0) @binding(1) var picture_sampler: sampler;
@group(0) @binding(2) var depth_map: texture_depth_2d;
@group(0) @binding(3) var<uniform> post: Post;

struct PostIn {
    @builtin(position) position: vec4<f32>,
    @location(0) uv: vec2<f32>,
}

@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> PostIn {
    let p = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));
    var out: PostIn;
    out.position = vec4<f32>(p * 2.0 - 1.0, 0.0, 1.0);
    out.uv = vec2<f32>(p.x, 1.0 - p.y);
    return out;
}

// The pass's number i (0 to 7).
fn param(i: u32) -> f32 {
    return post.params[min(i, 7u) / 4u][i % 4u];
}

// The target's texture coordinate of a point of the view.
fn target_uv(uv: vec2<f32>) -> vec2<f32> {
    return (post.rect.xy + uv * post.rect.zw) * post.size.zw;
}

// The picture at uv, kept half a pixel inside the view.
fn picture_at(uv: vec2<f32>) -> vec4<f32> {
    let half = 0.5 / post.rect.zw;
    return textureSampleLevel(picture, picture_sampler, target_uv(clamp(uv, half, 1.0 - half)), 0.0);
}

// The depth at uv: 0 at the near plane, 1 at the far one and where nothing was drawn.
fn depth_at(uv: vec2<f32>) -> f32 {
    let lo = vec2<i32>(post.rect.xy);
    let px = clamp(vec2<i32>(target_uv(uv) * post.size.xy), lo, lo + vec2<i32>(post.rect.zw) - 1);
    return textureLoad(depth_map, px, 0);
}

fn world_at(uv: vec2<f32>) -> vec3<f32> {
    let w = post.inv_view_proj * vec4<f32>(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth_at(uv), 1.0);
    return w.xyz / w.w;
}
