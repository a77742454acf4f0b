// CStillTask: a task with no place of its own on the screen: at (0, 0), never moved, sized or hit.
#pragma once

#include "display/task.h"

class CStillTask : public CTask {
public:
    LONG GetX() const override { return 0; }
    LONG GetY() const override { return 0; }
    void SetPosition(LONG, LONG) override {}
    void SetSize(LONG, LONG) override {}
    void SetSizeAndPosition(LONG, LONG, LONG, LONG) override {}
    void MoveBy(LONG, LONG) override {}
    bool HitTest(LONG, LONG, bool) override { return false; }
    bool Overlaps(CTask*) override { return false; }
};
