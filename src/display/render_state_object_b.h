// CRenderStateObjectB (scene object type 10): a render-state object (render_state_object.h) for
// blend enable, source blend, destination blend, and texture stage 0's colour op, arg 1, arg 2,
// alpha op, arg 1, arg 2.
#pragma once

#include "display/render_state_object.h"

class CRenderStateObjectB : public CRenderStateObject {
public:
    enum Slot : uint8_t {
        kBlendEnable, kSourceBlend, kDestinationBlend, kColorOp, kColorArg1, kColorArg2, kAlphaOp,
        kAlphaArg1, kAlphaArg2, kCount
    };
    static_assert(kCount == kStateCount);

    CRenderStateObjectB();
    void SetState(Slot slot, uint8_t value) { States()[slot] = value; }

    uint8_t GetType() const override { return kSceneRenderStateB; }
};
