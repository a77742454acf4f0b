// The backlog window: the text log drawn again page by page over a darkened screen, scrolled by
// keys, the wheel and a scroll bar, with a page's voice played again on a click, or its logged
// scene shown behind the backlog when it has no voice.
//
// The log's height and the drawing use the same step per entry (a message's name line, its
// layout height and the gap after it), so the last page ends exactly at the largest scroll.
#include <algorithm>
#include <cstring>
#include <vector>

#include "display/image_object.h"
#include "drawing/draw_list.h"
#include "drawing/glyph_font.h"
#include "drawing/sprite.h"
#include "platform/app_config.h"
#include "platform/cpu_info.h"
#include "raster/color_kernels.h"
#include "raster/image.h"
#include "raster/row_kernels.h"
#include "script/message_window.h"
#include "script/tgs_frame.h"
#include "script/tgs_host_link.h"
#include "sound/sound_player.h"
#include "winapi/text.h"

namespace {

// Length in milliseconds of the opening and closing fades.
constexpr uint32_t kFadeMs = 200;
// The shade's alpha at full fade. Other alphas scale it by alpha * 140 / 255, so alpha 128 gives
// the shade 70.
constexpr int kShadeAlpha = 140;
// By the scene view at 6000 lying behind the shade at 5000, lower numbers are in front: the bar
// over the pages, and the pages over the shade.
constexpr uint32_t kShadePriority = 5000, kTextPriority = 4500, kBarPriority = 4000;
constexpr uint32_t kSceneViewPriority = 6000; // behind the shade
// The scroll bar column starts right where the backlog pages end.
constexpr int kBarX = CTgsFrame::kBacklogWidth;
constexpr int kButtonSize = 32;

// Slots of m_scrollSprites and m_scrollImages, in the same order as kBarFiles in RunBacklog.
enum : size_t { kBar = 0, kFrame = 1, kUp = 2, kDown = 3 };

void Colour(CGlyphFont* font, uint8_t r, uint8_t g, uint8_t b)
{
    font->SetTextColor(r, g, b);
}

// The glyphs write colour only: a page's coverage becomes its alpha (the page starts black, so
// the brightest channel is how much ink a pixel holds).
void InkToAlpha(CImage& image)
{
    // The pitch minus 4 * width gives the padding bytes at the end of each row, which the row
    // kernel skips. The MMX kernel is used when g_bUseMmx is set.
    const int width = image.GetWidth(), height = image.GetHeight();
    (g_bUseMmx ? BrightestToAlphaRows32Mmx : BrightestToAlphaRows32)(image.GetBits(), image.GetPitch() - 4 * width,
                                                                     width, height);
}

} // namespace

// For a message the height is its name line (only when named), plus its layout height, plus the
// gap. With a line of 20 and a layout of 60, that is 80 plus the gap. A choice list takes one line
// per text. Both are capped at the page maximum, and scenes take no room.
int32_t CTgsFrame::BacklogEntryHeight(const TextLogEntry& e) const
{
    if (e.type == 0) {
        const int64_t h = (e.message.name.empty() ? 0 : m_backlogLine) + int64_t{e.message.layoutHeight} +
                          kBacklogPageGap;
        return static_cast<int32_t>(std::min<int64_t>(h, kBacklogMaxPageHeight));
    }
    if (e.type == 1)
        return static_cast<int32_t>(std::min<int64_t>(int64_t{m_backlogLine} * int64_t(e.choices.texts.size()),
                                                      kBacklogMaxPageHeight));
    return 0;
}

bool CTgsFrame::PrepareBacklog()
{
    // The message window is created once and kept across openings. It needs the overlay list and
    // font 2.
    if (!m_backlogWindow) {
        CDrawList* list = m_canvas != nullptr ? m_canvas->GetOverlayList() : nullptr;
        if (list == nullptr || !m_fonts[2])
            return false;
        auto window = std::make_unique<CMessageWindow>();
        if (window->Create(list, kTextPriority, kBacklogWidth - 20, kScreenHeight, 0, 0, m_fonts[2].get(),
                           m_fonts[3].get(), 0) != 0)
            return false;
        window->SetMargins(0, 0, 0, 0, false);
        window->SetVisible(false);
        m_backlogWindow = std::move(window);
    }
    // The line step is at least 1, so line scrolling always moves.
    m_backlogLine = std::max(1, m_backlogWindow->LineStep());
    int64_t height = 0;
    // Heights are summed in 64 bits and clamped to INT32_MAX.
    for (int32_t i = 0; i < m_textLog.Count(); ++i) {
        TextLogEntry* e = m_textLog.GetEntry(i);
        if (e == nullptr)
            continue;
        // A page logged without its height (as the engine logs them) takes the height its text
        // is drawn in: without it the page's picture would end above its text.
        if (e->type == 0 && e->message.layoutHeight == 0)
            e->message.layoutHeight = m_backlogWindow->DrawnTextHeight(
                e->message.data.data(), static_cast<uint32_t>(e->message.data.size()));
        height += BacklogEntryHeight(*e);
    }
    m_backlogHeight = static_cast<int32_t>(std::min<int64_t>(height, INT32_MAX));
    return true;
}

