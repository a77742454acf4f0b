// CPlacedTask: a task shown at a screen position, unscaled or at an explicit size (0 in a
// component: its own), both stored as given.
#pragma once

#include "display/task.h"

class CPlacedTask : public CTask {
public:
    LONG GetX() const override { return m_x; }
    LONG GetY() const override { return m_y; }
    void SetPosition(LONG x, LONG y) override
    {
        m_x = x;
        m_y = y;
    }
    void SetSize(LONG width, LONG height) override
    {
        m_w = width;
        m_h = height;
    }
    void SetSizeAndPosition(LONG width, LONG height, LONG x, LONG y) override
    {
        SetSize(width, height);
        SetPosition(x, y);
    }

protected:
    LONG m_x = 0, m_y = 0; // the screen position
    LONG m_w = 0, m_h = 0; // the explicit size
};
