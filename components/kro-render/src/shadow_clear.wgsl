// The far plane over a whole shadow-map layer: with the depth always
// written, it puts back the clear's 1.0 inside the scissor rectangle.

@vertex
fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    let p = vec2<f32>(f32((i << 1u) & 2u), f32(i & 2u));
    return vec4<f32>(p * 2.0 - 1.0, 1.0, 1.0);
}
