// The scenario frame's layers and sprites: background pages and the sprite slots of the three
// groups, each kept for the front and the back page, their pictures, colour modes, placement and
// priorities. A picture shown by both pages is held twice (HoldImage) and freed by its last
// holder; a colour mode or pixel operation first gives the page or slot a copy of its own.
#include "script/tgs_layers.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "display/display_objects.h"
#include "display/image_object.h"
#include "display/surface_sprite.h"
#include "drawing/draw_list.h"
#include "drawing/kad_file.h"
#include "drawing/scene.h"
#include "drawing/sprite.h"
#include "effects/layer_effect.h"
#include "files/object_plugin_manager.h"
#include "files/path_utils.h"
#include "platform/decimal_text.h"
#include "raster/fill_ops.h"
#include "raster/image.h"
#include "raster/pixel_lib_ops.h"
#include "script/text_log.h"
#include "script/tgs_frame.h"
#include "sound/sound_player.h"
#include "winapi/int_clamp.h"
#include "winapi/kernel_string.h"

namespace {

// Gives false when the record's field is empty or name is null, so an empty record never matches a
// request; otherwise the two names are compared without regard to case.
bool SameName(const char* field, const char* name)
{
    return field[0] != 0 && name != nullptr && lstrcmpiA(field, name) == 0;
}

// Tone, greyscale, colourise and invert by mode; unknown modes change nothing.
void ApplyColourMode(CImage& image, uint8_t mode)
{
    // Modes 1 and 2 both greyscale first, and mode 2 then colourises the grey result. Mode 0 and
    // anything above 6 land in default. Callers narrow the range first: the layer path passes 0
    // for modes above 4, the sprite path for modes above 6.
    switch (mode) {
    case 1:
        Grayscale(image, nullptr);
        break;
    case 2:
        Grayscale(image, nullptr);
        Colorize(image, 152, 128, 107, 24, 0, -4, nullptr);
        break;
    case 3:
        Invert(image, 0, nullptr);
        break;
    case 4:
        image.AdjustBrightness(150, nullptr);
        break;
    case 5:
        Colorize(image, 132, 132, 126, 8, 8, -9, nullptr);
        break;
    case 6:
        Colorize(image, 125, 120, 131, -13, 2, 0, nullptr);
        break;
    default:
        break;
    }
}

// 0 the mode may be applied; 2 another mode is on (3 on 3 restores and is allowed).
int CheckColourMode(uint8_t current, uint8_t mode)
{
    // Examples: current 0 and mode 5 give 0; current 1 and mode 2 give 2; current 3 and mode 3
    // give 0. Mode 0 always gives 0, since it applies no colour change.
    if (mode == 0 || current == 0 || (mode == 3 && current == 3))
        return 0;
    return 2;
}

uint8_t NextColourMode(uint8_t current, uint8_t mode)
{
    // Mode 0 keeps the current mode because only flips are being applied. A second mode 3 on a
    // picture already at 3 records 0: current 0 with mode 3 gives 3, and mode 3 again gives 0.
    if (mode == 0)
        return current;
    return mode == 3 && current == 3 ? 0 : mode;
}

void Flip(CImage& image, uint8_t flipX, uint8_t flipY)
{
    // Each non-zero flag runs its op once on the picture. Callers record the flags by toggling
    // with xor, so a second request for the same flag records 0 again.
    if (flipX != 0)
        PixelLibOp14(image, nullptr);
    if (flipY != 0)
        PixelLibOp16(image, nullptr);
}

// The file part of a name, without folders.
std::string FilePart(const char* name)
{
    // The zeroed buffer makes a null name, or one of MAX_PATH bytes or more, come back as an empty
    // string; GetFileName is never called for those.
    char file[MAX_PATH] = {};
    if (name != nullptr && std::strlen(name) < MAX_PATH)
        GetFileName(name, file, true);
    return file;
}

} // namespace

namespace {

// Cancels a page's animation and frees its group file (the effect never reads it after its cancel).
void ReleaseAnimation(TgsPageRecord& p)
{
    // CreateLayerEffect is given &p.animation as the effect's slot. When no object manager exists
    // or Cancel fails, the effect's owner slot is set to null so it no longer refers to this
    // record.
    if (p.animation != nullptr) {
        if (g_pObjectManager == nullptr || !g_pObjectManager->Cancel(p.animation))
            p.animation->SetOwnerSlot<CLayerEffect>(nullptr);
        p.animation = nullptr;
    }
    // The group file is deleted only after the cancel or detach above. The layer name is cleared
    // and the state set back to 0, so a released page looks as if no animation was ever loaded.
    delete p.animationFile;
    p.animationFile = nullptr;
    p.animationState = 0;
    p.layerName[0] = 0;
}

} // namespace

// ---- free helpers ----

void CopyRecordName(char (&field)[32], const char* name)
{
    // CutSjis keeps at most sizeof field - 1 bytes, so the terminator written after the copy
    // always fits in the 32-byte field. A null name is stored as an empty one.
    const std::string cut = CutSjis(name != nullptr ? name : "", sizeof field - 1);
    std::memcpy(field, cut.data(), cut.size());
    field[cut.size()] = 0;
}

// Only the file part is read. Example: "pics\bg12b.png" gives prefix bg, number 12 and letter B,
// so group 2 and variant 2. With the table {-1, 5, -2, 12, 14, 0}, -1 opens group 1 (skipped), 5
// is ignored, -2 opens group 2, and 12 matches, returning 2. Letter A yields 1, while B and C both
// yield 2. A missing prefix, digit run or letter gives 0.
uint32_t BackgroundVariant(const char* name, const std::vector<int32_t>& table)
{
    const std::string file = FilePart(name);
    const char* p = file.c_str();
    if ((p[0] != 'B' && p[0] != 'b') || (p[1] != 'G' && p[1] != 'g'))
        return 0;
    p += 2;
    if (*p < '0' || *p > '9')
        return 0;
    int64_t number = 0;
    while (*p >= '0' && *p <= '9') {
        number = number * 10 + (*p - '0');
        // A digit run past INT32_MAX is refused rather than wrapped, because no table entry could
        // equal it.
        if (number > INT32_MAX)
            return 0;
        ++p;
    }
    // Clearing bit 0x20 upper-cases a lower-case letter. Any other character, such as the '.' in
    // "bg12.png", falls outside A to C and yields 0.
    const char letter = static_cast<char>(*p & ~0x20);
    if (letter < 'A' || letter > 'C')
        return 0;
    const int32_t group = letter - 'A' + 1;
    const uint32_t variant = letter == 'A' ? 1 : 2;
    // The letter's group: from the entry -group to the next header or the end.
    bool inGroup = false, empty = true;
    // A zero entry ends the table, a negative entry is a group header, and a header that follows
    // the wanted group ends the search. Positive entries outside the wanted group are skipped.
    for (const int32_t v : table) {
        if (v == 0)
            break;
        if (v < 0) {
            if (inGroup)
                break;
            inGroup = v == -group;
            continue;
        }
        if (!inGroup)
            continue;
        empty = false;
        if (v == number)
            return variant;
    }
    // A header with no numbers after it matches every number. For {-2, -1, 7, 0}, group 2 is
    // entered and left at once, so empty stays true and the variant is returned. A group whose
    // header is never found gives 0.
    return inGroup && empty ? variant : 0;
}

