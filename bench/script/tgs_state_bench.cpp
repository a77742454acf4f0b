// The scenario frame's saved state against its peer (ratio = peer / ours):
// - tgs_state: SaveState and then LoadState of a full state (150 log pages and a choice entry,
//   every page, sprite and layer record filled, four looping channels, a name text, the shown page
//   and a choice list). Peer: a plain field-by-field codec of the same records, written here: it
//   writes the pages, sprites, layers, channels, name text, every log entry and the shown page, then
//   reads them back with every length, text end and field range checked into staged records and
//   a fresh list of log entries, which then take the place of the last ones (as a load does).
//   Goals: at most 1 ms together, ratio at least 0.25; allocs counts ours a call. (The peer was
//   two memcpy of the block, which skip everything a save walks and a load checks and rebuilds.)
#include "alloc_count.h"
#include "authoring/elg_encoder.h"
#include "authoring/file_io.h"
#include "authoring/game_folder.h"
#include "authoring/quiet_tgs_link.h"
#include "authoring/tob_packer.h"
#include "contest.h"
#include "controls/text_layer.h"
#include "display/surface_sprite.h"
#include "files/file_manager.h"
#include "files/gll_manager.h"
#include "files/path_utils.h"
#include "pixel_library_guard.h"
#include "platform/app_config.h"
#include "script/message_window.h"
#include "script/sob_runtime.h"
#include "script/tgs_frame.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

using Form = CBareForm;
using QuietLink = CQuietTgsLink;

class StateFrame : public CTgsFrame {
public:
    StateFrame(CSobRuntime& host, CTgsHostLink* link) : CTgsFrame(host, link) {}
    std::vector<uint8_t> file; // served as MAIN.TOB

protected:
    // The path is ignored: every script read returns the bytes in file and succeeds.
    bool ReadScriptFile(const std::string&, std::vector<uint8_t>* bytes) override
    {
        *bytes = file;
        return true;
    }
};

// A frame whose every record holds something.
void Fill(StateFrame& f)
{
    // The pages are named BG01.ELG and BG02.ELG; the 1u keeps the argument unsigned for %02u.
    for (uint8_t page = 0; page < 2; ++page) {
        TgsPageRecord& p = f.Page(page);
        std::snprintf(p.name, sizeof p.name, "BG%02u.ELG", page + 1u);
        p.colourMode = 1;
        p.x = 10;
        p.zoom = 1.5;
    }
    // FindSpriteSlot is dereferenced for every group, page and slot below kGroupSlots, so it must
    // return a record for each of them.
    for (int group = 0; group < 3; ++group)
        for (uint8_t page = 0; page < 2; ++page)
            for (int slot = 0; slot < CTgsFrame::kGroupSlots[group]; ++slot) {
                TgsSpriteRecord* r = f.FindSpriteSlot(slot, page, group);
                // For example, group 0, page 1, slot 2 is named CH012.ELG.
                std::snprintf(r->name, sizeof r->name, "CH%d%d%d.ELG", group, page, slot);
                r->character = slot;
                r->x = 100 * slot;
                r->pendingKind = 1;
                std::strcpy(r->pendingText, "(0,0)(10,10)");
            }
    for (int l = 0; l < 3; ++l) {
        f.LayerSlot(l).effectKind = 10 + l;
        f.LayerSlot(l).words[1] = 40;
        std::strcpy(f.LayerSlot(l).text, "snow");
    }
    for (int c = 0; c < 4; ++c)
        f.SoundChannel(c) = {"SE/LOOP" + std::to_string(c) + ".OGG", 1};
    f.SetNameText("Chapter");
    const std::string text(120, 'a');
    // There are 150 message entries of 120 bytes each; with the choice entry below the log holds
    // 151 entries, under the historyPages of 200 that TgsState sets.
    for (int i = 0; i < 150; ++i)
        f.TextLog().AddMessage(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), 74,
                               "Name", "V0001", 0);
    f.TextLog().BeginChoices(2);
    f.TextLog().AddChoice("yes", 1);
    f.TextLog().AddChoice("no", 1);
    f.TextLog().EndChoices(nullptr);
    f.MessageWindow()->SetPageText(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    f.ChoiceLayer()->AddLine("yes", nullptr, false, -1, nullptr, -1, nullptr, nullptr, nullptr, nullptr);
    f.ChoiceLayer()->AddLine("no", nullptr, false, -1, nullptr, -1, nullptr, nullptr, nullptr, nullptr);
    // The counter and the wait flag are set by hand to match the two lines just added to the
    // choice layer.
    f.ChoiceCountRef() = 2;
    f.ChoiceWait() = 1;
}

