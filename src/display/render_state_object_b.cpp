// The second render-state object; see render_state_object_b.h.
#include "display/render_state_object_b.h"

#include "display/d3d_device.h"

namespace {

// The order must match CRenderStateObjectB's Slot enum, because Draw sends state i to setter i; a
// swap here sets the wrong state.
constexpr CRenderStateObject::Setters kSetters = {
    &CD3DDevice::SetAlphaBlendEnable, &CD3DDevice::SetSrcBlend,  &CD3DDevice::SetDestBlend,
    &CD3DDevice::SetColorOp,          &CD3DDevice::SetColorArg1, &CD3DDevice::SetColorArg2,
    &CD3DDevice::SetAlphaOp,          &CD3DDevice::SetAlphaArg1, &CD3DDevice::SetAlphaArg2,
};

} // namespace

// This static table outlives every object, as the base's stored reference needs.
CRenderStateObjectB::CRenderStateObjectB() : CRenderStateObject(kSetters) {}
