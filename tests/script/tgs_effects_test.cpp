// The frame's effect control against recording effects registered under the real names: each start
// with effects effective, with the effects setting off and with a skip asked → made with the pack
// in its table's order, applied at once through the kind's callback, or nothing; the layer records;
// failure codes; waits; the chained-wait commands.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drawing/scene.h"
#include "drawing/sprite.h"
#include "effects/sp_panime.h"
#include "script/message_window.h"
#include "support/tgs_effect_recorder.h"
#include "support/tgs_engine_host.h"

using tgsengine::Bench;
using tgsrecord::SamePack;
using tgsrecord::TheLog;

namespace {

// Fixture giving each test a fresh bench whose frame has started its scenario and has a back page;
// every frame step of the recording link runs the scheduler tasks due at the link's time, then
// steps any filter on screen 0 and detaches it once its Step returns nonzero.
class TgsEffects : public ::testing::Test {
protected:
    // The ASSERTs here end the set-up early, so a missing picture set, a failed scenario start or
    // a missing screen 1 leaves the test without a usable frame.
    void SetUp() override
    {
        ASSERT_TRUE(pictures.ok);
        b = std::make_unique<Bench>();
        f = b->frame.get();
        ASSERT_EQ(f->StartScenario(false), 0);
        ASSERT_NE(f->Screen(1), nullptr);
        // Tests that replace onStep drop both the scheduler run and the filter stepping, so
        // effects then advance only through what the replacement does.
        b->link.onStep = [this](tgsengine::RecordingLink& link) {
            reg.scheduler.RunDue(link.now);
            // Detaching passes the screen's own apply-on-end setting, so the filter's end behaves
            // as the screen was configured.
            if (CImageObject* screen = f->Screen(0);
                screen->HasFilter() && screen->GetFilter()->Step(link.now) != 0)
                screen->DetachFilter(screen->GetApplyOnEnd());
        };
    }
    // Also called directly by the start-table test between cases, so it checks b before touching
    // the frame; the scene is cleared while the bench still owns the frame, and b.reset() leaves f
    // dangling until the next SetUp.
    void TearDown() override
    {
        if (b)
            f->ClearScene();
        b.reset();
    }
    // Zeroing option9 is how these tests turn the effects setting off; SpriteFadesAndChanges
    // writes 1 back to turn it on again.
    void Off() { b->settings.config.option9 = 0; }
    // The skip request stays set until a test writes 0 to SkipMode again.
    void Skip() { f->SkipMode() = 1; }