// A frame over a quiet link with its scenario started, the settings published for its life.
struct Bed {
    // configure runs after the defaults and before the settings are published, so the frame sees
    // the adjusted values from its construction on.
    explicit Bed(const std::function<void(AppConfig&)>& configure)
    {
        SetAppConfigDefaults(&config);
        configure(config);
        g_pAppConfig = &config;
        link.form = &form;
        canvas.Create(800, 600, 32, 2);
        frame = std::make_unique<StateFrame>(runtime, &link);
        std::vector<std::string> errors;
        // The script must be packed into file before StartScript, because ReadScriptFile serves
        // whatever file holds; a failed pack aborts the bench.
        if (!PackTob("@message 0\nfirst\n@page\n", "main.txt", TobPackOptions{}, &frame->file, &errors))
            std::abort();
        frame->CreateMessageWindow(&canvas, &form);
        frame->StartScript("MAIN");
        frame->StartScenario(false);
    }
    // The scene is cleared and the frame destroyed while g_pAppConfig still points at config. The
    // other members then go in reverse order of declaration.
    ~Bed()
    {
        frame->ClearScene();
        frame.reset();
        g_pAppConfig = nullptr;
    }

    // Declared first, so the pixel library is built before everything else and torn down last.
    bench::PixelLibrary pixels;
    AppConfig config{};
    CSobRuntime runtime{4u << 20};
    Form form;
    QuietLink link;
    CSurfaceSprite canvas;
    std::unique_ptr<StateFrame> frame;
};

// The peer's codec: little-endian fields at a cursor; every read checked against what is left.
class PeerWriter {
public:
    // The target vector is cleared, so a buffer reused from one run to the next holds only this
    // save.
    explicit PeerWriter(std::vector<uint8_t>& out) : m_out(out) { m_out.clear(); }
    void Bytes(const void* p, size_t n) { m_out.insert(m_out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); }
    template <typename T> void Put(T v) { Bytes(&v, sizeof v); }
    void Text(const std::string& t)
    {
        // A text is one length byte, counting the terminator, and then the bytes with their
        // terminator; an empty text is the single byte 0. Example: "Chapter" is written as 8
        // followed by the eight bytes of "Chapter" and its terminator.
        Put<uint8_t>(t.empty() ? 0 : static_cast<uint8_t>(t.size() + 1));
        if (!t.empty())
            Bytes(t.c_str(), t.size() + 1);
    }

private:
    std::vector<uint8_t>& m_out;
};

class PeerReader {
public:
    PeerReader(const uint8_t* p, size_t n) : m_p(p), m_left(n) {}
    // Take returns the next n bytes and moves past them. If fewer than n are left, it returns null
    // and leaves the cursor where it was.
    const uint8_t* Take(size_t n)
    {
        if (n > m_left)
            return nullptr;
        const uint8_t* at = m_p;
        m_p += n;
        m_left -= n;
        return at;
    }
    // Get reports false when the value does not fit in what is left, and then leaves *v unchanged.
    template <typename T> bool Get(T* v)
    {
        const uint8_t* at = Take(sizeof *v);
        if (at != nullptr)
            std::memcpy(v, at, sizeof *v);
        return at != nullptr;
    }
    // A fixed field whose text must end inside it.
    bool Field(char* into, size_t n)
    {
        // A field with no zero byte in its n bytes is refused, so every fixed-size name that is
        // read ends inside its array.
        const uint8_t* at = Take(n);
        if (at == nullptr || std::memchr(at, 0, n) == nullptr)
            return false;
        std::memcpy(into, at, n);
        return true;
    }
    bool Text(std::string* out)
    {
        uint8_t n = 0;
        if (!Get(&n))
            return false;
        out->clear();
        if (n == 0)
            return true;
        // The last byte must be the terminator and no earlier byte may be zero, so the text read
        // is exactly n - 1 bytes long: a length of 8 with "Chapter" and its terminator gives a
        // 7-character string.
        const uint8_t* at = Take(n);
        if (at == nullptr || at[n - 1] != 0 || std::memchr(at, 0, n - 1u) != nullptr)
            return false;
        out->assign(reinterpret_cast<const char*>(at), n - 1u);
        return true;
    }

private:
    const uint8_t* m_p;
    size_t m_left;
};