// Layout as read: byte 0 is skipped, bytes 1 to 4 are a little-endian length, and 6-byte entries
// follow. Each entry holds a signed 16-bit key in bytes 0 to 1 and a signed 16-bit result in bytes
// 4 to 5; bytes 2 to 3 are never read. A missing key returns 0, the same value as a stored 0.
int32_t FindPictureOffset(const uint8_t* chain, size_t size, int32_t key)
{
    if (chain == nullptr || size < 5)
        return 0;
    const uint32_t length =
        chain[1] | (uint32_t(chain[2]) << 8) | (uint32_t(chain[3]) << 16) | (uint32_t(chain[4]) << 24);
    // The length counts its own four bytes; the block never reaches past the chain.
    if (length < 4)
        return 0;
    // Example: length 16 leaves 12 data bytes, which is two entries. If only 9 bytes follow the
    // header, data becomes 9 and one entry is read; a partial entry at the end is skipped.
    const size_t data = std::min<size_t>(length - 4, size - 5);
    const uint8_t* entry = chain + 5;
    for (size_t at = 0; at + 6 <= data; at += 6) {
        const auto k = static_cast<int16_t>(entry[at] | (entry[at + 1] << 8));
        if (k == key)
            return static_cast<int16_t>(entry[at + 4] | (entry[at + 5] << 8));
    }
    return 0;
}

// ---- records ----

std::array<int32_t, 11> TgsPageRecord::LogWords() const
{
    // The word order is x, y, left, top, width, height, colour, mode, flags, frame and zoom.
    // RenderLoggedScene reads the same positions back, except word 9, the frame. Without a view,
    // word 2 is -1 and words 3 to 5 are 0.
    const bool view = viewLeft != -1;
    // A saved state can hold any edges: the sizes are held at the 32-bit limits.
    return {
        x,
        y,
        viewLeft,
        view ? viewTop : 0,
        view ? ClampToInt32(int64_t{viewRight} - viewLeft) : 0,
        view ? ClampToInt32(int64_t{viewBottom} - viewTop) : 0,
        static_cast<int32_t>(colour),
        colourMode,
        flipX | (flipY << 1) | (letterbox << 2),
        frame,
        static_cast<int32_t>(std::clamp(zoom * 1000.0, -2147483648.0, 2147483647.0)),
    };
}

std::array<int32_t, 7> TgsSpriteRecord::LogWords() const
{
    // Words 1 and 2 (colour mode, and flips packed as bit 0 for x and bit 1 for y) are the ones
    // RenderLoggedScene applies to each logged sprite.
    return {positionMode, colourMode, flipX | (flipY << 1), offScreen, character, originX, originY};
}

void TgsPageRecord::CopyFieldsFrom(const TgsPageRecord& o)
{
    // Only descriptive fields are copied. image, renderImage, rendered and the animation fields
    // are left as they are, so no picture or effect gains a second holder through this copy.
    std::memcpy(name, o.name, sizeof name);
    std::memcpy(layerName, o.layerName, sizeof layerName);
    variant = o.variant;
    colour = o.colour;
    colourMode = o.colourMode;
    flipX = o.flipX;
    flipY = o.flipY;
    letterbox = o.letterbox;
    mosaic = o.mosaic;
    x = o.x;
    y = o.y;
    viewLeft = o.viewLeft;
    viewTop = o.viewTop;
    viewRight = o.viewRight;
    viewBottom = o.viewBottom;
    angle = o.angle;
    frame = o.frame;
    zoom = o.zoom;
}

void TgsSpriteRecord::CopyFieldsFrom(const TgsSpriteRecord& o)
{
    // sprite, image and effect are not copied, so the destination keeps whatever it already holds.
    // priority does come across, unlike in the page version.
    std::memcpy(name, o.name, sizeof name);
    character = o.character;
    x = o.x;
    y = o.y;
    originX = o.originX;
    originY = o.originY;
    priority = o.priority;
    positionMode = o.positionMode;
    colourMode = o.colourMode;
    flipX = o.flipX;
    flipY = o.flipY;
    mosaic = o.mosaic;
    offScreen = o.offScreen;
    reload = o.reload;
}

// ---- set-up and teardown ----

void CTgsFrame::InitLayers()
{
    // Records are laid out front page first, then back page. Both pages get priorities base,
    // base+100, base+200 and so on, so group B's five slots get base to base+400. Restack depends
    // on these steps of 100.
    auto bind = [](TgsSpriteRecord* records, TgsSpriteRecord** pointers, int perPage, int32_t base) {
        for (int page = 0; page < 2; ++page) {
            for (int i = 0; i < perPage; ++i) {
                TgsSpriteRecord& r = records[page * perPage + i];
                r.priority = base + 100 * i;
                pointers[page * perPage + i] = &r;
            }
        }
    };
    bind(m_groupA.data(), m_pSpritesA.data(), 3, kGroupBase[0]);
    bind(m_groupB.data(), m_pSpritesB.data(), 5, kGroupBase[1]);
    bind(m_groupC.data(), m_pSpritesC.data(), 3, kGroupBase[2]);
    // The page pointers always start at record 0 for the front page and record 1 for the back
    // page.
    m_pFrontPage = &m_pages[0];
    m_pBackPage = &m_pages[1];
}

void CTgsFrame::ReleaseLayers()
{
    for (uint8_t page = 0; page < 2; ++page) {
        // Sprites go first because ReleaseSprite removes them from the page scene. The scene then
        // lets go of the background before the picture is dropped, so it never keeps a freed
        // image.
        ResetSpriteGroups(page, -1);
        TgsPageRecord& p = Page(page);
        ReleaseAnimation(p);
        if (CScene* scene = PageScene(page)) {
            scene->ReleaseBackgroundWork();
            scene->SetBackgroundImage(nullptr, 0, 0, true);
        }
        DropImage(p.image);
        // renderImage is never counted in m_imageRefs, so it is deleted directly rather than
        // dropped.
        delete p.renderImage;
        p = TgsPageRecord{};
    }
    // Resetting the records wiped the page pointers, and Restack may have moved sprite priorities.
    // Binding again restores base+100*i for every slot and sets the front and back page pointers
    // once more.
    InitLayers();
}

