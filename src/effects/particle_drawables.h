// The drawables of weather particles, drawn by the thousand a frame, so that their parts of a redraw
// cost little more than their pixels.
//
// CParticleSprite: the sprite of one weather particle. The effect makes it on a picture of its own
// and then only moves it, fades it and steps its frame, so the scene's plan of it need not ask the
// picture for its pixels, size and clip each time (a crowd of small particles is planned thousands
// of times a frame): they are taken once when the picture has loaded. The blend by source alpha
// below full opacity goes to the rows as well. Any other state (scaled, turned, another picture)
// plans as every sprite does.
#pragma once

#include "drawing/primitive_object.h"
#include "drawing/sprite.h"

class CImage;

// What a particle's plan reads of its picture, taken once after loading.
struct ParticlePicture {
    const CImage* image = nullptr;
    const BYTE* bits = nullptr;
    LONG pitch = 0;
    LONG width = 0, height = 0;
    RECT clip{0, 0, 0, 0}; // the picture's clip rectangle cut to its bounds
    bool plain = false;    // 32-bit pixels and no colour key

    void Take(const CImage* picture);
};

class CParticleSprite final : public CSprite {
public:
    // The picture outlives the sprite.
    explicit CParticleSprite(const ParticlePicture* picture) : m_picture(picture) {}

    bool PlanRegion(const CImage* target, const RECT& rect, DrawPlan& plan) const override;
    void DrawPlannedRows(CImage* target, const DrawPlan& plan, LONG top, LONG bottom) override;

private:
    const ParticlePicture* m_picture;
};

// CRainDrop: a rain particle's streak, a rectangle shape one pixel wide blended towards its colour.
// Its parts go straight to the column kernel where the pixel library would fill them by it; any
// other shape or level draws as every shape does.
class CRainDrop final : public CPrimitiveObject {
public:
    void DrawRegion(CImage* target, const RECT& rect) override;
};
