// Loading a KAG of 100 soft-alpha 256×256 ELG pictures against loading the same 100 pictures as
// loose ELG files through CImage::Load (no picture cache). Goal: within 1.2× of the loose files
// (ratio above 0.83) or faster.
#include "authoring/elg_encoder.h"
#include "authoring/game_folder.h"
#include "authoring/image_group_writer.h"
#include "authoring/sample_pictures.h"
#include "contest.h"
#include "drawing/kag_file.h"
#include "files/file_manager.h"
#include "files/gll_manager.h"
#include "files/path_utils.h"
#include "platform/cpu_info.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Each sample loads this many pictures on both sides: the KAG holds one entry per picture, and the
// loose side opens p0.elg to p99.elg.
constexpr int kPictures = 100;
constexpr int kSide = 256;

// Builds the folder once: 100 encoded pictures are written as loose files, the same files are
// packed into anim.kag, then the folder is published with a cache budget of zero so the loose side
// decodes every picture on every sample.
struct Fixture : authoring::GameFolder {
    Fixture() : GameFolder("tessaro-kag-bench-")
    {
        IdentifyCpu();
        std::filesystem::create_directories(path);
        // p0.elg is named up front and each later picture inside the loop, so every picture is
        // named once before its entry line, and one entry follows per picture, 0 to 99.
        std::string layout = "picture p0.elg raw alpha\n";
        for (int i = 0; i < kPictures; ++i) {
            elg::Picture picture;
            std::vector<uint8_t> bytes;
            // The seed i makes every picture different.
            const auto pixels = samples::WithAlpha(kSide, kSide, static_cast<uint32_t>(i));
            if (!elg::PictureFromPixels(kSide, kSide, pixels.data(), 32, picture, nullptr)
                || !elg::Encode(picture, elg::Options{}, bytes, nullptr))
                std::abort();
            const std::string name = "p" + std::to_string(i) + ".elg";
            std::ofstream(path + "/" + name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            if (i > 0)
                layout += "picture " + name + " raw alpha\n";
            layout += "entry " + std::to_string(i) + " 100 0 0\n";
        }
        std::vector<uint8_t> kag;
        if (!image_groups::BuildKag(layout, path, kag, nullptr))
            std::abort();
        std::ofstream(path + "/anim.kag", std::ios::binary)
            .write(reinterpret_cast<const char*>(kag.data()), static_cast<std::streamsize>(kag.size()));
        Publish();
        loaders.SetCacheBudget(0);
    }
};

void KagAgainstLooseFiles(benchmark::State& state)
{
    // Built on the first run only; the files it wrote serve every later sample.
    static Fixture fixture;
    bench::Contest(
        state,
        [] {
            // Each sample makes a fresh file object, and any failed load on either side aborts the
            // run rather than timing a side that did less work.
            CKagFile file;
            if (file.Load("anim.kag", false) != 0)
                std::abort();
        },
        [] {
            auto images = std::make_unique<CImage[]>(kPictures);
            for (int i = 0; i < kPictures; ++i)
                if (images[i].Load(("p" + std::to_string(i) + ".elg").c_str(), nullptr, 0, 0) != 0)
                    std::abort();
        },
        7);
    // Goal: within 1.2x the loose files or faster.
    bench::ReportGoal(state, {.ratio = 1.0 / 1.2});
}
BENCHMARK(KagAgainstLooseFiles)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
