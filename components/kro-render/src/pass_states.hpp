#pragma once
// Pipeline states more than one pass of the renderer builds from: the
// vertex layout of ModelVertex (the model pipelines of both looks and the
// shadow pipelines) and the blend records' colour targets (the overlay and
// the effects pass).

#include "kro_render/overlay.hpp"

namespace kro_render {

const WGPUVertexBufferLayout& model_vertex_layout();

// A record's blending, the same for colour and alpha.
WGPUBlendState blend_state(const BlendRecord& rec);
// A colour target of the format with the record's channels, blending with
// `blend` (which must outlive the target) when the record blends.
WGPUColorTargetState blend_target(const BlendRecord& rec, WGPUTextureFormat format, const WGPUBlendState& blend);

}  // namespace kro_render