    // Its ok flag must hold or SetUp stops before a bench is built.
    tgsrecord::Pictures pictures;
    // Holds the scheduler that the fixture's onStep runs and the effects registry; FailureCodes
    // points g_pObjectPluginManager back at reg.effects after swapping it out.
    tgsrecord::Registries reg;
    // Owned bench, replaced whenever TearDown and SetUp are run again.
    std::unique_ptr<Bench> b;
    // Non-owning pointer into b's frame; valid only until b is reset.
    CTgsFrame* f = nullptr;
};

// Made means exactly one recorded set-up with the case's name, target screen and pack; AtOnce
// means no set-up but exactly one callback of the effect's name; Nothing means neither; Any checks
// nothing, not even the return code.
enum class Outcome { Made, AtOnce, Nothing, Any };

struct StartCase {
    const char* what;
    std::function<int(CTgsFrame&)> start;
    const char* effect;
    // Index handed to Screen() to get the screen the set-up must target.
    int page;  // the target's page
    // When zero or more, the start must leave a nonzero effectKind in that layer slot in every
    // mode.
    int layer; // -1: not a layer start
    // Built after sprite 0 is loaded, so packs that carry a sprite or its position can read slot
    // 0.
    std::function<CEffectArgs(CTgsFrame&)> pack;
    // Expected outcomes with the effects setting off and with a skip asked; the effective mode
    // always expects Made.
    Outcome off, skip;
};

// Null when the frame has no record for that sprite number, page and group.
CSprite* Sprite(CTgsFrame& f, int n, uint8_t page, int group)
{
    TgsSpriteRecord* r = f.FindSpriteSlot(n, page, group);
    return r != nullptr ? r->sprite : nullptr;
}

// The message window's own sprite, which window sp_panime must hand to the effect as its drawable.
CDrawable* WindowSprite(CTgsFrame& f)
{
    return &f.MessageWindow()->GetSprite();
}

// Passed whole to StartBgBlur; the expected bg_blur pack is a 0, these fifteen values in order,
// then another 0.
const TgsEffectValue kBlur[15] = {400, 300, "1.0", "0", "2.0", "0.25", 1000, 200, "0.5", 0, 0, 0, 0, 3, 0};
// Passed to StartBgBlurEx; the expected pack is the list text, these ten values in order, then a
// trailing 0.
const TgsEffectValue kBlurEx[10] = {1, 1000, 255, "0.5", 0, 0, 0, 0, 2, 0};

// Values masked or folded by the start show up in the packs: noise's 300 becomes 300 & 0xFF = 44,
// bg_rast's 0x1FF becomes 0xFF, and bg_loop's 0x102 becomes 2.
std::vector<StartCase> Cases()
{
    return {
        {"bg_zoom", [](CTgsFrame& f) { return f.StartBgZoom(1, 10, 20, "1.5", "0.2", 900); }, "bg_zoom", 1,
         -1, [](CTgsFrame&) { return CEffectArgs::Of(10, 20, "1.5", "0.2", 900); }, Outcome::Any,
         Outcome::Any},
        {"bg_rot", [](CTgsFrame& f) { return f.StartBgRot(0, 128, "2.0", 300, 200, "0.5", 800); }, "bg_rot",
         0, -1, [](CTgsFrame&) { return CEffectArgs::Of(300, 200, 128, "2.0", "0.5", 800); }, Outcome::Any,
         Outcome::Any},
        {"bg_panime on a layer",
         [](CTgsFrame& f) { return f.StartBgPanime(1, "(0,0)(10,10)", 700, true, false, true, 2); },
         "bg_panime", 1, 2, [](CTgsFrame&) { return CEffectArgs::Of("(0,0)(10,10)", 700, 1, 0, 1, 1, 1); },
         Outcome::AtOnce, Outcome::Made},
        {"bg_panime on a page",
         [](CTgsFrame& f) { return f.StartBgPanime(0, "(0,0)", 300, false, true, false, -1); }, "bg_panime",
         0, -1, [](CTgsFrame&) { return CEffectArgs::Of("(0,0)", 300, 0, 1, 0, 0, 0); }, Outcome::AtOnce,
         Outcome::AtOnce},
        {"bg_blur", [](CTgsFrame& f) { return f.StartBgBlur(1, kBlur, false, false, true); }, "bg_blur", 1,
         -1,
         [](CTgsFrame&) {
             // Same fifteen values as kBlur, with the 0 in front and the 0 at the end.
             return CEffectArgs::Of(0, 400, 300, "1.0", "0", "2.0", "0.25", 1000, 200, "0.5", 0, 0, 0, 0, 3,
                                    0, 0);
         },
         Outcome::Nothing, Outcome::Nothing},
        {"bg_blur with a list",
         [](CTgsFrame& f) { return f.StartBgBlurEx(0, "(1,2,1.0)(3,4,2.0)", kBlurEx, false, false, true); },
         "bg_blur", 0, -1,
         [](CTgsFrame&) {
             // The list text leads, followed by kBlurEx's ten values and a final 0.
             return CEffectArgs::Of("(1,2,1.0)(3,4,2.0)", 1, 1000, 255, "0.5", 0, 0, 0, 0, 2, 0, 0);
         },
         Outcome::Nothing, Outcome::Nothing},
        {"noise", [](CTgsFrame& f) { return f.StartNoise(1, 300, true, false); }, "noise", 0, 1,
         [](CTgsFrame&) { return CEffectArgs::Of(300 & 0xFF, 19900, 1, 0); }, Outcome::Nothing,
         Outcome::Made},
        {"quake on a layer", [](CTgsFrame& f) { return f.StartQuake(1, 1, 2, 3, 0, 5, 6, 7, 8, 9); }, "quake",
         0, 0, [](CTgsFrame&) { return CEffectArgs::Of(1, 2, 3, 0, 5, 6, 7, 8, 9); }, Outcome::Nothing,
         Outcome::Made},
        {"quake on a page", [](CTgsFrame& f) { return f.StartQuake(1, 1, 2, 3, 400, 5, 6, 7, 8, 9); },
         "quake", 0, -1, [](CTgsFrame&) { return CEffectArgs::Of(1, 2, 3, 400, 5, 6, 7, 8, 9); },
         Outcome::Nothing, Outcome::Made},
        {"bg_rast", [](CTgsFrame& f) { return f.StartBgRasterHaze(1, 0, 10, 20, 30, -2, 40, 50, 0x1FF); },
         "bg_rast", 1, 2, [](CTgsFrame&) { return CEffectArgs::Of(10, 20, 30, 0, 40, 50, 0xFF, 1); },
         Outcome::Nothing, Outcome::Made},
        {"bg_haze", [](CTgsFrame& f) { return f.StartBgRasterHaze(0, 2, 10, 20, 30, 700, 40, 50, 1); },
         "bg_haze", 0, -1, [](CTgsFrame&) { return CEffectArgs::Of("(1,0,20)", 20, 30, 700, 40, 50, 1, 0); },
         Outcome::Nothing, Outcome::Made},
        {"bg_loop", [](CTgsFrame& f) { return f.StartBgLoop(1, 0x102, 50, 600); }, "bg_loop", 1, -1,
         [](CTgsFrame&) { return CEffectArgs::Of(2, 50, 600, 0); }, Outcome::Nothing, Outcome::Made},
        {"bg_cross", [](CTgsFrame& f) { return f.StartBgCross(2000, -1, 1, 0); }, "bg_cross", 0, 1,
         [](CTgsFrame&) { return CEffectArgs::Of(2000, 0, 1, 0, 1); }, Outcome::Nothing, Outcome::Made},
        {"snow", [](CTgsFrame& f) { return f.StartWeather(2, 2, 40, true, "1.5", false, true); }, "snow", 0,
         2, [](CTgsFrame&) { return CEffectArgs::Of(40, 19950, 600, 1, "1.5", 0, 1); }, Outcome::Nothing,
         Outcome::Made},
        {"rain without a text",
         [](CTgsFrame& f) { return f.StartWeather(0, 3, 10, false, nullptr, true, true); }, "rain", 0, 0,
         [](CTgsFrame&) { return CEffectArgs::Of(10, 19950, 600, 0, "", 1, 1); }, Outcome::Nothing,
         Outcome::Made},
        {"sp_parts on both pages",
         [](CTgsFrame& f) { return f.StartSpParts("SYS/P.TXT", 15000, 2, 0, true, false, true); }, "sp_parts",
         0, 0, [](CTgsFrame&) { return CEffectArgs::Of("SYS/P.TXT", 0, 0, 15000, 0, 1.0, 0, 1, 1, 1, 0); },
         Outcome::Nothing, Outcome::Made},
        {"sp_parts on a page",
         [](CTgsFrame& f) { return f.StartSpParts("SYS/P.TXT", 15000, 1, 1, true, false, false); },
         "sp_parts", 1, -1,
         [](CTgsFrame&) { return CEffectArgs::Of("SYS/P.TXT", 0, 0, 15000, 1, 1.0, 1, 0, 0, 1, 0); },
         Outcome::Nothing, Outcome::Nothing},
        {"sp_panime", [](CTgsFrame& f) { return f.StartSpPanime(0, "(0,0)", 400, 0, 0, false); }, "sp_panime",
         0, -1,
         [](CTgsFrame& f) {
             // With remembering off, the two trailing flags are 0 then 1; the remembered case
             // below expects 1 then 0 and is Made under a skip instead of AtOnce.
             return CEffectArgs::Of(static_cast<CDrawable*>(Sprite(f, 0, 0, 0)), "(0,0)", 400, 0, 1);
         },
         Outcome::AtOnce, Outcome::AtOnce},
        {"sp_panime remembered", [](CTgsFrame& f) { return f.StartSpPanime(0, "(0,0)", 400, 0, 0, true); },
         "sp_panime", 0, -1,
         [](CTgsFrame& f) {
             // The remembered start flips the last two pack values relative to the plain sp_panime
             // case.
             return CEffectArgs::Of(static_cast<CDrawable*>(Sprite(f, 0, 0, 0)), "(0,0)", 400, 1, 0);
         },
         Outcome::AtOnce, Outcome::Made},
        {"window sp_panime", [](CTgsFrame& f) { return f.StartWindowPanime(-1, "(0,5)", 300); }, "sp_panime",
         0, -1, [](CTgsFrame& f) { return CEffectArgs::Of(WindowSprite(f), "(0,5)", 300, 0, 1); },
         Outcome::AtOnce, Outcome::AtOnce},
        {"sp_parts from a list", [](CTgsFrame& f) { return f.StartSpPartsFromList(0, 2, 0, 0, true); },
         "sp_parts", 0, -1,
         [](CTgsFrame& f) {
             // The list name is fixed by sprite 0's picture and number 2; the position is the
             // record's x and y less its origin.
             const TgsSpriteRecord* r = f.FindSpriteSlot(0, 0, 0);
             return CEffectArgs::Of("SYS/CA022.TXT", r->x - r->originX, r->y - r->originY, 10000, 0, 1.0, 1);
         },
         Outcome::Nothing, Outcome::Nothing},
    };
}

// Every mode runs the whole table, so each case is checked effective, with the setting off and
// with a skip asked.
TEST_F(TgsEffects, StartsHandTheirPacksInTheTablesOrder)
{
    for (const char* mode : {"effective", "off", "skip"}) {
        for (const StartCase& c : Cases()) {
            SCOPED_TRACE(std::string(c.what) + ", " + mode);
            // Rebuilding the fixture per case gives each start a fresh frame, empty layer slots
            // and a fresh skip and effects state.
            TearDown();
            SetUp();
            ASSERT_EQ(f->LoadSpriteImage(0, "CH1S.ELG", 0, 0, false), 0);
            // The log is emptied after the sprite load, so only the start's own set-ups and
            // callbacks are counted.
            TheLog() = tgsrecord::Log{};
            // The pack is taken before the mode is set and the start is made.
            const CEffectArgs want = c.pack(*f);
            if (std::string(mode) == "off")
                Off();
            else if (std::string(mode) == "skip")
                Skip();
            const int r = c.start(*f);
            // For example bg_panime on a layer expects Made when effective, AtOnce with the
            // setting off and Made under a skip.
            const Outcome expected = std::string(mode) == "effective" ? Outcome::Made
                                     : std::string(mode) == "off"     ? c.off
                                                                      : c.skip;
            if (expected == Outcome::Made) {
                EXPECT_EQ(r, 0);
                ASSERT_EQ(TheLog().setUps.size(), 1u);
                EXPECT_EQ(TheLog().setUps[0].name, c.effect);
                // The target must be the screen of the case's page, even for layer starts such as
                // noise, whose page is 0.
                EXPECT_EQ(TheLog().setUps[0].target, f->Screen(static_cast<uint8_t>(c.page)));
                EXPECT_TRUE(SamePack(TheLog().setUps[0].pack, want));
            } else if (expected == Outcome::AtOnce) {
                EXPECT_EQ(r, 0);
                EXPECT_EQ(TheLog().setUps.size(), 0u);
                ASSERT_EQ(TheLog().callbacks.size(), 1u);
                EXPECT_EQ(TheLog().callbacks[0].name, c.effect);
            } else if (expected == Outcome::Nothing) {
                EXPECT_EQ(r, 0);
                EXPECT_EQ(TheLog().setUps.size(), 0u);
                EXPECT_EQ(TheLog().callbacks.size(), 0u);
            }
            // A layer start is remembered whether or not its effect runs.
            if (c.layer >= 0) {
                // This check runs in all three modes, including those where no effect is made at
                // all.
                EXPECT_NE(f->LayerSlot(c.layer).effectKind, 0);
            }
        }
    }
}

// One expected layer record: the slot the start writes, its effect kind, its words and its text.
struct RecordCase {
    const char* what;
    std::function<int(CTgsFrame&)> start;
    int layer;
    int32_t kind;
    // Short brace lists zero-fill the rest; index 0 is never compared.
    std::array<int32_t, 7> words;
    // Compared with STREQ, so an empty string is expected where the start takes no text.
    const char* text;
};

TEST_F(TgsEffects, LayerStartsWriteTheirRecords)
{
    // The cases share one frame without a reset, so later starts overwrite earlier records on the
    // same layer: noise, quake and bg_loop all use layer 1; bg_panime, bg_rast, sp_parts and light
    // use layer 2.
    const RecordCase cases[] = {
        {"noise", [](CTgsFrame& f) { return f.StartNoise(1, 300, true, false); }, 1, 1, {0, 44, 1, 0}, ""},
        {"bg_panime",
         [](CTgsFrame& f) { return f.StartBgPanime(1, "(1,1)", 700, true, false, true, 2); },
         2,
         2,
         {0, 1, 700, 1, 0},
         "(1,1)"},
        {"quake",
         [](CTgsFrame& f) { return f.StartQuake(1, 1, 2, 3, -1, 5, 6, 7, 8, 9); },
         1,
         3,
         {0, 1, 2, 3, 6, 7, 8},
         ""},
        {"bg_rast",
         [](CTgsFrame& f) { return f.StartBgRasterHaze(1, 0, 10, 20, 30, -2, 40, 50, 0x1FF); },
         2,
         4,
         {0, 1, 10, 20, 30, 50, 0xFF},
         ""},
        {"bg_haze 10",
         [](CTgsFrame& f) { return f.StartBgRasterHaze(0, 1, 10, 20, 30, 0, 40, 50, 1); },
         0,
         5,
         {0, 0, 10, 20, 30, 50, 1},
         ""},
        {"bg_loop", [](CTgsFrame& f) { return f.StartBgLoop(1, 0x102, 50, -1); }, 1, 7, {0, 1, 2, 50}, ""},
        {"sp_parts",
         [](CTgsFrame& f) { return f.StartSpParts("SYS/P.TXT", 15000, 2, -2, true, false, true); },
         2,
         8,
         {0, 15000, 1, 0, 2, 1},
         "SYS/P.TXT"},
        {"bg_cross",
         [](CTgsFrame& f) { return f.StartBgCross(2000, 0, 0x101, 0); },
         0,
         9,
         {0, 2000, 1, 0},
         ""},
        {"light",
         [](CTgsFrame& f) { return f.StartWeather(2, 1, 40, true, "1.5", false, true); },
         2,
         11,
         {0, 40, 0, 1, 1},
         "1.5"},
    };
    // Kinds run noise 1, bg_panime 2, quake 3, bg_rast 4, bg_haze 5, bg_loop 7, sp_parts 8,
    // bg_cross 9 and light 11; bg_rast's -2 and sp_parts' -2 both land on layer 2.
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.start(*f), 0);
        const TgsLayerSlot& slot = f->LayerSlot(c.layer);
        EXPECT_EQ(slot.effectKind, c.kind);
        // Starts at 1, skipping word 0.
        for (size_t i = 1; i < 7; ++i)
            EXPECT_EQ(slot.words[i], c.words[i]) << "word " << i;
        EXPECT_STREQ(slot.text, c.text);
        // Every layer start here must leave an effect in the slot's holder.
        EXPECT_NE(slot.effect, nullptr);
    }
}

