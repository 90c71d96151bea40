// The 2D layer: quads placed in the 512 x 512 screen, coloured with 0.5 as
// full intensity.

struct VsOut {
    @builtin(position) clip: vec4<f32>,
    @location(0) uv: vec2<f32>,
    @location(1) colour: vec4<f32>,
};

@group(0) @binding(0) var picture: texture_2d<f32>;
@group(0) @binding(1) var picture_sampler: sampler;
@group(1) @binding(0) var<uniform> span: vec4<f32>;

@vertex
fn vs_main(@location(0) position: vec2<f32>, @location(1) uv: vec2<f32>, @location(2) colour: vec4<f32>) -> VsOut {
    let k = (position - span.xy) / (span.zw - span.xy);
    var out: VsOut;
    out.clip = vec4<f32>(2.0 * k.x - 1.0, 1.0 - 2.0 * k.y, 0.0, 1.0);
    out.uv = uv;
    out.colour = colour;
    return out;
}

@fragment
fn fs_main(in: VsOut) -> @location(0) vec4<f32> {
    let t = textureSample(picture, picture_sampler, in.uv);
    return vec4<f32>(min(t.rgb * in.colour.rgb * 2.0, vec3<f32>(1.0)), t.a * in.colour.a);
}