void CTgsFrame::DetachScreens()
{
    // The swap handler is removed first so the canvas stops calling CarryWindowsToFront on this
    // frame.
    if (m_canvas != nullptr)
        m_canvas->SetSceneSwapHandler(nullptr, nullptr);
    if (m_ownBackCanvas) {
        // The canvas is only told to forget the back canvas if it is still the frame's own one; a
        // back canvas set by something else is left in place.
        if (m_canvas != nullptr && m_canvas->GetBackCanvas() == m_ownBackCanvas.get())
            m_canvas->SetBackCanvas(nullptr);
        m_ownBackCanvas.reset();
    }
    m_pScreens = {};
}

int CTgsFrame::AttachScreens()
{
    // Screen 0 is the canvas and screen 1 its back canvas; 1 is returned when either cannot be
    // had.
    m_pScreens = {m_canvas, nullptr};
    if (m_canvas == nullptr)
        return 1;
    if (m_canvas->GetBackCanvas() == nullptr) {
        // A canvas without a back page gets one of the frame's own, of its size.
        const CImage* image = m_canvas->GetImage();
        auto back = std::make_unique<CSurfaceSprite>();
        if (image == nullptr || back->Create(image->GetWidth(), image->GetHeight(), 32, 2) != 0 ||
            m_canvas->SetBackCanvas(back.get()) != 0)
            return 1;
        m_ownBackCanvas = std::move(back);
    }
    m_pScreens[1] = m_canvas->GetBackCanvas();
    // The handler receives this as its context. DetachScreens clears it, which is the only place
    // in this code that removes it.
    m_canvas->SetSceneSwapHandler([](void* self) { static_cast<CTgsFrame*>(self)->CarryWindowsToFront(); }, this);
    return 0;
}

CScene* CTgsFrame::PageScene(uint8_t page) const
{
    const CImageObject* front = Screen(0);
    const bool behind = m_scenesBehind != 0 && front != nullptr && front->HasFilter();
    // Normally page 0 uses screen 0's scene and page 1 uses screen 1's. When m_scenesBehind is set
    // and the front screen has a filter, the pairing is swapped: page 0 uses screen 1 and page 1
    // uses screen 0.
    CImageObject* screen = Screen(behind ? (page != 0 ? 0 : 1) : page);
    return screen != nullptr ? screen->GetScene() : nullptr;
}

TgsSpriteRecord* const* CTgsFrame::GetSpriteGroup(int group, uint8_t page, int* count)
{
    // Any non-zero page selects the back half of the pointer array, for example group B's pointers
    // 5 to 9. Group sizes are 3, 5 and 3; an unknown group gives a count of 0 and null.
    const size_t half = page != 0 ? 1 : 0;
    switch (group) {
    case 0:
        *count = 3;
        return m_pSpritesA.data() + half * 3;
    case 1:
        *count = 5;
        return m_pSpritesB.data() + half * 5;
    case 2:
        *count = 3;
        return m_pSpritesC.data() + half * 3;
    default:
        *count = 0;
        return nullptr;
    }
}

TgsSpriteRecord* CTgsFrame::FindSpriteSlot(int slot, uint8_t page, int group)
{
    int count = 0;
    TgsSpriteRecord* const* records = GetSpriteGroup(group, page, &count);
    if (records == nullptr || slot < 0 || slot >= count)
        return nullptr;
    return records[slot];
}

// ---- image counts ----

namespace {

// A copy of image for one holder of a shared picture; null when it cannot be made.
CImage* CopyImage(const CImage* image)
{
    // Pixels are copied first; then the alpha flag, the two user values and any extra data follow.
    // On failure nothing of the original is changed and null comes back.
    auto* copy = new CImage;
    if (copy->CopyFrom(image, 0) != 0) {
        delete copy;
        return nullptr;
    }
    copy->SetAlphaFlag(image->HasAlpha());
    copy->SetUserValue1(image->GetUserValue1());
    copy->SetUserValue2(image->GetUserValue2());
    if (image->GetExtraDataSize() != 0)
        copy->SetExtraData(image->GetExtraData(), image->GetExtraDataSize());
    return copy;
}

} // namespace


void CTgsFrame::HoldImage(CImage* image)
{
    if (image == nullptr)
        return;
    // The holder list is searched linearly by pointer. A picture already listed gains one count, a
    // new one starts at 1; a picture shown on both pages reaches 2.
    for (auto& [held, count] : m_imageRefs) {
        if (held == image) {
            ++count;
            return;
        }
    }
    m_imageRefs.emplace_back(image, 1);
}

void CTgsFrame::DropImage(CImage* image)
{
    if (image == nullptr)
        return;
    for (auto it = m_imageRefs.begin(); it != m_imageRefs.end(); ++it) {
        if (it->first == image) {
            // Example: a count of 2 becomes 1 and the picture stays. A count of 1 removes the
            // entry and deletes the picture.
            if (--it->second == 0) {
                m_imageRefs.erase(it);
                delete image;
            }
            return;
        }
    }
    // Because unknown pictures are deleted here, a picture passed in must either be held or belong
    // to the caller.
    delete image; // never held: the caller's own
}

bool CTgsFrame::IsImageShared(const CImage* image) const
{
    for (const auto& [held, count] : m_imageRefs) {
        if (held == image)
            return count > 1;
    }
    return false;
}

CImage* CTgsFrame::TakeImage(CImage* image)
{
    if (image == nullptr)
        return nullptr;
    // An unshared picture leaves the list without being deleted and goes to the caller as its own.
    if (!IsImageShared(image)) {
        std::erase_if(m_imageRefs, [image](const auto& e) { return e.first == image; });
        return image;
    }
    // A shared picture stays with its other holder. The caller's hold is dropped even when the
    // copy fails, in which case null is returned.
    CImage* copy = CopyImage(image);
    DropImage(image);
    return copy;
}

// ---- background pages ----