TEST_F(TgsEffects, FailureCodes)
{
    // A 47-character weather text is accepted and a 48-character one gives 1.
    const std::string text47(47, 'x'), text48(48, 'x');
    struct Case {
        const char* what;
        std::function<int(CTgsFrame&)> start;
        int code;
    };
    const Case cases[] = {
        {"a weather text of 47",
         [&](CTgsFrame& f) { return f.StartWeather(0, 0, 1, false, text47.c_str(), 1, 1); }, 0},
        {"a weather text of 48",
         [&](CTgsFrame& f) { return f.StartWeather(0, 0, 1, false, text48.c_str(), 1, 1); }, 1},
        {"weather kind 4", [](CTgsFrame& f) { return f.StartWeather(0, 4, 1, false, nullptr, 1, 1); }, 1},
        {"weather on layer 3", [](CTgsFrame& f) { return f.StartWeather(3, 0, 1, false, nullptr, 1, 1); }, 1},
        {"noise on layer 3", [](CTgsFrame& f) { return f.StartNoise(3, 1, true, true); }, 1},
        {"haze variant 3", [](CTgsFrame& f) { return f.StartBgRasterHaze(0, 3, 1, 1, 1, 0, 1, 1, 1); }, 1},
        {"bg_rast on layer 3", [](CTgsFrame& f) { return f.StartBgRasterHaze(0, 0, 1, 1, 1, -3, 1, 1, 1); },
         1},
        {"sp_parts without a list", [](CTgsFrame& f) { return f.StartSpParts(nullptr, 1, 0, 0, 1, 0, 0); },
         1},
        {"sp_parts showing the back on a page",
         [](CTgsFrame& f) { return f.StartSpParts("L", 1, 0, 1, 1, 1, 0); }, 2},
        {"sp_parts list of 48 on a layer",
         [&](CTgsFrame& f) { return f.StartSpParts(text48.c_str(), 1, 0, 0, 1, 0, 0); }, 3},
        {"sp_parts on layer 3", [](CTgsFrame& f) { return f.StartSpParts("L", 1, 0, -3, 1, 0, 0); }, 1},
        {"bg_panime on layer 3", [](CTgsFrame& f) { return f.StartBgPanime(0, "(0,0)", 1, 0, 0, 0, 3); }, 1},
        {"a remembered bg_panime text of 48",
         [&](CTgsFrame& f) { return f.StartBgPanime(0, text48.c_str(), 1, 0, 0, 0, 0); }, 1},
        {"sp_panime on no slot", [](CTgsFrame& f) { return f.StartSpPanime(3, "(0,0)", 1, 0, 0, false); }, 1},
        {"sp_panime of group 3", [](CTgsFrame& f) { return f.StartSpPanime(0, "(0,0)", 1, 0, 3, false); }, 1},
        {"sp_panime on an empty slot",
         [](CTgsFrame& f) { return f.StartSpPanime(1, "(0,0)", 1, 0, 0, false); }, 2},
        {"window 1", [](CTgsFrame& f) { return f.StartWindowPanime(1, "(0,0)", 1); }, 1},
        {"sp_change without a name",
         [](CTgsFrame& f) { return f.StartSpChange(0, nullptr, "", 0, 1, 0, 0, 0); }, 1},
        {"sp_change mode 3", [](CTgsFrame& f) { return f.StartSpChange(0, "CH2M.ELG", "", 3, 1, 0, 0, 0); },
         1},
        {"sp_change on an empty slot",
         [](CTgsFrame& f) { return f.StartSpChange(1, "CH2M.ELG", "", 0, 1, 0, 0, 0); }, 2},
        {"sp_change to the same name",
         [](CTgsFrame& f) { return f.StartSpChange(0, "ch1s.elg", "", 0, 1, 0, 0, 0); }, 3},
        {"sp_change to a missing picture",
         [](CTgsFrame& f) { return f.StartSpChange(0, "NONE", "", 0, 1, 0, 0, 0); }, 4},
        {"sp_cfade on no slot", [](CTgsFrame& f) { return f.StartSpCfade(5, "CH2M.ELG", 0, 1, false, 0, 0); },
         1},
        {"sp_cfade of nothing into an empty slot",
         [](CTgsFrame& f) { return f.StartSpCfade(1, nullptr, 0, 1, 0, 0, 0); }, 2},
        {"sp_cfade to a missing picture",
         [](CTgsFrame& f) { return f.StartSpCfade(0, "NONE", 0, 1, false, 0, 0); }, 4},
        {"parts list number 7", [](CTgsFrame& f) { return f.StartSpPartsFromList(0, 7, 0, 0, false); }, 3},
        {"layer params on layer 3", [](CTgsFrame& f) { return f.SetLayerEffectParams(3, 1, 1); }, 1},
        {"layer params without an effect", [](CTgsFrame& f) { return f.SetLayerEffectParams(1, 1, 1); }, 1},
        {"stop layer 3", [](CTgsFrame& f) { return f.StopLayerEffect(3, true); }, 1},
    };
    // Sprite 0 is reloaded before each case because the sp_change and sp_cfade cases can replace
    // its picture.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(f->LoadSpriteImage(0, "CH1S.ELG", 0, 0, false), 0);
        // The same-name sp_change case passes "ch1s.elg" against a loaded "CH1S.ELG" and gets 3,
        // so names compare without regard to case.
        EXPECT_EQ(c.start(*f), c.code);
    }
    // A refused set-up leaves nothing in the holder; a name nobody registered is 1.
    TheLog().refuse = 4;
    EXPECT_EQ(f->StartNoise(0, 1, true, true), 2);
    EXPECT_EQ(f->LayerSlot(0).effect, nullptr);
    EXPECT_EQ(f->StartBgRasterHaze(0, 1, 1, 1, 1, 0, 1, 1, 1), 3);
    EXPECT_EQ(f->StartSpParts("L", 1, 0, 0, 1, 0, 0), 4);
    EXPECT_EQ(f->StartSpCfade(0, "CH2M.ELG", 0, 1, false, 0, 0), 5);
    // A refused sp_cfade leaves the sprite slot's holder empty, as the refused noise did for the
    // layer.
    EXPECT_EQ(f->FindSpriteSlot(0, 0, 0)->effect, nullptr);
    TheLog().refuse = 0;
    // An empty manager has no names registered, so noise gets 1 even though the recorder no longer
    // refuses.
    CObjectPluginManager empty;
    // The frame reads the global manager on each start, so the swap takes effect at once.
    g_pObjectPluginManager = &empty;
    EXPECT_EQ(f->StartNoise(0, 1, true, true), 1);
    // Without the callback a skipped bg_panime reports -2 + 4.
    Skip();
    EXPECT_EQ(f->StartBgPanime(0, "(0,0)", 1, 0, 0, 0, -1), 2);
    // Restored before the local empty manager goes out of scope, since the global would otherwise
    // point at a dead object.
    g_pObjectPluginManager = &reg.effects;
}