const CImage* CTgsFrame::BacklogPage(int i) const
{
    // Outside the shown pages these accessors give null, 0 or an empty string.
    return i >= 0 && i < m_backlogPageCount ? m_backlogPages[static_cast<size_t>(i)].image.get() : nullptr;
}

int32_t CTgsFrame::BacklogPageY(int i) const
{
    return i >= 0 && i < m_backlogPageCount ? m_backlogPages[static_cast<size_t>(i)].y : 0;
}

const std::string& CTgsFrame::BacklogPageVoice(int i) const
{
    // A static empty string gives the out-of-range case something to return by reference.
    static const std::string none;
    return i >= 0 && i < m_backlogPageCount ? m_backlogPages[static_cast<size_t>(i)].voice : none;
}

int CTgsFrame::DrawBacklogPages(int32_t scroll, bool keepDrawn)
{
    // Every record is hidden first, and only the pages placed below become visible again.
    for (BacklogPageRecord& page : m_backlogPages) {
        if (page.sprite)
            page.sprite->SetVisible(false);
        // Without keepDrawn each record forgets its entries, so every page is drawn again.
        if (!keepDrawn)
            page.first = page.last = -1;
    }
    m_backlogPageCount = 0;
    if (!m_backlogWindow || !m_fonts[2])
        return 0;
    CGlyphFont* font = m_fonts[2].get();
    CDrawList* list = m_canvas->GetOverlayList();
    const int32_t count = m_textLog.Count();
    int64_t top = 0;
    int32_t i = 0;
    // The first entry that reaches the scroll position.
    for (; i < count; ++i) {
        const TextLogEntry* e = m_textLog.GetEntry(i);
        const int32_t h = e != nullptr ? BacklogEntryHeight(*e) : 0;
        // With entries of heights 100 and 100 and a scroll of 150, the search stops at i = 1 with
        // top = 100, so that page stands at y = -50.
        if (top + h > scroll)
            break;
        top += h;
    }
    // Pages are built until the log or the page slots run out, or a page would start below the
    // screen.
    while (i < count && m_backlogPageCount < kBacklogPages && top - scroll < kScreenHeight) {
        const TextLogEntry* first = m_textLog.GetEntry(i);
        // Scene entries have no picture of their own and no height; they only serve as click
        // targets.
        if (first == nullptr || first->type == 2) {
            ++i;
            continue;
        }
        // The entries of one page image: a message group, or one choice list.
        int32_t last = i;
        int64_t height = BacklogEntryHeight(*first);
        // Group 0 is a page of one message. Consecutive messages that share a nonzero group form
        // one image.
        if (first->type == 0 && first->message.group != 0) {
            while (last + 1 < count) {
                const TextLogEntry* next = m_textLog.GetEntry(last + 1);
                if (next == nullptr || next->type != 0 || next->message.group != first->message.group)
                    break;
                height += BacklogEntryHeight(*next);
                ++last;
            }
        }
        BacklogPageRecord& page = m_backlogPages[static_cast<size_t>(m_backlogPageCount)];
        // The image is at least 1 pixel high and no taller than the page maximum.
        const int imageHeight = static_cast<int>(std::clamp<int64_t>(height, 1, kBacklogMaxPageHeight));
        // A scroll step mostly shows the same pages again: one drawn for these entries is reused.
        bool drawn = false;
        // Only slots from the current one on are searched, since earlier slots already hold this
        // call's pages. A match is swapped into the current slot.
        for (size_t j = static_cast<size_t>(m_backlogPageCount); keepDrawn && j < m_backlogPages.size();
             ++j) {
            BacklogPageRecord& kept = m_backlogPages[j];
            if (kept.image && kept.sprite && kept.first == i && kept.last == last &&
                kept.image->GetHeight() == imageHeight) {
                if (&kept != &page)
                    std::swap(kept, page);
                drawn = true;
                break;
            }
        }
        bool fresh = false;
        if (!drawn) {
            page.first = page.last = -1;
            // The picture is reallocated only when its height differs; otherwise it is zeroed to
            // black with no alpha.
            if (!page.image || page.image->GetHeight() != imageHeight) {
                // The sprite leaves its draw list before it is freed, so the list no longer holds
                // it.
                if (page.sprite && page.sprite->GetOwnerList() != nullptr)
                    page.sprite->GetOwnerList()->Remove(page.sprite.get());
                page.sprite.reset();
                page.image = std::make_unique<CImage>();
                if (page.image->Create(kBacklogWidth, imageHeight, 32, 0) != 0) {
                    page.image.reset();
                    // If the image cannot be created, no more pages are built and this slot is not
                    // counted.
                    break;
                }
                fresh = true;
            } else {
                std::memset(page.image->GetBits(), 0,
                            static_cast<size_t>(page.image->GetPitch()) * imageHeight);
            }
            page.voice.clear();
            page.scene = -1;
            int32_t y = 0;
            for (int32_t k = i; k <= last; ++k) {
                const TextLogEntry* e = m_textLog.GetEntry(k);
                if (e->type == 0) {
                    const TextLogMessage& m = e->message;
                    if (!m.name.empty()) {
                        // The name is framed in corner brackets converted once to Shift-JIS.
                        static const std::string open = winapi::Utf8ToSjis("「"),
                                                 close = winapi::Utf8ToSjis("」");
                        std::string& line = m_backlogNameLine;
                        line.assign(open).append(m.name).append(close);
                        // A voiced name is drawn orange. The colour is set back to white after
                        // every string, so each draw starts from white.
                        if (!m.voice.empty())
                            Colour(font, 255, 183, 76);
                        font->DrawString(page.image.get(), 0, y, line.c_str(), nullptr, nullptr);
                        Colour(font, 255, 255, 255);
                        y += m_backlogLine;
                    }
                    // The first voice among the page's messages is the one a click replays.
                    if (page.voice.empty())
                        page.voice = m.voice;
                    m_backlogWindow->DrawText(m.data.data(), static_cast<uint32_t>(m.data.size()),
                                              page.image.get(), 0, y);
                    // This is the same step BacklogEntryHeight counts, so each message starts
                    // where the log's height places it.
                    y += static_cast<int32_t>(std::min<uint32_t>(m.layoutHeight, kBacklogMaxPageHeight)) +
                         kBacklogPageGap;
                } else {
                    const TextLogChoices& c = e->choices;
                    for (size_t n = 0; n < c.texts.size() && y < imageHeight; ++n) {
                        // A missing flag counts as 1. Flag 0 is drawn grey, the selected index
                        // yellow and the rest white.
                        const uint8_t flag = n < c.flags.size() ? c.flags[n] : 1;
                        if (flag == 0)
                            Colour(font, 160, 160, 160);
                        else if (static_cast<int32_t>(n) == c.selected)
                            Colour(font, 238, 224, 0);
                        font->DrawString(page.image.get(), 0, y, c.texts[n].c_str(), nullptr, nullptr);
                        Colour(font, 255, 255, 255);
                        y += m_backlogLine;
                    }
                }
                // Drawing stops once the page maximum is reached.
                if (y >= kBacklogMaxPageHeight)
                    break;
            }
            // A scene entry right after the page's last entry becomes what a click on a voiceless
            // page shows.
            if (last + 1 < count) {
                const TextLogEntry* next = m_textLog.GetEntry(last + 1);
                if (next != nullptr && next->type == 2)
                    page.scene = last + 1;
            }
            InkToAlpha(*page.image);
            page.first = i;
            page.last = last;
        }
        // y may be negative for the first page and is capped at the screen height.
        page.y = static_cast<int32_t>(std::min<int64_t>(top - scroll, kScreenHeight));
        page.height = imageHeight;
        // A newly created image needs a new sprite bound to it.
        if (!page.sprite || fresh) {
            page.sprite = std::make_unique<CSprite>();
            page.sprite->SetImage(page.image.get(), nullptr, 0, page.y);
            page.sprite->SetBlendMode(2);
        } else {
            // The same picture, redrawn or kept: the sprite shows it anew where it now stands.
            page.sprite->SetPosition(0, page.y);
            RECT all{0, 0, kBacklogWidth, imageHeight};
            page.sprite->InvalidateLocalRect(&all);
        }
        page.sprite->SetVisible(true);
        // A sprite already in a draw list is not inserted again.
        if (page.sprite->GetOwnerList() == nullptr && list != nullptr)
            list->Insert(page.sprite.get(), kTextPriority, 0);
        ++m_backlogPageCount;
        top += height;
        i = last + 1;
    }
    m_backlogScroll = scroll;
    // The thumb position depends on m_backlogScroll, so it is placed after the scroll is stored.
    PlaceScrollThumb();
    return m_backlogPageCount;
}