namespace {

void ShowPage(CScene* scene, const TgsPageRecord& p)
{
    if (scene == nullptr)
        return;
    // With no picture, the page shows its colour instead.
    if (p.image == nullptr) {
        scene->SetBackgroundImage(nullptr, 0, 0, false);
        scene->SetBackgroundColor(p.colour, true);
        return;
    }
    // While zoomed, x and y are the zoom's centre, not the picture's place.
    const bool zoomed = p.viewLeft == -1 && p.zoom != 0;
    // A rendered page shows its render image while one exists. A view rectangle wins over zoom:
    // zoom is only used when viewLeft is -1.
    scene->SetBackgroundImage(p.rendered != 0 && p.renderImage != nullptr ? p.renderImage : p.image,
                              zoomed ? 0 : p.x, zoomed ? 0 : p.y, true);
    if (p.viewLeft != -1) {
        const RECT view{p.viewLeft, p.viewTop, p.viewRight, p.viewBottom};
        scene->SetBackgroundView(0, 0, CTgsFrame::kScreenWidth, CTgsFrame::kScreenHeight, &view);
    } else if (p.zoom != 0) {
        scene->SetBackgroundRotateZoom(p.x, p.y, p.angle, p.zoom);
    }
}

} // namespace

int CTgsFrame::RenderLoggedScene(const TextLogScene& logged, CImage* target)
{
    // The target is first made screen-sized, at 32 bits. Failure here or in SetTarget returns 1
    // before anything is drawn.
    if (target == nullptr || target->Create(kScreenWidth, kScreenHeight, 32, 0) != 0)
        return 1;
    // The pictures and sprites outlive the scene, whose list lets them go first.
    CImage picture;
    std::vector<std::unique_ptr<CImage>> images;
    std::vector<std::unique_ptr<CSprite>> sprites;
    CScene scene;
    if (scene.SetTarget(target, true) != 0)
        return 1;
    const auto& w = logged.words;
    TgsPageRecord page;
    page.x = w[0];
    page.y = w[1];
    // The view is kept only with a real left edge and a positive width and height. The right and
    // bottom edges are capped at INT32_MAX, so left 2147483000 with width 1000 ends at INT32_MAX.
    if (w[2] != -1 && w[4] > 0 && w[5] > 0) {
        page.viewLeft = w[2];
        page.viewTop = w[3];
        page.viewRight = static_cast<int32_t>(std::min<int64_t>(int64_t{w[2]} + w[4], INT32_MAX));
        page.viewBottom = static_cast<int32_t>(std::min<int64_t>(int64_t{w[3]} + w[5], INT32_MAX));
    }
    page.colour = static_cast<uint32_t>(w[6]);
    // A zoom word of 0 or less leaves the page unzoomed; 1500 becomes 1.5.
    page.zoom = w[10] > 0 ? w[10] / 1000.0 : 0;
    // If the background name is empty, too long or fails to load, page.image stays null and
    // ShowPage fills with the logged colour.
    if (!logged.background.empty() && logged.background.size() < MAX_PATH &&
        picture.Load(logged.background.c_str(), nullptr, 0, 0) == 0) {
        ApplyColourMode(picture, static_cast<uint8_t>(w[7]));
        Flip(picture, static_cast<uint8_t>(w[8] & 1), static_cast<uint8_t>((w[8] & 2) != 0));
        // The bars are the same ones SetLayerColorMode paints: 75 rows at the top and 75 rows
        // starting at row 525.
        if ((w[8] & 4) != 0) {
            picture.FillRect32XYWH(0, 0, kScreenWidth, 75, 0xFF000000);
            picture.FillRect32XYWH(0, 525, kScreenWidth, 75, 0xFF000000);
        }
        // The page points at the local picture without holding it, so it never reaches
        // m_imageRefs.
        page.image = &picture;
    }
    ShowPage(&scene, page);
    // In the log's order, each over the ones before.
    for (const TextLogSceneItem& item : logged.items) {
        auto image = std::make_unique<CImage>();
        if (item.name.empty() || item.name.size() >= MAX_PATH || image->Load(item.name.c_str(), nullptr, 0, 0) != 0)
            continue;
        ApplyColourMode(*image, static_cast<uint8_t>(item.words[1]));
        Flip(*image, static_cast<uint8_t>(item.words[2] & 1), static_cast<uint8_t>((item.words[2] & 2) != 0));
        auto sprite = std::make_unique<CSprite>();
        sprite->SetImage(image.get(), nullptr, item.x, item.y);
        if (image->HasAlpha())
            sprite->SetBlendMode(2);
        // A failed insert leaves both unique_ptrs to be freed at the end of this iteration, and
        // the item is skipped.
        if (scene.GetList().Insert(sprite.get(), 0, 0) != 0)
            continue;
        images.push_back(std::move(image));
        sprites.push_back(std::move(sprite));
    }
    // Redraw runs while every picture and sprite is still alive.
    scene.Redraw(nullptr, nullptr, 0, 0);
    return 0;
}

int CTgsFrame::LoadLayerImage(const char* name, uint8_t page)
{
    // The transition is ended and the page's background effects reset before the record changes,
    // so neither acts on a picture that is being replaced.
    StopTransition();
    ResetBackgroundEffects(page, false);
    TgsPageRecord& p = Page(page);
    if (name == nullptr || *name == 0)
        return ClearLayer(p.colour, page);
    // Reloading the same name is skipped only while the placement is untouched: no offset, flip,
    // zoom, frame or view. The colour mode and letterbox are not part of this test.
    if (SameName(p.name, name) && p.image != nullptr && p.x == 0 && p.y == 0 && p.flipX == 0 && p.flipY == 0 &&
        p.zoom == 0 && p.frame == -1 && p.viewLeft == -1)
        return 0;
    CopyRecordName(p.name, name);
    p.x = p.y = 0;
    p.viewLeft = -1;
    p.viewTop = p.viewRight = p.viewBottom = 0;
    p.flipX = p.flipY = p.letterbox = p.mosaic = 0;
    p.colourMode = 0;
    p.zoom = 0;
    p.angle = 0;
    p.frame = -1;
    p.rendered = 0;
    // The variant is worked out from the stored name, which may have been cut to 31 bytes.
    p.variant = BackgroundVariant(p.name, m_bgTable);
    auto* image = new CImage;
    // The new picture is loaded before the old one is dropped. The scene's background work is then
    // released so it no longer uses the old picture.
    const bool loaded = image->Load(p.name, nullptr, 0, 0) == 0;
    DropImage(p.image);
    p.image = nullptr;
    if (CScene* scene = PageScene(page))
        scene->ReleaseBackgroundWork();
    // A failed load clears the name and shows the page's colour; the old picture is already gone.
    if (!loaded) {
        delete image;
        p.name[0] = 0;
        ShowPage(PageScene(page), p);
        return 1;
    }
    HoldImage(image);
    p.image = image;
    ShowPage(PageScene(page), p);
    return 0;
}