TEST_F(TgsEffects, WaitsEndSkipOrStop)
{
    CLayerEffect* empty = nullptr;
    const int before = b->link.steps;
    // A null holder returns 0 at once.
    EXPECT_EQ(f->WaitEffectObject(&empty, true), 0);
    EXPECT_EQ(b->link.steps, before); // no frame step for an empty holder

    // Ending by itself.
    ASSERT_EQ(f->StartNoise(0, 1, true, true), 0);
    // With endNow the recorded effect ends on its first check, so the wait returns 0 and clears
    // the holder.
    TheLog().endNow = true;
    EXPECT_EQ(f->WaitEffectObject(&f->LayerSlot(0).effect, false), 0);
    EXPECT_EQ(f->LayerSlot(0).effect, nullptr);
    TheLog().endNow = false;

    // Skipped: cancelled, the holder empty.
    ASSERT_EQ(f->StartNoise(0, 1, true, true), 0);
    CLayerEffect* running = f->LayerSlot(0).effect;
    // Replaces the fixture's step hook: the first frame step asks for a skip, and nothing else
    // runs.
    b->link.onStep = [this](tgsengine::RecordingLink&) { f->SkipMode() = 1; };
    EXPECT_EQ(f->WaitEffectObject(&f->LayerSlot(0).effect, true), 1);
    EXPECT_EQ(f->LayerSlot(0).effect, nullptr);
    // After a skip the effect must be either out of the scheduler or marked dead.
    EXPECT_FALSE(reg.scheduler.Contains(running) && !running->IsDead());
    f->SkipMode() = 0;

    // Stopped by the application.
    ASSERT_EQ(f->StartNoise(0, 1, true, true), 0);
    b->link.onStep = nullptr;
    // The link reports a stop once its step count reaches three more than now; the wait then
    // returns -1 and keeps the effect in its holder.
    b->link.stopAfter = b->link.steps + 3;
    EXPECT_EQ(f->WaitEffectObject(&f->LayerSlot(0).effect, true), -1);
    EXPECT_NE(f->LayerSlot(0).effect, nullptr);
    b->link.stopAfter = -1;

    // A sprite's remembered animation is released, not waited for; no record is 3.
    ASSERT_EQ(f->LoadSpriteImage(0, "CH1S.ELG", 0, 0, false), 0);
    ASSERT_EQ(f->StartSpPanime(0, "(0,0)", 100, 0, 0, true), 0);
    // A remembered sp_panime sets the slot's pendingKind to 1.
    EXPECT_EQ(f->FindSpriteSlot(0, 0, 0)->pendingKind, 1);
    // The sprite wait returns 2 for a remembered animation and clears both pendingKind and the
    // holder.
    EXPECT_EQ(f->WaitSpriteEffect(0, 0, 0, true), 2);
    EXPECT_EQ(f->FindSpriteSlot(0, 0, 0)->pendingKind, 0);
    EXPECT_EQ(f->FindSpriteSlot(0, 0, 0)->effect, nullptr);
    // Group 5 has no record, giving 3; the next call on group 0 finds nothing left and returns 0.
    EXPECT_EQ(f->WaitSpriteEffect(0, 0, 5, true), 3);
    EXPECT_EQ(f->WaitSpriteEffect(0, 0, 0, true), 0);
    // Window 1 gives 2.
    EXPECT_EQ(f->WaitWindowEffect(1, true), 2);
}

