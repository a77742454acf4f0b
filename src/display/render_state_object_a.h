// CRenderStateObjectA (scene object type 9): a render-state object (render_state_object.h) for
// cull, shade, colour key, blend enable, source blend, destination blend, alpha test, alpha
// reference and alpha function.
#pragma once

#include "display/render_state_object.h"

class CRenderStateObjectA : public CRenderStateObject {
public:
    enum Slot : uint8_t {
        kCull, kShade, kColorKey, kBlendEnable, kSourceBlend, kDestinationBlend, kAlphaTest, kAlphaRef,
        kAlphaFunc, kCount
    };
    static_assert(kCount == kStateCount);

    CRenderStateObjectA();
    void SetState(Slot slot, uint8_t value) { States()[slot] = value; }

    uint8_t GetType() const override { return kSceneRenderStateA; }
};
