// The render-state objects' shared drawing; see render_state_object.h.
#include "display/render_state_object.h"

#include "display/screen.h"

int CRenderStateObject::Draw(IDirectDrawSurface7*, const RECT*, CScreen* context)
{
    if (!IsEnabled())
        return 0;
    if (context == nullptr)
        return 1;
    // States go to their setters in table order, and the setters' results are ignored, so a
    // refused state still answers 0.
    for (size_t i = 0; i < kStateCount; ++i)
        if (m_states[i] != 255)
            (context->*m_setters[i])(m_states[i]);
    return 0;
}