int CTgsFrame::ClearLayer(uint32_t colour, uint8_t page)
{
    // A running transition has swapped the page records but not yet the scenes: ended first, the
    // page's scene is the one that shows its picture, and no scene keeps the picture dropped here.
    StopTransition();
    TgsPageRecord& p = Page(page);
    // Any animation on the page goes as well, so a cleared page shows only its colour.
    ReleaseAnimation(p);
    DropImage(p.image);
    p.image = nullptr;
    p.name[0] = 0;
    p.variant = 0;
    p.colour = colour;
    p.colourMode = 0;
    p.flipX = p.flipY = p.letterbox = p.mosaic = 0;
    p.x = p.y = 0;
    p.viewLeft = -1;
    p.viewTop = p.viewRight = p.viewBottom = 0;
    p.angle = 0;
    p.zoom = 0;
    p.frame = -1;
    p.rendered = 0;
    if (CScene* scene = PageScene(page))
        scene->ReleaseBackgroundWork();
    ShowPage(PageScene(page), p);
    return 0;
}

int CTgsFrame::SetLayerColor(uint32_t colour, uint8_t page)
{
    TgsPageRecord& p = Page(page);
    p.colour = colour;
    // With a picture present, the colour is only stored; ShowPage uses it once the picture is
    // gone.
    if (p.image == nullptr)
        ShowPage(PageScene(page), p);
    return 0;
}

bool CTgsFrame::UnshareLayerImage(uint8_t page)
{
    TgsPageRecord& p = Page(page);
    // Returns true only when a copy replaced a shared picture. Because false covers both not
    // shared and copy failed, callers check IsImageShared afterwards.
    if (p.image == nullptr || !IsImageShared(p.image))
        return false;
    CImage* copy = CopyImage(p.image);
    if (copy == nullptr)
        return false;
    DropImage(p.image);
    HoldImage(copy);
    p.image = copy;
    // The scene is shown again because it still points at the original picture, which the other
    // page keeps.
    ShowPage(PageScene(page), p);
    return true;
}

// Returns 1 when there is no picture or no copy could be made, 2 when another colour mode blocks
// this one, and 0 otherwise.
int CTgsFrame::SetLayerColorMode(uint8_t mode, uint8_t flipX, uint8_t flipY, uint8_t letterbox, uint8_t page)
{
    TgsPageRecord& p = Page(page);
    if (p.image == nullptr)
        return 1;
    if (CheckColourMode(p.colourMode, mode) != 0)
        return 2;
    if (mode == 0 && flipX == 0 && flipY == 0 && letterbox == 0)
        return 0;
    UnshareLayerImage(page);
    if (IsImageShared(p.image))
        return 1; // no copy could be made: the other page's picture stays as it is
    // Modes above 4 still pass CheckColourMode with their real value but are applied and recorded
    // as 0. Example: mode 5 on an untinted page applies no colour, leaves colourMode at 0, and
    // still carries out the requested flips.
    ApplyColourMode(*p.image, mode > 4 ? 0 : mode);
    p.colourMode = NextColourMode(p.colourMode, mode > 4 ? 0 : mode);
    Flip(*p.image, flipX, flipY);
    p.flipX ^= flipX != 0 ? 1 : 0;
    p.flipY ^= flipY != 0 ? 1 : 0;
    // The bars are painted into the pixels. The flag is only ever set here, never cleared;
    // clearing happens on load or clear.
    if (letterbox != 0) {
        p.letterbox = 1;
        p.image->FillRect32XYWH(0, 0, kScreenWidth, 75, 0xFF000000);
        p.image->FillRect32XYWH(0, 525, kScreenWidth, 75, 0xFF000000);
    }
    ShowPage(PageScene(page), p);
    return 0;
}

int CTgsFrame::ApplyLayerPixelOp(uint8_t amount, uint8_t page)
{
    TgsPageRecord& p = Page(page);
    if (p.image == nullptr)
        return 1;
    // A flipped picture is refused with 2 before any copy is made.
    if (p.flipX != 0 || p.flipY != 0)
        return 2;
    UnshareLayerImage(page);
    if (IsImageShared(p.image))
        return 1;
    PixelLibOp13(*p.image, amount, amount, 0, 0);
    p.mosaic = amount;
    ShowPage(PageScene(page), p);
    return 0;
}

int CTgsFrame::SetLayerOffset(int32_t x, int32_t y, uint8_t page)
{
    TgsPageRecord& p = Page(page);
    p.x = x;
    p.y = y;
    p.frame = -1;
    CScene* scene = PageScene(page);
    // Under zoom, x and y were the zoom centre. The zoom is therefore dropped and the page shown
    // in full again, rather than just moved.
    if (p.zoom != 0) {
        p.zoom = 0;
        p.angle = 0;
        if (scene != nullptr) {
            scene->ReleaseBackgroundWork();
            ShowPage(scene, p);
        }
        return 0;
    }
    if (scene != nullptr)
        scene->SetBackgroundPosition(x, y, true);
    return 0;
}

int CTgsFrame::SetLayerViewRect(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t page)
{
    TgsPageRecord& p = Page(page);
    CScene* scene = PageScene(page);
    // A width or height of zero or less removes the view.
    if (width <= 0 || height <= 0) {
        p.viewLeft = -1;
        p.viewTop = p.viewRight = p.viewBottom = 0;
    } else {
        p.viewLeft = std::clamp(x, 0, kScreenWidth);
        p.viewTop = std::clamp(y, 0, kScreenHeight);
        // Each edge is clamped to the screen, and the right edge never falls below the left.
        // Example: x=-50 with width 30 gives left 0 and right clamped from -20 up to 0, an empty
        // view.
        p.viewRight = static_cast<int32_t>(std::clamp<int64_t>(int64_t{x} + width, p.viewLeft, kScreenWidth));
        p.viewBottom = static_cast<int32_t>(std::clamp<int64_t>(int64_t{y} + height, p.viewTop, kScreenHeight));
        // Zoom is cleared because ShowPage lets a view win over zoom, and only one of them may be
        // set.
        p.zoom = 0;
    }
    if (scene != nullptr) {
        scene->ReleaseBackgroundWork();
        ShowPage(scene, p);
    }
    return 0;
}