struct PeerPage {
    // view holds the four view fields that PeerSave writes as left, top, right, bottom.
    char name[32], layerName[32];
    uint32_t variant, colour;
    uint8_t colourMode, flipX, flipY, letterbox, mosaic, animationState;
    int32_t x, y, view[4], angle, frame, group, entry;
    double zoom;
};

struct PeerSprite {
    char name[32], pendingText[48];
    int32_t character, x, y, originX, originY, priority, positionMode, picture, angle, zoomX, zoomY, kind, argument;
    uint8_t colourMode, flipX, flipY, mosaic, offScreen, reload, alpha;
    double zoom;
};

struct PeerState {
    PeerPage pages[2];
    // PeerLoad reads exactly 22 sprite records. Save and load stay in step only while the slots of
    // kGroupSlots over three groups on two pages total 22.
    PeerSprite sprites[22];
    TgsLayerSlot layers[3];
    TgsSoundChannel channels[4];
    std::string nameText;
    std::vector<TextLogEntry> log;
    std::vector<uint8_t> pageText;
};

void PeerSave(CTgsFrame& f, std::vector<uint8_t>& block)
{
    // The layout is pages, sprites, layers, channels, name text, the log count and its entries,
    // and then the shown page. PeerLoad reads in the same order, so a change to one must be made
    // to the other.
    PeerWriter w(block);
    for (uint8_t page = 0; page < 2; ++page) {
        const TgsPageRecord& p = f.Page(page);
        w.Bytes(p.name, sizeof p.name);
        w.Bytes(p.layerName, sizeof p.layerName);
        // Each field's width comes from the record's own type. PeerLoad reads them in this same
        // order into the staged records.
        w.Put(p.variant), w.Put(p.colour), w.Put(p.colourMode), w.Put(p.flipX), w.Put(p.flipY);
        w.Put(p.letterbox), w.Put(p.mosaic), w.Put(p.animationState), w.Put(p.x), w.Put(p.y);
        w.Put(p.viewLeft), w.Put(p.viewTop), w.Put(p.viewRight), w.Put(p.viewBottom), w.Put(p.angle);
        w.Put(p.frame), w.Put(p.animationGroup), w.Put(p.animationEntry), w.Put(p.zoom);
    }
    for (int group = 0; group < 3; ++group)
        for (uint8_t page = 0; page < 2; ++page)
            for (int slot = 0; slot < CTgsFrame::kGroupSlots[group]; ++slot) {
                const TgsSpriteRecord& r = *f.FindSpriteSlot(slot, page, group);
                w.Bytes(r.name, sizeof r.name);
                w.Bytes(r.pendingText, sizeof r.pendingText);
                w.Put(r.character), w.Put(r.x), w.Put(r.y), w.Put(r.originX), w.Put(r.originY);
                w.Put(r.priority), w.Put(r.positionMode), w.Put(r.picture), w.Put(r.animationAngle);
                w.Put(r.zoomX), w.Put(r.zoomY), w.Put(r.pendingKind), w.Put(r.pendingArgument);
                w.Put(r.colourMode), w.Put(r.flipX), w.Put(r.flipY), w.Put(r.mosaic), w.Put(r.offScreen);
                w.Put(r.reload), w.Put(r.alpha), w.Put(r.animationZoom);
            }
    for (int l = 0; l < 3; ++l) {
        const TgsLayerSlot& s = f.LayerSlot(l);
        w.Put(s.effectKind);
        for (int32_t v : s.words)
            w.Put(v);
        w.Bytes(s.text, sizeof s.text);
    }
    for (int c = 0; c < 4; ++c) {
        w.Text(f.SoundChannel(c).name);
        w.Put(f.SoundChannel(c).flag);
    }
    w.Text(f.NameText());
    const CTextLog& log = f.TextLog();
    w.Put<uint32_t>(static_cast<uint32_t>(log.Count()));
    for (int32_t i = 0; i < log.Count(); ++i) {
        const TextLogEntry& e = *log.GetEntry(i);
        w.Put(e.type);
        // A type of 0 is a message; any other type is written as a choice list, whose flags are
        // read by the same index as the texts.
        if (e.type == 0) {
            w.Text(e.message.name);
            w.Text(e.message.voice);
            w.Put<uint32_t>(static_cast<uint32_t>(e.message.data.size()));
            w.Bytes(e.message.data.data(), e.message.data.size());
            w.Put(e.message.layoutHeight), w.Put(e.message.group);
        } else {
            w.Put<uint32_t>(static_cast<uint32_t>(e.choices.texts.size()));
            w.Put(e.choices.selected);
            for (size_t k = 0; k < e.choices.texts.size(); ++k) {
                w.Put(e.choices.flags[k]);
                w.Text(e.choices.texts[k]);
            }
        }
    }
    // With no message window, the shown page is written as an empty text.
    const std::string_view page = f.MessageWindow() != nullptr ? f.MessageWindow()->GivenPageText() : "";
    w.Put<uint32_t>(static_cast<uint32_t>(page.size()));
    w.Bytes(page.data(), page.size());
}