void CTgsFrame::PlaceScrollThumb()
{
    CSprite* thumb = m_scrollSprites[kBar].get();
    if (thumb == nullptr || !m_scrollImages[kBar])
        return;
    // The track lies between the two buttons, and room is the track minus the thumb. On a
    // 600-pixel screen with a 40-pixel thumb, room = 536 - 40 = 496. At half of max scroll the
    // thumb sits at 32 + 248.
    const int32_t track = kScreenHeight - 2 * kButtonSize;
    const int32_t room = std::max(0, track - static_cast<int32_t>(m_scrollImages[kBar]->GetHeight()));
    const int32_t max = BacklogMaxScroll();
    const int32_t at = max > 0 ? static_cast<int32_t>(int64_t{room} * m_backlogScroll / max) : 0;
    thumb->SetPosition(kBarX, kButtonSize + at);
}

void CTgsFrame::ShowBacklogSprites(bool show, int alpha)
{
    for (int i = 0; i < m_backlogPageCount; ++i)
        if (CSprite* s = m_backlogPages[static_cast<size_t>(i)].sprite.get()) {
            s->SetVisible(show);
            s->SetAlpha(static_cast<BYTE>(alpha));
        }
    for (auto& s : m_scrollSprites)
        if (s) {
            // The scroll bar is shown only when the log is taller than the screen.
            s->SetVisible(show && BacklogMaxScroll() > 0);
            s->SetAlpha(static_cast<BYTE>(alpha));
        }
    if (m_backlogShadeSprite) {
        m_backlogShadeSprite->SetVisible(show);
        m_backlogShadeSprite->SetAlpha(static_cast<BYTE>(alpha * kShadeAlpha / 255));
    }
}