TEST_F(TgsEffects, StoppingLayerEffects)
{
    // Without release a quake with a cycle and the kinds above 3 are asked to end by themselves.
    ASSERT_EQ(f->StartWeather(0, 2, 10, false, nullptr, true, true), 0);
    TheLog().params.clear();
    // Stopping weather without release sends a one-value pack of 0, clears the slot's kind and
    // keeps the effect held until it ends by itself.
    EXPECT_EQ(f->StopLayerEffect(0, false), 0);
    ASSERT_EQ(TheLog().params.size(), 1u);
    EXPECT_TRUE(SamePack(TheLog().params[0], CEffectArgs::Of(0)));
    EXPECT_EQ(f->LayerSlot(0).effectKind, 0);
    EXPECT_NE(f->LayerSlot(0).effect, nullptr);
    // Noise (kind 1) is released at once.
    ASSERT_EQ(f->StartNoise(1, 1, true, true), 0);
    // Noise instead leaves its holder empty straight away.
    EXPECT_EQ(f->StopLayerEffect(1, false), 0);
    EXPECT_EQ(f->LayerSlot(1).effect, nullptr);
    // Parameters: noise takes (a, b), weather (1, a, b), others refuse with 2.
    ASSERT_EQ(f->StartNoise(1, 1, true, true), 0);
    ASSERT_EQ(f->StartWeather(2, 0, 10, false, nullptr, true, true), 0);
    TheLog().params.clear();
    // The noise parameters are also written back to the record: words 2 and 3 become 0 and 1.
    EXPECT_EQ(f->SetLayerEffectParams(1, 0, 1), 0);
    EXPECT_EQ(f->SetLayerEffectParams(2, 1, 0), 0);
    ASSERT_EQ(TheLog().params.size(), 2u);
    EXPECT_TRUE(SamePack(TheLog().params[0], CEffectArgs::Of(0, 1)));
    // Weather's pack puts a 1 before the two values.
    EXPECT_TRUE(SamePack(TheLog().params[1], CEffectArgs::Of(1, 1, 0)));
    EXPECT_EQ(f->LayerSlot(1).words[2], 0);
    EXPECT_EQ(f->LayerSlot(1).words[3], 1);
    // Layer 0 gets bg_cross, which refuses parameters with 2.
    ASSERT_EQ(f->StartBgCross(100, 0, 1, 1), 0);
    EXPECT_EQ(f->SetLayerEffectParams(0, 1, 1), 2);
}