bool PeerLoad(const std::vector<uint8_t>& block, PeerState& into)
{
    PeerReader r(block.data(), block.size());
    // Everything is read into staged, and into is replaced only after the whole block has passed.
    // A failure anywhere leaves into, and its log, as they were.
    PeerState staged;
    for (PeerPage& p : staged.pages) {
        if (!r.Field(p.name, sizeof p.name) || !r.Field(p.layerName, sizeof p.layerName) || !r.Get(&p.variant) ||
            !r.Get(&p.colour) || !r.Get(&p.colourMode) || !r.Get(&p.flipX) || !r.Get(&p.flipY) ||
            !r.Get(&p.letterbox) || !r.Get(&p.mosaic) || !r.Get(&p.animationState) || !r.Get(&p.x) || !r.Get(&p.y))
            return false;
        for (int32_t& v : p.view)
            if (!r.Get(&v))
                return false;
        // Range checks follow the reads: page enums must be small, flip and letterbox flags 0 or
        // 1, and the zoom finite and not negative.
        if (!r.Get(&p.angle) || !r.Get(&p.frame) || !r.Get(&p.group) || !r.Get(&p.entry) || !r.Get(&p.zoom) ||
            p.variant > 2 || p.colourMode > 4 || p.flipX > 1 || p.flipY > 1 || p.letterbox > 1 ||
            p.animationState > 2 || !std::isfinite(p.zoom) || p.zoom < 0)
            return false;
    }
    for (PeerSprite& s : staged.sprites) {
        if (!r.Field(s.name, sizeof s.name) || !r.Field(s.pendingText, sizeof s.pendingText) ||
            !r.Get(&s.character) || !r.Get(&s.x) || !r.Get(&s.y) || !r.Get(&s.originX) || !r.Get(&s.originY) ||
            !r.Get(&s.priority) || !r.Get(&s.positionMode) || !r.Get(&s.picture) || !r.Get(&s.angle) ||
            !r.Get(&s.zoomX) || !r.Get(&s.zoomY) || !r.Get(&s.kind) || !r.Get(&s.argument) ||
            !r.Get(&s.colourMode) || !r.Get(&s.flipX) || !r.Get(&s.flipY) || !r.Get(&s.mosaic) ||
            !r.Get(&s.offScreen) || !r.Get(&s.reload) || !r.Get(&s.alpha) || !r.Get(&s.zoom))
            return false;
        if (s.colourMode > 6 || s.positionMode < -1 || s.positionMode > 2 || s.flipX > 1 || s.flipY > 1 ||
            s.offScreen > 1 || s.reload > 1 || s.picture < 0 || s.picture > 6 || s.kind < 0 || s.kind > 2 ||
            !std::isfinite(s.zoom) || s.zoom < 0)
            return false;
    }
    for (TgsLayerSlot& l : staged.layers) {
        if (!r.Get(&l.effectKind) || l.effectKind < 0 || l.effectKind > 13)
            return false;
        for (int32_t& v : l.words)
            if (!r.Get(&v))
                return false;
        if (!r.Field(l.text, sizeof l.text))
            return false;
    }
    for (TgsSoundChannel& c : staged.channels)
        if (!r.Text(&c.name) || !r.Get(&c.flag) || c.flag > 1)
            return false;
    uint32_t count = 0;
    // A name longer than 40 is refused. Every entry takes at least one byte, so a count above the
    // block's size cannot be valid; this check also bounds the reserve below.
    if (!r.Text(&staged.nameText) || staged.nameText.size() > 40 || !r.Get(&count) || count > block.size())
        return false;
    staged.log.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        TextLogEntry& e = staged.log.emplace_back();
        // Only types 0 and 1 are accepted; e.g. a type of 2 fails the whole load.
        if (!r.Get(&e.type) || e.type > 1)
            return false;
        uint32_t n = 0;
        if (e.type == 0) {
            if (!r.Text(&e.message.name) || !r.Text(&e.message.voice) || !r.Get(&n))
                return false;
            const uint8_t* data = r.Take(n);
            if (data == nullptr || !r.Get(&e.message.layoutHeight) || !r.Get(&e.message.group))
                return false;
            e.message.data.assign(data, data + n);
        } else {
            // A choice entry must hold between 1 and 8 choices.
            if (!r.Get(&n) || n == 0 || n > 8 || !r.Get(&e.choices.selected))
                return false;
            for (uint32_t k = 0; k < n; ++k) {
                uint8_t flag = 0;
                if (!r.Get(&flag) || !r.Text(&e.choices.texts.emplace_back()))
                    return false;
                e.choices.flags.push_back(flag);
            }
        }
    }
    uint32_t shown = 0;
    const uint8_t* page = nullptr;
    // The shown page must be under 4096 bytes and present in full.
    if (!r.Get(&shown) || shown >= 4096 || (page = r.Take(shown)) == nullptr)
        return false;
    staged.pageText.assign(page, page + shown);
    into = std::move(staged);
    return true;
}