int CTgsFrame::FadeObjects(CSprite* const* objects, int count, uint32_t time, int mode, CSprite* shade)
{
    // Fades in unless mode is kFadeObjectsOut. Each step sets every object's alpha and gives the
    // shade the scaled alpha.
    return FadeAlpha(time, mode != kFadeObjectsOut, [&](int alpha) {
        for (int i = 0; i < count; ++i)
            if (objects[i] != nullptr)
                objects[i]->SetAlpha(static_cast<BYTE>(alpha));
        if (shade != nullptr)
            shade->SetAlpha(static_cast<BYTE>(alpha * kShadeAlpha / 255));
    });
}

void CTgsFrame::ReleaseBacklog()
{
    // Each sprite leaves its owner list before it is freed.
    auto drop = [](std::unique_ptr<CSprite>& s) {
        if (s && s->GetOwnerList() != nullptr)
            s->GetOwnerList()->Remove(s.get());
        s.reset();
    };
    for (BacklogPageRecord& page : m_backlogPages) {
        drop(page.sprite);
        page.image.reset();
        page.voice.clear();
        page.scene = -1;
        page.first = page.last = -1;
    }
    m_backlogPageCount = 0;
    for (auto& s : m_scrollSprites)
        drop(s);
    for (auto& image : m_scrollImages)
        image.reset();
    drop(m_backlogShadeSprite);
    m_backlogShade.reset();
    drop(m_sceneViewSprite);
    m_sceneView.reset();
}

// Fails for anything other than a scene entry.
bool CTgsFrame::ShowSceneView(int32_t i)
{
    const TextLogEntry* e = m_textLog.GetEntry(i);
    CDrawList* list = m_canvas != nullptr ? m_canvas->GetOverlayList() : nullptr;
    if (e == nullptr || e->type != 2 || list == nullptr)
        return false;
    auto image = std::make_unique<CImage>();
    // If the scene cannot be rendered, any current view stays as it was.
    if (RenderLoggedScene(e->scene, image.get()) != 0)
        return false;
    if (!m_sceneViewSprite) {
        m_sceneViewSprite = std::make_unique<CSprite>();
        if (list->Insert(m_sceneViewSprite.get(), kSceneViewPriority, 0) != 0) {
            m_sceneViewSprite.reset();
            return false;
        }
    }
    // The sprite takes the new image before m_sceneView drops the old one.
    m_sceneViewSprite->SetImage(image.get(), nullptr, 0, 0);
    m_sceneViewSprite->SetVisible(true);
    m_sceneView = std::move(image);
    RECT all{0, 0, kScreenWidth, kScreenHeight};
    m_sceneViewSprite->InvalidateLocalRect(&all);
    return true;
}