TEST_F(TgsEffects, ResettingThePageStopsItsEffects)
{
    // bg_loop on the back page is kept by the front page: the front's reset stops it.
    ASSERT_EQ(f->StartBgLoop(1, 1, 50, 600), 0);
    // The back page's bg_loop is held in the front page's first effect slot, and the back page's
    // slot stays empty.
    EXPECT_NE(f->Page(0).effects[0], nullptr);
    EXPECT_EQ(f->Page(1).effects[0], nullptr);
    // bg_rast on layer 1 is bound to the back page, bg_rast on layer 2 to the front page, and
    // noise sits on layer 0.
    ASSERT_EQ(f->StartBgRasterHaze(1, 0, 1, 1, 1, -1, 1, 1, 1), 0);
    ASSERT_EQ(f->StartBgRasterHaze(0, 0, 1, 1, 1, -2, 1, 1, 1), 0);
    ASSERT_EQ(f->StartNoise(0, 1, true, true), 0);
    // Resetting page 0 clears its held bg_loop and the kind of the layer bound to it, and leaves
    // the others untouched.
    f->ResetBackgroundEffects(0, false);
    EXPECT_EQ(f->Page(0).effects[0], nullptr);
    EXPECT_EQ(f->LayerSlot(1).effectKind, 4); // bound to the back page
    EXPECT_EQ(f->LayerSlot(2).effectKind, 0);
    EXPECT_EQ(f->LayerSlot(0).effectKind, 1); // noise is no page's
}

TEST_F(TgsEffects, SpriteFadesAndChanges)
{
    ASSERT_EQ(f->LoadSpriteImage(0, "CH1S.ELG", 0, 0, false), 0);
    // Held so the pack can show the old sprite going to the effect as the second drawable.
    CSprite* old = Sprite(*f, 0, 0, 0);
    // A cross-fade runs with the effects setting off; the old sprite goes to the effect.
    Off();
    // With the setting off sp_cfade still makes its set-up; the pack is the new sprite, the old
    // sprite, 10000, the duration 300 and 1.
    ASSERT_EQ(f->StartSpCfade(0, "CH2M.ELG", 1, 300, false, 0, 0), 0);
    ASSERT_EQ(TheLog().setUps.size(), 1u);
    EXPECT_TRUE(
        SamePack(TheLog().setUps[0].pack, CEffectArgs::Of(static_cast<CDrawable*>(Sprite(*f, 0, 0, 0)),
                                                          static_cast<CDrawable*>(old), 10000, 300, 1)));
    // The slot takes the new picture's name as soon as the fade starts.
    EXPECT_STREQ(f->FindSpriteSlot(0, 0, 0)->name, "CH2M.ELG");
    // The same name again does nothing.
    EXPECT_EQ(f->StartSpCfade(0, "ch2m.elg", -1, 300, false, 0, 0), 0);
    EXPECT_EQ(TheLog().setUps.size(), 1u);
    // With a skip the old picture is deleted at once.
    Skip();
    // Under a skip no set-up is made and the record count stays at one.
    ASSERT_EQ(f->StartSpCfade(0, "CH3X.ELG", 0, 300, false, 0, 0), 0);
    EXPECT_EQ(TheLog().setUps.size(), 1u);
    f->SkipMode() = 0;
    // Written directly to turn the effects setting back on after Off.
    b->settings.config.option9 = 1;

    // sp_change takes its change mode from the new name's last letter.
    CSprite* before = Sprite(*f, 0, 0, 0);
    // The mode passed is 2, but the pack carries 3, taken from the new name's last letter, 'M'.
    ASSERT_EQ(f->StartSpChange(0, "CH2M.ELG", "(0,0)", 2, 500, true, 0, 0), 0);
    ASSERT_EQ(TheLog().setUps.size(), 2u);
    EXPECT_EQ(TheLog().setUps[1].name, "sp_change");
    EXPECT_TRUE(SamePack(TheLog().setUps[1].pack,
                         CEffectArgs::Of(static_cast<CDrawable*>(Sprite(*f, 0, 0, 0)),
                                         static_cast<CDrawable*>(before), "(0,0)", 3, 10000, 1, 500, 1)));
    // After this change the global priority bounds are 10000 and 10200.
    EXPECT_EQ(g_spPriorityLow, 10000u);
    EXPECT_EQ(g_spPriorityHigh, 10200u);
    // Effects off: the new picture's animation is applied at once.
    Off();
    // With the setting off the change makes no set-up but applies its animation through one
    // callback.
    ASSERT_EQ(f->StartSpChange(0, "CH1S.ELG", "(0,0)", 0, 500, false, 0, 0), 0);
    EXPECT_EQ(TheLog().setUps.size(), 2u);
    EXPECT_EQ(TheLog().callbacks.size(), 1u);
}

