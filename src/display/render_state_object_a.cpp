// The first render-state object; see render_state_object_a.h.
#include "display/render_state_object_a.h"

#include "display/d3d_device.h"

namespace {

// The order must match CRenderStateObjectA's Slot enum, because Draw sends state i to setter i; a
// swap here sets the wrong render state.
constexpr CRenderStateObject::Setters kSetters = {
    &CD3DDevice::SetCullMode,         &CD3DDevice::SetShadeMode, &CD3DDevice::SetColorKeyEnable,
    &CD3DDevice::SetAlphaBlendEnable, &CD3DDevice::SetSrcBlend,  &CD3DDevice::SetDestBlend,
    &CD3DDevice::SetAlphaTestEnable,  &CD3DDevice::SetAlphaRef,  &CD3DDevice::SetAlphaFunc,
};

} // namespace

// This static table outlives every object, as the base's stored reference needs.
CRenderStateObjectA::CRenderStateObjectA() : CRenderStateObject(kSetters) {}