int CTgsFrame::RunBacklog()
{
    // Returns 0 without opening when setup, the host link or the message window is missing.
    if (!m_setUp || m_link == nullptr || !PrepareBacklog())
        return 0;
    CDrawList* list = m_canvas->GetOverlayList();
    // The darkening shade and the scroll bar.
    m_backlogShade = std::make_unique<CImage>();
    // The shade is opaque black, and the sprite alpha decides how dark it looks. If it cannot be
    // created, the backlog runs without it.
    if (m_backlogShade->Create(kScreenWidth, kScreenHeight, 32, 0) == 0) {
        FillRows32(m_backlogShade->GetBits(), m_backlogShade->GetPitch() - 4 * kScreenWidth, kScreenWidth,
                   kScreenHeight, 0xFF000000u);
        m_backlogShadeSprite = std::make_unique<CSprite>();
        m_backlogShadeSprite->SetImage(m_backlogShade.get(), nullptr, 0, 0);
        m_backlogShadeSprite->SetBlendMode(2);
        list->Insert(m_backlogShadeSprite.get(), kShadePriority, 0);
    }
    const char* const kBarFiles[4] = {"SYS/TH_BAR.ELG", "SYS/TH_BARFR.ELG", "SYS/TH_UP.ELG", "SYS/TH_DOWN.ELG"};
    const int kBarY[4] = {kButtonSize, kButtonSize, 0, kScreenHeight - kButtonSize};
    for (size_t i = 0; i < 4; ++i) {
        // A picture that fails to load leaves its sprite null, and the rest of the bar works
        // without it.
        m_scrollImages[i] = LoadPicture(kBarFiles[i]);
        if (!m_scrollImages[i])
            continue;
        m_scrollSprites[i] = std::make_unique<CSprite>();
        m_scrollSprites[i]->SetImage(m_scrollImages[i].get(), nullptr, kBarX, kBarY[i]);
        m_scrollSprites[i]->SetBlendMode(2);
        // The thumb over the track.
        list->Insert(m_scrollSprites[i].get(), i == kBar ? kBarPriority + 1 : kBarPriority, 0);
    }
    // The menu is hidden for the backlog and shown again at the end only if it was shown before.
    const bool barShown = m_menuShown != 0;
    if (m_menuSprite)
        m_menuSprite->SetVisible(false);
    for (CControl* c : m_menuItems)
        if (c != nullptr)
            c->SetVisible(false);
    const int32_t max = BacklogMaxScroll();
    // The backlog opens at the largest scroll, with the newest entries at the bottom.
    DrawBacklogPages(max);
    // fastSystemScreens replaces both fades with a direct show or hide.
    const bool quick = g_pAppConfig != nullptr && g_pAppConfig->fastSystemScreens != 0;
    PlaySystemSound(1);
    int result = 0;
    auto fade = [&](bool in) {
        if (quick) {
            ShowBacklogSprites(in, 255);
            return 0;
        }
        // A fade-in starts with everything visible at alpha 0.
        if (in)
            ShowBacklogSprites(true, 0);
        // The pages and the scroll bar (when shown) fade together over the shade.
        std::vector<CSprite*> objects;
        for (int i = 0; i < m_backlogPageCount; ++i)
            objects.push_back(m_backlogPages[static_cast<size_t>(i)].sprite.get());
        for (auto& s : m_scrollSprites)
            if (s && s->IsVisible())
                objects.push_back(s.get());
        if (m_sceneViewSprite)
            objects.push_back(m_sceneViewSprite.get());
        const int r = FadeObjects(objects.data(), static_cast<int>(objects.size()), kFadeMs,
                                  in ? 0 : kFadeObjectsOut, m_backlogShadeSprite.get());
        if (!in)
            ShowBacklogSprites(false, 255);
        return r;
    };
    // A failed fade-in skips the loop, and the result is -1.
    if (fade(true) < 0)
        result = -1;
    bool hidden = false;
    bool dragging = false;
    while (result == 0) {
        // When StepFrame returns 0, the result is -1 and the closing fade is skipped.
        if (StepFrame() == 0) {
            result = -1;
            break;
        }
        if (m_backlogWindow)
            m_backlogWindow->Update(Clock());
        TgsInput in;
        m_link->ReadInput(&in);
        if (in.cancel)
            break;
        // Hide toggles the whole backlog. While it is hidden, every input except cancel and hide
        // is ignored.
        if (in.hide) {
            hidden = !hidden;
            PlaySystemSound(3);
            ShowBacklogSprites(!hidden, 255);
            continue;
        }
        if (hidden)
            continue;
        int32_t scroll = m_backlogScroll;
        // Scrolling the wheel down with nothing to scroll, or while at the bottom, closes the
        // backlog.
        if (max == 0) {
            if (in.wheel < 0)
                break;
        } else {
            if (in.wheel < 0 && scroll >= max)
                break;
            if (in.pageUp)
                scroll -= kScreenHeight;
            if (in.pageDown)
                scroll += kScreenHeight;
            if (in.wheel > 0 || in.lineUp)
                scroll -= m_backlogLine;
            if (in.wheel < 0 || in.lineDown)
                scroll += m_backlogLine;
            if (in.home)
                scroll = 0;
            if (in.end)
                scroll = max;
        }
        int mx = 0, my = 0;
        m_link->GetMousePos(&mx, &my);
        // The scroll bar: its buttons step a line, a drag of the track sets the position.
        if (max > 0 && mx >= kBarX && mx < kScreenWidth) {
            if (in.click && my < kButtonSize)
                scroll -= m_backlogLine;
            else if (in.click && my >= kScreenHeight - kButtonSize)
                scroll += m_backlogLine;
            else if (in.click)
                dragging = true;
        }
        // A drag lasts only while the button is held.
        if (!in.held)
            dragging = false;
        if (dragging && m_scrollImages[kBar]) {
            const int32_t thumb = static_cast<int32_t>(m_scrollImages[kBar]->GetHeight());
            const int32_t room = std::max(1, kScreenHeight - 2 * kButtonSize - thumb);
            // The scroll follows the thumb's centre under the pointer. With room 496, max 1000 and
            // a 40-pixel thumb, my = 32 + 20 + 248 gives a scroll of 500.
            scroll = static_cast<int32_t>(int64_t{my - kButtonSize - thumb / 2} * max / room);
        }
        scroll = std::clamp(scroll, 0, max);
        // The pages are redrawn only when the scroll changed, and keepDrawn reuses pages already
        // drawn.
        if (scroll != m_backlogScroll)
            DrawBacklogPages(scroll, true);
        // A click on a page: its voice again, or its scene behind the backlog.
        if (in.click && mx < kBarX) {
            for (int p = 0; p < m_backlogPageCount; ++p) {
                const BacklogPageRecord& page = m_backlogPages[static_cast<size_t>(p)];
                if (my < page.y || my >= page.y + page.height)
                    continue;
                // A page without a voice shows its scene; otherwise its voice plays again. Only
                // the first page under the pointer is handled.
                if (page.voice.empty() && page.scene >= 0) {
                    ShowSceneView(page.scene);
                    break;
                }
                // When the voice starts, music is playing and the config asks for it, the music is
                // ducked. Level 50 passes -1.0 and any other level passes level / 100, so 30 gives
                // 0.3.
                if (!page.voice.empty() && PlayVoiceNow(page.voice.c_str(), false) == 0 && g_pAppConfig != nullptr &&
                    g_pAppConfig->lowerBgmForVoice && g_pSoundManager != nullptr && g_pSoundManager->IsMusicPlaying()) {
                    const uint8_t level = g_pAppConfig->bgmLevelForVoice;
                    g_pSoundManager->StartVoiceDucking(g_pSoundManager->GetTaskScheduler(), kVoiceChannel,
                                                       level == 50 ? -1.0 : level * 0.01);
                }
                break;
            }
        }
    }
    // The closing sound and fade happen only when the loop ended normally.
    if (result == 0) {
        PlaySystemSound(2);
        if (fade(false) < 0)
            result = -1;
    }
    // The pages, bar, shade and scene view are freed. The message window is kept hidden for the
    // next opening.
    ReleaseBacklog();
    if (m_backlogWindow)
        m_backlogWindow->SetVisible(false);
    StopVoiceIfAsked(0xFF);
    if (barShown) {
        if (m_menuSprite)
            m_menuSprite->SetVisible(true);
        for (CControl* c : m_menuItems)
            if (c != nullptr)
                c->SetVisible(true);
    }
    return result;
}
