// How the raster's long blends and copies use the memory hierarchy: whether a large blend streams
// its opaque lines past the caches, whether rows that follow one another ask for their lines ahead,
// whether a sprite's tall blocks ask far rows into the level-2 cache, which copy paints a large
// piece, and from what size the scattered blocks ask for their lines a row ahead. Chosen once from
// the processor's facts; the pixels are the same either way, and tests set each choice to run every
// form.
#pragma once

#include <cstdint>

namespace raster_detail {

struct WalkHabits {
    // A blend whose destination has this many bytes or more streams the lines that opaque source
    // runs fill: half the last cache, so that with its source it no longer fits there.
    int64_t streamFromBytes;
    // A blend whose destination has this many bytes or more asks for its lines ahead even where
    // its rows follow one another, as rows that lie apart always do.
    int64_t askAlongFromBytes;
    // A sprite's blocks taller than a band also ask rows further down into the level-2 cache.
    bool askFarRows;
    // A copy of more rows than a band holds (a frame composed whole) goes to the library's copy, one
    // call where the rows follow each other, rather than by vector rows.
    bool largeCopiesByLibrary;
    // The block-scatter walks' blends whose blocks keep their rows ask for the next grid row's
    // lines on clips of this many bytes or more.
    int64_t scatterAskFromBytes;
    // Their copies ask for the lines of blocks a few entries on from this many bytes (the 512-bit
    // walk then also draws each row along the next one's placing).
    int64_t scatterCopyAskFromBytes;
    // An alpha blend whose destination has this many bytes or more (and does not stream) reads
    // every group's destination and chooses its opaque and clear lanes by mask, branching only on
    // whether any lane is partly transparent: the branch on each group's kind, mispredicted at
    // every edge between an opaque and a clear run, costs more than the reads where the lines come
    // from beyond the level-2 cache; in that cache the kinds' skips are the faster.
    int64_t maskedBlendFromBytes;
    // The wipes' mirrored row blends ask for their destination's lines ahead also where its rows
    // follow one another (the source, walked backwards, always asks).
    bool mirroredRowsAskDestination;
    // The one-pass rule fade asks for its two sources' lines ahead on destinations of this many
    // bytes or more: it skips the second source's lines where the levels are 0, which breaks the
    // stream the processor follows.
    int64_t ruleFadeAskFromBytes;
    // Quarter turns of blocks 8 pixels wide, on pictures the caches keep, walk every lined-up set
    // of the step at once along the source's rows; otherwise each set's rows on their own.
    bool wideTurnedBlocksBySets;
    // The turned pictures' smooth bands ask for each run's next destination line while they
    // sample the current one: the band's runs write as many rows at once, too many streams for
    // the processor to follow.
    bool bandsAskDestination;
    // The wipes' copied rows stretched across, sixteen pixels of each row a step, ask for their
    // source's lines a few groups on: several rows are walked side by side, more streams than the
    // processor follows on its own.
    bool stretchedRowsAskSource;
};

// The habits in use: the machine's at the first ask, or what a test set.
WalkHabits& Habits();

// The habits that suit this processor.
WalkHabits MachineHabits();

// Scope guard for tests: sets the habits and puts the previous ones back.
class ScopedWalkHabits {
public:
    explicit ScopedWalkHabits(const WalkHabits& habits) : m_previous(Habits()) { Habits() = habits; }
    ~ScopedWalkHabits() { Habits() = m_previous; }
    ScopedWalkHabits(const ScopedWalkHabits&) = delete;
    ScopedWalkHabits& operator=(const ScopedWalkHabits&) = delete;

private:
    WalkHabits m_previous;
};

} // namespace raster_detail