void TgsState(benchmark::State& state)
{
    Bed bed([](AppConfig& c) { c.historyPages = 200; });
    StateFrame* frame = bed.frame.get();
    Fill(*frame);

    // The true passed here is passed again to SaveState and LoadState; the block is sized for that
    // same kind of state.
    std::vector<uint8_t> block(frame->GetStateSize(true));
    std::vector<uint8_t> peerBlock;
    PeerState peerState;
    int failures = 0;
    bench::AllocationTally tally;
    bench::Contest(
        state,
        tally.Wrap([&] {
            // The cursor and the size left are reset before each call, since the calls take them
            // by pointer. Each run saves into the block and then loads from the same bytes.
            uint8_t* out = block.data();
            size_t left = block.size();
            // A non-zero return counts as one failure.
            failures += frame->SaveState(&out, &left, true) != 0;
            const uint8_t* in = block.data();
            left = block.size();
            failures += frame->LoadState(&in, &left, true) != 0;
        }),
        [&] {
            PeerSave(*frame, peerBlock);
            // A failed load leaves peerState from the run before.
            failures += !PeerLoad(peerBlock, peerState);
        });
    state.counters["block_bytes"] = static_cast<double>(block.size());
    state.counters["peer_block_bytes"] = static_cast<double>(peerBlock.size());
    // allocs is reported per call of our run, the save and load together.
    tally.Report(state);
    // The peer read back every log entry the frame holds.
    failures += peerState.log.size() != static_cast<size_t>(frame->TextLog().Count());
    // A run with any failure, or a peer log whose size differs from the frame's, shows here above
    // the ceiling of 0.
    state.counters["failures"] = failures;
    bench::ReportCeiling(state, "failures", 0);
    const bench::Goal goal{.ratio = 0.25, .ms = 1.0};
    bench::ReportGoal(state, goal);
    if (!(state.counters["ratio"] > 0))
        state.SkipWithError("the contest measured no time");
}
BENCHMARK(TgsState)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- RebuildScene ----

// A game folder of the scene's pictures, published through the file manager and the loaders'
// cache for the bench's life.
struct PictureFolder : authoring::GameFolder {
    // Two 800x600 backgrounds at depth 24 and four 300x500 sprite pictures at depth 32 are
    // written. Publish runs even after a failed write, and ok ends true only when every step
    // succeeded.
    PictureFolder() : GameFolder("tessaro-bench-rebuild-")
    {
        std::filesystem::create_directories(path);
        ok = Write("BG01.ELG", 800, 600, 24, [](int x, int y) { return 0xFF000000u | (x * 7 ^ y * 13) << 4; }) &&
             Write("BG02.ELG", 800, 600, 24, [](int x, int y) { return 0xFF102030u ^ static_cast<uint32_t>(x * y); });
        for (int i = 0; i < 4 && ok; ++i)
            ok = Write("CH" + std::to_string(i) + ".ELG", 300, 500, 32, [i](int x, int y) {
                // The alpha falls to the right and downwards: at (299,499) it is 255 - 127 - 63 =
                // 65.
                const uint32_t alpha = static_cast<uint32_t>(255 - x * 128 / 300 - y * 64 / 500);
                return alpha << 24 | (static_cast<uint32_t>(0x402010 * (i + 1) + x + y) & 0xFFFFFF);
            });
        ok = Publish() && ok;
        loaders.SetCacheBudget(64u << 20);
    }
    // The globals are cleared so that nothing reaches the file manager or the loaders once the
    // folder is gone.
    ~PictureFolder()
    {
        g_pGllManager = nullptr;
        g_pFileManager = nullptr;
    }
    template <typename Colour>
    bool Write(const std::string& name, int width, int height, int depth, Colour colour)
    {
        // The pixels are filled row by row from colour(x, y), then encoded and written; the first
        // failing step ends the chain with false.
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = colour(x, y);
        elg::Picture picture;
        std::vector<uint8_t> bytes;
        std::string error;
        return elg::PictureFromPixels(width, height, pixels.data(), depth, picture, &error) &&
               elg::Encode(picture, elg::Options{}, bytes, &error) &&
               WriteWholeFile(path + "/" + name, bytes.data(), bytes.size());
    }