int CTgsFrame::RenderLayer(bool on, uint8_t page, bool value)
{
    TgsPageRecord& p = Page(page);
    CScene* scene = PageScene(page);
    if (scene == nullptr)
        return 1;
    if (!on) {
        p.rendered = 0;
        ShowPage(scene, p);
        return 0;
    }
    // The render image is made once at screen size and kept for later renders; ReleaseLayers
    // deletes it.
    if (p.renderImage == nullptr) {
        p.renderImage = new CImage;
        if (p.renderImage->Create(kScreenWidth, kScreenHeight, 32, 0) != 0) {
            delete p.renderImage;
            p.renderImage = nullptr;
            return 1;
        }
    }
    // When rendering fails, rendered keeps its old value and the scene keeps its old background.
    if (scene->RenderToImage(p.renderImage, 0, kDrawAny, value) != 0)
        return 1;
    p.rendered = 1;
    scene->SetBackgroundImage(p.renderImage, 0, 0, true);
    return 0;
}

int CTgsFrame::StartLayerZoom(int32_t x, int32_t y, const char* zoomText, uint8_t page)
{
    EffectCallbackFunc apply =
        g_pObjectPluginManager != nullptr ? g_pObjectPluginManager->FindCallbackFunc2("bg_zoom") : nullptr;
    // -2 means the "bg_zoom" callback is not available; any other non-zero result comes from the
    // callback itself.
    if (apply == nullptr)
        return -2;
    CEffectArgs in;
    in.AddObject(Screen(page));
    in.AddInt(x);
    in.AddInt(y);
    in.AddText(zoomText);
    CEffectArgs out;
    const int r = apply(in, &out);
    if (r != 0)
        return r;
    TgsPageRecord& p = Page(page);
    p.x = p.y = 0;
    p.zoom = 0;
    // The callback's output ints 4 to 7 are read as left, top, width and height, and become the
    // page's view. The scene is not shown again here.
    p.viewLeft = out.IntAt(4);
    p.viewTop = out.IntAt(5);
    p.viewRight = ClampToInt32(int64_t{p.viewLeft} + out.IntAt(6));
    p.viewBottom = ClampToInt32(int64_t{p.viewTop} + out.IntAt(7));
    return 0;
}

int CTgsFrame::SetLayerZoom(int32_t angle, const char* zoomText, int32_t x, int32_t y, uint8_t page)
{
    TgsPageRecord& p = Page(page);
    CScene* scene = PageScene(page);
    // Without a picture or a scene, the zoom is only reset and 0 is returned.
    if (p.image == nullptr || scene == nullptr) {
        p.zoom = 0;
        return 0;
    }
    // Text that cannot be read counts as 1.0; a zoom of 0 or less is refused with 1.
    const double zoom = ReadDecimalText(zoomText, 1.0);
    if (zoom <= 0)
        return 1;
    // The zoom counts as taken if the scene accepts it, or if background work exists afterwards.
    if (!scene->SetBackgroundRotateZoom(x, y, angle, zoom) && scene->GetBackgroundWork() == nullptr)
        return 1;
    p.zoom = zoom;
    p.angle = angle;
    p.x = x;
    p.y = y;
    p.viewLeft = -1;
    return 0;
}


int CTgsFrame::LoadLayerAnimation(const char* file, int32_t group, int32_t entry, uint8_t page)
{
    TgsPageRecord& p = Page(page);
    ReleaseAnimation(p);
    // The MAX_PATH check also guarantees that the folder copy below keeps its zero terminator.
    if (file == nullptr || *file == 0 || std::strlen(file) >= MAX_PATH)
        return 1;
    auto* kad = new CKadFile;
    if (kad->Load(file) != 0) {
        delete kad;
        return 1;
    }
    // The frame files lie beside the group file.
    char folder[MAX_PATH] = {};
    std::memcpy(folder, file, std::strlen(file));
    SplitPath(folder, nullptr);
    // The group file is attached to the record before the effect is created, so ReleaseAnimation
    // frees it when creation fails.
    p.animationFile = kad;
    if (CreateLayerEffect("bg_anime", Screen(page), CEffectArgs::Of(static_cast<CGroupFile*>(kad), folder, group, entry, 1, 1),
                          &p.animation) != 0) {
        ReleaseAnimation(p);
        return 2;
    }
    CopyRecordName(p.layerName, file);
    p.animationState = 1;
    p.animationGroup = group;
    p.animationEntry = entry;
    return 0;
}

int CTgsFrame::ControlLayerAnimation(int mode, int32_t x, int32_t y, uint8_t page)
{
    if (mode < 0 || mode > 5)
        return 1;
    TgsPageRecord& p = Page(page);
    if (p.animation == nullptr)
        return 2;
    // Mode 1 drops the page's picture before SetParams is called. A later failure returning 3 does
    // not bring the picture back.
    if (mode == 1) {
        // The animation's frames take the place of the page's picture.
        DropImage(p.image);
        p.image = nullptr;
        p.name[0] = 0;
    }
    if (p.animation->SetParams(mode, x, y) != 0)
        return 3;
    // Modes 1 and 3 set the state to 1, mode 2 to 2 and mode 4 to 0. Modes 0 and 5 leave the state
    // unchanged.
    if (mode == 1 || mode == 3)
        p.animationState = 1;
    else if (mode == 2)
        p.animationState = 2;
    else if (mode == 4)
        p.animationState = 0;
    return 0;
}

// ---- sprites ----

void CTgsFrame::ReleaseSprite(TgsSpriteRecord& r, uint8_t page)
{
    // The effect is cancelled or detached exactly as in ReleaseAnimation.
    if (r.effect != nullptr) {
        if (g_pObjectManager == nullptr || !g_pObjectManager->Cancel(r.effect))
            r.effect->SetOwnerSlot<CLayerEffect>(nullptr);
        r.effect = nullptr;
    }
    if (r.sprite != nullptr) {
        // The sprite is removed from the scene before it is deleted, and its picture is dropped
        // only after the sprite is gone.
        if (CScene* scene = PageScene(page))
            scene->GetList().Remove(r.sprite);
        delete r.sprite;
        r.sprite = nullptr;
    }
    DropImage(r.image);
    r.image = nullptr;
    r.name[0] = 0;
    // priority is left untouched, so an emptied slot keeps its place in the group's order.
    r.character = -1;
    r.colourMode = 0;
    r.flipX = r.flipY = r.mosaic = 0;
    r.offScreen = 0;
    r.positionMode = -1;
    r.reload = 0;
}