// Restacking a group moves the pictures a running change shows for a sprite with the sprite.
TEST_F(TgsEffects, ChangesFollowTheirSpriteInTheGroupOrder)
{
    const char* names[] = {"CH1S.ELG", "CH2M.ELG", "CH3X.ELG"};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(f->LoadSpriteImage(i, names[i], 0, 0, false), 0);
    // Slot 1, the middle of three sprites in group 0, gets the running fade.
    ASSERT_EQ(f->StartSpCfade(1, "CH4S.ELG", -1, 300, false, 0, 0), 0);
    ASSERT_NE(f->FindSpriteSlot(1, 0, 0)->effect, nullptr);
    // Slot 1 to the top, then slot 2 above it: the fade's sprites go 10100 → 10200 → 10100.
    ASSERT_EQ(f->MoveSpriteToTop(1, 0, 0, true), 0);
    ASSERT_EQ(f->MoveSpriteToTop(2, 0, 0, true), 0);
    // Each re-sorting move records the priority the fade's own sprites are moved to, in order.
    EXPECT_EQ(TheLog().ownSpriteMoves, (std::vector<uint32_t>{10200, 10100}));
    // Without a re-sort nothing in the lists moves.
    ASSERT_EQ(f->MoveSpriteToBottom(1, 0, 0, false), 0);
    EXPECT_EQ(TheLog().ownSpriteMoves.size(), 2u);
}

TEST_F(TgsEffects, AnimationReportPlacesTheSprite)
{
    // Slots 1 and 3 share group 1, so the report's move to the top has another sprite to pass.
    ASSERT_EQ(f->LoadSpriteImage(1, "CH1S.ELG", 0, 1, false), 0);
    ASSERT_EQ(f->LoadSpriteImage(3, "CH2M.ELG", 0, 1, false), 0);
    const int32_t x = f->FindSpriteSlot(1, 0, 1)->x;
    CEffectArgs report;
    // Report layout used here: 0 and 1 move x and y, 2 is 255, 3 moves in the group, 4 is the
    // zoom, 5 gives the angle, 6 to 8 are further values.
    report.SetInt(0, 30);
    report.SetInt(1, -10);
    report.SetInt(2, 255);
    report.SetInt(3, 2); // to the top of the group
    report.SetDouble(4, 1.5);
    report.SetDouble(5, 0.25);
    report.SetInt(6, 7);
    report.SetInt(7, 8);
    report.SetDouble(8, 1.0);
    TheLog().report = report;
    // The recorder hands back the report during the start, so the record is updated before the
    // call returns.
    ASSERT_EQ(f->StartSpPanime(1, "(30,-10)", 100, 0, 1, false), 0);
    const TgsSpriteRecord& r = *f->FindSpriteSlot(1, 0, 1);
    EXPECT_EQ(r.x, x + 30);
    EXPECT_EQ(r.animationZoom, 1.5);
    // The test expects an angle of 128 from the report's 0.25.
    EXPECT_EQ(r.animationAngle, 128);
    // Moving to the top gives the sprite priority 20400, which also becomes the group's high
    // bound.
    EXPECT_EQ(r.priority, 20400);
    EXPECT_EQ(g_spPriorityLow, 20000u);
    EXPECT_EQ(g_spPriorityHigh, 20400u);
}

// Reports that move the sprite far, one after another, pin its place at the 32-bit limits.
TEST_F(TgsEffects, FarAnimationReportsHoldAtTheLimits)
{
    struct Case {
        int32_t dx, dy;
        int32_t x, y; // after two reports
    };
    // Each report adds its offset once: INT32_MAX twice stays at INT32_MAX, and -5 twice gives
    // -10.
    const Case cases[] = {
        {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN},
        {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX},
        {-5, 7, -10, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        // Reloaded on each case; the position is then zeroed, so both reports add to 0.
        ASSERT_EQ(f->LoadSpriteImage(1, "CH1S.ELG", 0, 1, true), 0);
        // The reference is taken before both starts and read after them.
        TgsSpriteRecord& r = *f->FindSpriteSlot(1, 0, 1);
        r.x = r.y = 0;
        CEffectArgs report;
        report.SetInt(0, c.dx);
        report.SetInt(1, c.dy);
        report.SetInt(2, 255);
        TheLog().report = report;
        ASSERT_EQ(f->StartSpPanime(1, "(0,0)", 100, 0, 1, false), 0);
        // A second identical start applies the same report again.
        ASSERT_EQ(f->StartSpPanime(1, "(0,0)", 100, 0, 1, false), 0);
        EXPECT_EQ(r.x, c.x);
        EXPECT_EQ(r.y, c.y);
    }
}

TEST_F(TgsEffects, PartListOffsetFromThePicturesTable)
{
    struct Case {
        const char* picture;
        int32_t number;
        const char* list;
        int32_t offset;
    };
    // The list name comes from the picture and the number, and the offset is added to y: CH4S
    // number 2 gives CA022 with 7, and number 1 gives CA021 with -10; an unlisted number or a
    // picture with no table adds 0.
    const Case cases[] = {
        {"CH4S.ELG", 2, "SYS/CA022.TXT", 7}, {"CH4S.ELG", 1, "SYS/CA021.TXT", -10},
        {"CH4S.ELG", 3, "SYS/CA023.TXT", 0}, // not listed
        {"CH2M.ELG", 0, "SYS/CA040.TXT", 0}, // no table; 'M' takes base 40
        {"CH3X.ELG", 6, "SYS/CA086.TXT", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.picture) + " " + std::to_string(c.number));
        ASSERT_EQ(f->LoadSpriteImage(2, c.picture, 0, 2, false), 0);
        // Only the set-up from the parts start is counted, not any from the load.
        TheLog().setUps.clear();
        ASSERT_EQ(f->StartSpPartsFromList(2, c.number, 0, 2, false), 0);
        ASSERT_EQ(TheLog().setUps.size(), 1u);
        const TgsSpriteRecord& r = *f->FindSpriteSlot(2, 0, 2);
        EXPECT_TRUE(SamePack(
            TheLog().setUps[0].pack,
            CEffectArgs::Of(c.list, r.x - r.originX, r.y - r.originY + c.offset, r.priority, 0, 1.0, 1)));
    }
}