    bool ok = false;
};

// The scene a scenario's commands would make: both pages and every sprite slot.
int MakeScene(CTgsFrame& f)
{
    // Page 0 gets BG01 in colour mode 1 and page 1 gets BG02 in mode 3. The return value counts
    // the calls that returned non-zero.
    int failures = 0;
    for (uint8_t page = 0; page < 2; ++page) {
        failures += f.LoadLayerImage(page == 0 ? "BG01.ELG" : "BG02.ELG", page) != 0;
        failures += f.SetLayerColorMode(page == 0 ? 1 : 3, 0, 0, 0, page) != 0;
        for (int group = 0; group < 3; ++group)
            for (int slot = 0; slot < CTgsFrame::kGroupSlots[group]; ++slot) {
                // For example, group 2, slot 3 loads CH1.ELG.
                const std::string name = "CH" + std::to_string((group + slot) % 4) + ".ELG";
                TgsSpriteRecord* r = f.FindSpriteSlot(slot, page, group);
                r->x = 150 + 120 * slot;
                // The groups sit at y = 600, 580 and 560.
                r->y = 600 - 20 * group;
                failures += f.LoadSpriteImage(slot, name.c_str(), page, group, true) != 0;
                // Only slots with an even slot + group get a colour mode: slot 1 of group 1 gets 1
                // + 1 % 3 = 2.
                if ((slot + group) % 2 == 0)
                    failures += f.SetSpriteColorMode(slot, static_cast<uint8_t>(1 + slot % 3), 0, 0, page, group) != 0;
            }
    }
    return failures;
}

void RebuildScene(benchmark::State& state)
{
    // The pictures are published before the frame exists, and the bench aborts if any could not be
    // written.
    PictureFolder folder;
    if (!folder.ok)
        std::abort();
    Bed bed([](AppConfig& c) { c.fastEffects = 1; });
    StateFrame* frame = bed.frame.get();
    // MakeScene loads every picture once, so the timed runs read them from the cache. The state
    // saved from it is the block every run restores.
    int failures = MakeScene(*frame); // every picture once through the cache
    std::vector<uint8_t> block(frame->GetStateSize(false));
    uint8_t* out = block.data();
    size_t left = block.size();
    failures += frame->SaveState(&out, &left, false) != 0;
    auto load = [&] {
        const uint8_t* in = block.data();
        size_t size = block.size();
        failures += frame->LoadState(&in, &size, false) != 0;
    };
    int sprites = 0;
    // The goal for a rebuild is a time: the peer is only the yardstick.
    const bench::Goal goal{.ms = 20.0};
    bench::Contest(
        state,
        [&] {
            // Each run restores the same saved state before rebuilding it, so every run starts
            // from the same records.
            load();
            failures += frame->RebuildScene() != 0;
        },
        [&] {
            // The peer also restores the state first and then repeats the scene's load and colour
            // calls.
            load();
            failures += MakeScene(*frame);
        },
        goal, 9);
    if (!(state.counters["ratio"] > 0))
        state.SkipWithError("the contest measured no time");
    // What the last rebuild made, so a scene that failed to load shows.
    load();
    failures += frame->RebuildScene() != 0;
    // Every slot whose record holds a sprite after the rebuild is counted.
    for (int group = 0; group < 3; ++group)
        for (uint8_t page = 0; page < 2; ++page)
            for (int slot = 0; slot < CTgsFrame::kGroupSlots[group]; ++slot)
                sprites += frame->FindSpriteSlot(slot, page, group)->sprite != nullptr;
    state.counters["sprites"] = sprites;
    state.counters["failures"] = failures;
}
BENCHMARK(RebuildScene)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