int CTgsFrame::LoadSpriteImage(int slot, const char* name, uint8_t page, int group, bool reload)
{
    TgsSpriteRecord* r = FindSpriteSlot(slot, page, group);
    if (r == nullptr)
        return 1;
    if (name == nullptr || *name == 0) {
        ReleaseSprite(*r, page);
        return 0;
    }
    // The same name is reloaded only when the slot is marked reload or the caller asks for it.
    if (SameName(r->name, name) && r->sprite != nullptr && r->reload == 0 && !reload)
        return 0;
    // The position survives the reload; the record is cleared first, and AttachSpritePicture needs
    // an empty slot.
    const int32_t x = r->x, y = r->y;
    ReleaseSprite(*r, page);
    if (!AttachSpritePicture(*r, name, page))
        return 2;
    CImage* image = r->image;
    CSprite* sprite = r->sprite;
    // The picture's bottom centre stands at the record's position.
    r->originX = image->GetWidth() / 2;
    r->originY = image->GetHeight();
    r->x = x;
    r->y = y;
    sprite->SetPosition(r->Left(), r->Top());
    // character stays INT32_MAX unless the sound manager returns a non-negative value for the file
    // part of the name.
    int32_t character = INT32_MAX;
    if (g_pSoundManager != nullptr) {
        const int found = g_pSoundManager->PlayVoice(-2, FilePart(r->name).c_str(), 0, nullptr);
        if (found >= 0)
            character = found;
    }
    r->character = character;
    const uint32_t variant = Page(page).variant;
    // Auto tint maps variant 1 to mode 5 and variant 2 to mode 6, skipping character 1. It goes
    // through SetSpriteColorMode, so a blocking mode stops it there.
    if (m_autoTint != 0 && r->character != 1 && (variant == 1 || variant == 2))
        SetSpriteColorMode(slot, static_cast<uint8_t>(variant + 4), 0, 0, page, group);
    return 0;
}

bool CTgsFrame::AttachSpritePicture(TgsSpriteRecord& r, const char* name, uint8_t page)
{
    auto* image = new CImage;
    if (image->Load(name, nullptr, 0, 0) != 0) {
        delete image;
        return false;
    }
    auto* sprite = new CSprite;
    sprite->SetImage(image, nullptr, 0, 0);
    if (image->HasAlpha())
        sprite->SetBlendMode(2);
    CScene* scene = PageScene(page);
    // On failure both objects are freed and the record is left untouched. The picture is held only
    // once the insert has succeeded.
    if (scene == nullptr || scene->GetList().Insert(sprite, static_cast<uint32_t>(r.priority), 0) != 0) {
        delete sprite;
        delete image;
        return false;
    }
    HoldImage(image);
    CopyRecordName(r.name, name);
    r.image = image;
    r.sprite = sprite;
    return true;
}

int CTgsFrame::LoadSpriteRecord(int group, int slot, uint8_t page)
{
    TgsSpriteRecord* r = FindSpriteSlot(slot, page, group);
    if (r == nullptr)
        return 1;
    // Only a named slot with a character of 0 or more and no sprite is rebuilt; every other case
    // returns 0.
    if (r->character < 0 || r->name[0] == 0 || r->sprite != nullptr)
        return 0;
    // The name is copied out: attaching writes it back into the same field.
    char name[sizeof r->name];
    std::memcpy(name, r->name, sizeof name);
    if (!AttachSpritePicture(*r, name, page)) {
        // The slot stays empty rather than half filled.
        const int32_t priority = r->priority;
        *r = TgsSpriteRecord{};
        r->priority = priority;
        return 2;
    }
    // The stored position is reused as it is; the origin is not recomputed from the picture.
    r->sprite->SetPosition(r->Left(), r->Top());
    return 0;
}

int CTgsFrame::RefreshLayerImage(uint8_t page)
{
    TgsPageRecord& p = Page(page);
    if (p.name[0] == 0)
        return 1;
    auto* image = new CImage;
    // A failed load clears the name, but the page keeps showing its current picture.
    if (image->Load(p.name, nullptr, 0, 0) != 0) {
        delete image;
        p.name[0] = 0;
        ShowPage(PageScene(page), p);
        return 1;
    }
    DropImage(p.image);
    HoldImage(image);
    p.image = image;
    ShowPage(PageScene(page), p);
    return 0;
}

namespace {

// The record's own picture for a change in place: a shared one is copied first → null when no
// copy could be made.
CImage* OwnSpriteImage(CTgsFrame& frame, TgsSpriteRecord& r)
{
    if (!frame.IsImageShared(r.image))
        return r.image;
    CImage* copy = CopyImage(r.image);
    if (copy == nullptr)
        return nullptr;
    frame.DropImage(r.image);
    frame.HoldImage(copy);
    r.image = copy;
    if (r.sprite != nullptr)
        r.sprite->ReplaceImage(copy);
    return copy;
}

} // namespace

int CTgsFrame::SetSpriteColorMode(int slot, uint8_t mode, uint8_t flipX, uint8_t flipY, uint8_t page, int group)
{
    TgsSpriteRecord* r = FindSpriteSlot(slot, page, group);
    if (r == nullptr)
        return 1;
    // Returns 2 for no picture, a blocking mode or a failed copy, and 1 for a bad slot.
    if (r->image == nullptr || CheckColourMode(r->colourMode, mode) != 0)
        return 2;
    if (mode == 0 && flipX == 0 && flipY == 0)
        return 0;
    CImage* image = OwnSpriteImage(*this, *r);
    if (image == nullptr)
        return 2;
    // Modes up to 6 apply here, unlike the layer path. Example: auto tint mode 5 on an untinted
    // sprite records 5, and a later mode 6 is refused with 2.
    const uint8_t applied = mode > 6 ? 0 : mode;
    ApplyColourMode(*image, applied);
    r->colourMode = NextColourMode(r->colourMode, applied);
    Flip(*image, flipX, flipY);
    r->flipX ^= flipX != 0 ? 1 : 0;
    r->flipY ^= flipY != 0 ? 1 : 0;
    // ReplaceImage is called even when the pointer is unchanged, so the sprite takes up the
    // changed pixels.
    if (r->sprite != nullptr)
        r->sprite->ReplaceImage(image);
    return 0;
}

int CTgsFrame::ApplySpritePixelOp(int slot, uint8_t amount, uint8_t page, int group)
{
    TgsSpriteRecord* r = FindSpriteSlot(slot, page, group);
    if (r == nullptr)
        return 1;
    // As with layers, flipped sprites are refused.
    if (r->image == nullptr || r->flipX != 0 || r->flipY != 0)
        return 2;
    CImage* image = OwnSpriteImage(*this, *r);
    if (image == nullptr)
        return 2;
    PixelLibOp13(*image, amount, amount, 0, 0);
    r->mosaic = amount;
    if (r->sprite != nullptr)
        r->sprite->ReplaceImage(image);
    return 0;
}

