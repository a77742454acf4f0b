// CRenderStateObject: the scene objects that draw nothing, but set nine render states on the
// screen's general device for the tasks after it. Each kind names its nine states and their
// device setters; 255 leaves a state as it is.
#pragma once

#include <array>
#include <cstdint>

#include "display/still_task.h"

class CD3DDevice;

class CRenderStateObject : public CStillTask {
public:
    static constexpr size_t kStateCount = 9;
    using Setter = int (CD3DDevice::*)(DWORD);
    using Setters = std::array<Setter, kStateCount>;

    // Every state back to 255 (left as it is).
    void Reset() { m_states.fill(255); }
    std::array<uint8_t, kStateCount>& States() { return m_states; }

    bool GetBounds(RECT*) override { return false; }
    // 0 disabled or applied; 1 no context.
    int Draw(IDirectDrawSurface7* target, const RECT* output, CScreen* context) override;
    int OnDeviceRestore() override { return 0; }

protected:
    // setters outlives the object (each kind passes its static table).
    explicit CRenderStateObject(const Setters& setters) : m_setters(setters) { Reset(); }

private:
    const Setters& m_setters;
    std::array<uint8_t, kStateCount> m_states{};
};
