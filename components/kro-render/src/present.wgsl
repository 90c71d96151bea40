// The last step of the post chain: the picture into the caller's target,
// encoded for a target that holds stored values.

@fragment
fn fs_main(in: PostIn) -> @location(0) vec4<f32> {
    let c = textureLoad(picture, vec2<i32>(floor(in.position.xy)), 0);
    if (post.engine.x > 0.5) {
        return vec4<f32>(pow(max(c.rgb, vec3<f32>(0.0)), vec3<f32>(1.0 / 2.2)), c.a);
    }
    return c;
}