// Runs a command handler with pairs of plain values.
int Command(CTgsFrame& f, uint32_t command, std::initializer_list<int32_t> values)
{
    // The given values come first as {1, value} pairs, followed by kPaddingPairs zero pairs.
    std::vector<TgsArgPair> pairs(CTgsFrame::kPaddingPairs + values.size(), TgsArgPair{0, 0});
    size_t i = 0;
    for (int32_t v : values)
        pairs[i++] = TgsArgPair{1, static_cast<uint32_t>(v)};
    return f.DispatchDeferred(command, pairs.data());
}

TEST_F(TgsEffects, ChainedWaitCommands)
{
    // One wait command: its number, a start that leaves an effect running, a test of whether it
    // still runs, and the values passed to the command.
    struct Case {
        uint32_t command;
        std::function<void(CTgsFrame&)> start;
        std::function<bool(CTgsFrame&)> running;
        std::initializer_list<int32_t> pairs; // skippable set
    };
    const Case cases[] = {
        {33,
         [](CTgsFrame& f) { f.StartWindowPanime(-1, "(0,0)", 100); },
         [](CTgsFrame& f) { return f.WindowRecord().effects[0] != nullptr; },
         {-1, 1}},
        {57,
         [](CTgsFrame& f) { f.StartBgPanime(1, "(0,0)", 100, 0, 0, 0, -1); },
         [](CTgsFrame& f) { return f.Page(1).effects[0] != nullptr; },
         {1, 1}},
        {67,
         [](CTgsFrame& f) {
             // The layer is released first, then noise is started, and its kind is cleared so the
             // slot no longer remembers its effect and command 67 takes the waiting path.
             f.StopLayerEffect(2, true), f.StartNoise(2, 1, 1, 1), f.LayerSlot(2).effectKind = 0;
         },
         [](CTgsFrame& f) { return f.LayerSlot(2).effect != nullptr; },
         {2, 1}},
        {88,
         [](CTgsFrame& f) { f.StartSpPanime(0, "(0,0)", 100, 0, 0, false); },
         [](CTgsFrame& f) { return f.FindSpriteSlot(0, 0, 0)->effect != nullptr; },
         {0, 0, 0, 1}},
        {113,
         [](CTgsFrame& f) { f.StartQuake(0, 1, 1, 1, 500, 0, 0, 1, 1, 0); },
         [](CTgsFrame& f) { return f.Page(0).effects[1] != nullptr; },
         {0, 1}},
    };
    ASSERT_EQ(f->LoadSpriteImage(0, "CH1S.ELG", 0, 0, false), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The player cuts the first wait short: the counter becomes 1.
        c.start(*f);
        ASSERT_TRUE(c.running(*f));
        // The counter is zeroed so the skipped wait must raise it to exactly 1.
        f->HandlerCounter() = 0;
        b->link.onStep = [this](tgsengine::RecordingLink&) { f->SkipMode() = 1; };
        // A skip on the first frame step ends the wait: 0 is returned and the effect is gone.
        EXPECT_EQ(Command(*f, c.command, c.pairs), 0);
        EXPECT_FALSE(c.running(*f));
        EXPECT_EQ(f->HandlerCounter(), 1);
        f->SkipMode() = 0;
        b->link.onStep = nullptr;
        // Chained: no frame step, the effect ended at once, the counter rises.
        c.start(*f);
        ASSERT_TRUE(c.running(*f));
        // With the counter at 1, the next wait of the same command must end the effect without any
        // frame step and raise the counter to 2.
        const int steps = b->link.steps;
        EXPECT_EQ(Command(*f, c.command, c.pairs), 0);
        EXPECT_EQ(b->link.steps, steps);
        EXPECT_FALSE(c.running(*f));
        EXPECT_EQ(f->HandlerCounter(), 2);
        // A wait that runs out sets it to 0; a stop is -1.
        f->HandlerCounter() = 0;
        c.start(*f);
        TheLog().endNow = true;
        // The scheduler runs on each step, so the endNow effect finishes by itself and the counter
        // drops to 0.
        b->link.onStep = [this](tgsengine::RecordingLink& link) { reg.scheduler.RunDue(link.now); };
        EXPECT_EQ(Command(*f, c.command, c.pairs), 0);
        EXPECT_EQ(f->HandlerCounter(), 0);
        TheLog().endNow = false;
        c.start(*f);
        // A stop requested one step ahead makes the command return -1.
        b->link.stopAfter = b->link.steps + 1;
        EXPECT_EQ(Command(*f, c.command, c.pairs), -1);
        b->link.stopAfter = -1;
        b->link.onStep = nullptr;
    }
    // Command 67 on a slot that remembers its effect stops it without a wait; a layer above 2 does
    // nothing.
    ASSERT_EQ(f->StartNoise(1, 1, true, true), 0);
    f->HandlerCounter() = 5;
    const int steps = b->link.steps;
    // The stop happens without a frame step and leaves the counter at 5.
    EXPECT_EQ(Command(*f, 67, {1, 0}), 0);
    EXPECT_EQ(b->link.steps, steps);
    EXPECT_EQ(f->LayerSlot(1).effect, nullptr);
    EXPECT_EQ(f->HandlerCounter(), 5);
    // Layer 3 is out of range and returns 0 without doing anything.
    EXPECT_EQ(Command(*f, 67, {3, 1}), 0);
}

} // namespace