int CTgsFrame::PlaceSprite(int slot, int32_t mode, uint8_t offScreen, uint8_t page, int group)
{
    TgsSpriteRecord* r = FindSpriteSlot(slot, page, group);
    if (r == nullptr)
        return 1;
    // A missing picture returns 2 even before the mode is checked.
    if (r->image == nullptr)
        return 2;
    static constexpr int32_t kPlaces[3] = {400, 200, 600};
    if (mode < 0 || mode > 2)
        return 1;
    const int32_t w = r->image->GetWidth(), h = r->image->GetHeight();
    // The y value is the screen height; with the origin at the picture's bottom, the sprite stands
    // on the lower edge.
    r->x = kPlaces[mode];
    r->y = kScreenHeight;
    // Off screen, mode 0 moves down by the picture's height, mode 2 moves right to the width plus
    // kScreenWidth, and mode 1 moves left to -w. Example: mode 1 with a 300-wide picture gives x
    // -300.
    if (offScreen != 0) {
        if (mode == 0)
            r->y = h + kScreenHeight;
        else if (mode == 2)
            r->x = w + kScreenWidth;
        else
            r->x = -w;
    }
    r->positionMode = mode;
    r->offScreen = offScreen != 0 ? 1 : 0;
    if (r->sprite != nullptr)
        r->sprite->SetPosition(r->Left(), r->Top());
    return 0;
}

int CTgsFrame::MoveSprite(int slot, int32_t dx, int32_t dy, uint8_t page, int group)
{
    TgsSpriteRecord* r = FindSpriteSlot(slot, page, group);
    if (r == nullptr)
        return 1;
    if (r->sprite == nullptr)
        return 2;
    // Sums are held at the 32-bit limits instead of wrapping.
    r->x = ClampToInt32(int64_t{r->originX} + dx);
    r->y = ClampToInt32(int64_t{r->originY} + dy);
    r->sprite->SetPosition(r->Left(), r->Top());
    return 0;
}

void CTgsFrame::UpdateSpritePriority(TgsSpriteRecord& r, uint8_t page)
{
    if (r.sprite == nullptr)
        return;
    if (CScene* scene = PageScene(page))
        scene->GetList().SetPriority(r.sprite, static_cast<uint32_t>(r.priority), true);
    // A change running on the sprite shows its own pictures at the sprite's place in the order.
    if (r.effect != nullptr)
        r.effect->MoveOwnSprites(static_cast<uint32_t>(r.priority));
}

namespace {

// Moves one slot to the top (toTop) or the bottom of its group's priorities.
int Restack(CTgsFrame& frame, int slot, uint8_t page, int group, bool resort, bool toTop)
{
    int count = 0;
    TgsSpriteRecord* const* records = frame.GetSpriteGroup(group, page, &count);
    // Bounds are checked as in FindSpriteSlot, so kGroupBase is only ever indexed with groups 0 to
    // 2.
    if (records == nullptr || slot < 0 || slot >= count)
        return 1;
    TgsSpriteRecord& moved = *records[slot];
    // Only the moved slot needs a sprite; empty slots still shift their priorities.
    if (moved.sprite == nullptr)
        return 2;
    const int32_t base = CTgsFrame::kGroupBase[group];
    const int32_t target = toTop ? base + 100 * (count - 1) : base;
    const int32_t old = moved.priority;
    // Example with group A priorities b, b+100 and b+200: moving slot 0 to the top lowers slot 1
    // to b and slot 2 to b+100, and slot 0 takes b+200. The values stay a permutation of the
    // base+100 steps.
    for (int i = 0; i < count; ++i) {
        TgsSpriteRecord& r = *records[i];
        if (&r == &moved)
            continue;
        if (toTop && r.priority > old)
            r.priority -= 100;
        else if (!toTop && r.priority < old)
            r.priority += 100;
        else
            continue;
        // With resort false, only the stored numbers change, and the scene keeps its old order
        // until UpdateSpritePriority runs.
        if (resort)
            frame.UpdateSpritePriority(r, page);
    }
    moved.priority = target;
    if (resort)
        frame.UpdateSpritePriority(moved, page);
    return 0;
}

} // namespace

int CTgsFrame::MoveSpriteToBottom(int slot, uint8_t page, int group, bool resort)
{
    return Restack(*this, slot, page, group, resort, false);
}

int CTgsFrame::MoveSpriteToTop(int slot, uint8_t page, int group, bool resort)
{
    return Restack(*this, slot, page, group, resort, true);
}

int CTgsFrame::ResetSpriteGroups(uint8_t page, int mode)
{
    // Mode -1 empties all three groups, 0 to 2 a single one, and anything else returns 1.
    // Priorities are kept.
    if (mode < -1 || mode > 2)
        return 1;
    for (int group = 0; group < 3; ++group) {
        if (mode != -1 && mode != group)
            continue;
        int count = 0;
        TgsSpriteRecord* const* records = GetSpriteGroup(group, page, &count);
        for (int i = 0; i < count; ++i)
            ReleaseSprite(*records[i], page);
    }
    return 0;
}

bool CTgsFrame::UnshareSpriteImage(int slot, int group)
{
    TgsSpriteRecord* front = FindSpriteSlot(slot, 0, group);
    TgsSpriteRecord* back = FindSpriteSlot(slot, 1, group);
    // Only the back slot is given a copy, and only when both pages hold the same picture pointer.
    if (front == nullptr || back == nullptr || back->image == nullptr || back->image != front->image)
        return false;
    CImage* copy = CopyImage(back->image);
    if (copy == nullptr)
        return false;
    auto* sprite = new CSprite;
    // Copying the back sprite keeps its settings. When that is impossible, a fresh sprite is set
    // up at the record's place.
    if (back->sprite != nullptr && sprite->CopyFrom(back->sprite) == 0) {
        sprite->ReplaceImage(copy);
    } else {
        sprite->SetImage(copy, nullptr, back->Left(), back->Top());
        if (copy->HasAlpha())
            sprite->SetBlendMode(2);
    }
    CScene* scene = PageScene(1);
    if (back->sprite != nullptr && scene != nullptr)
        scene->GetList().Remove(back->sprite);
    // The old back sprite is gone before the insert. If the insert fails, the copy and the new
    // sprite are freed, and the back slot is left with its picture but no sprite.
    delete back->sprite;
    back->sprite = nullptr;
    if (scene == nullptr || scene->GetList().Insert(sprite, static_cast<uint32_t>(back->priority), 0) != 0) {
        delete sprite;
        delete copy;
        return false;
    }
    // Dropping then holding takes the shared count from 2 to 1, leaving the front slot as sole
    // holder of the original.
    DropImage(back->image);
    HoldImage(copy);
    back->image = copy;
    back->sprite = sprite;
    return true;
}
