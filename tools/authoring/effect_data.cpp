/*
 * Builds a fixed set of sample asset files in memory and, through Write, saves them under a
 * folder. The assets are a noise picture, strips of round spots, three 800×600 transition rule
 * pictures, a parts list with its two pictures, and an animation folder with its KAD layout. Each
 * picture goes through elg::PictureFromPixels or a hand-built 8-bit elg::Picture, then elg::Encode
 * with default options. Make appends the files in a fixed order and clears the whole list on the
 * first failure, leaving the failing step's message in error. Write relies on that, so an empty
 * list is its only sign of failure.
 */
#include "authoring/effect_data.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "authoring/elg_encoder.h"
#include "authoring/file_io.h"
#include "authoring/image_group_writer.h"
#include "authoring/sample_pictures.h"

namespace effect_data {

namespace {

bool Add(std::vector<File>& files, const std::string& name, int width, int height, const std::vector<uint32_t>& pixels,
         std::string* error)
{
    // The pixels are taken as 32-bit, so alpha is kept and Encode writes it as a separate byte
    // stream; pixels must hold width × height values.
    elg::Picture picture;
    if (!elg::PictureFromPixels(width, height, pixels.data(), 32, picture, error))
        return false;
    File file{name, {}};
    if (!elg::Encode(picture, elg::Options{}, file.bytes, error))
        return false;
    // files grows only after a successful encode, so a failure never leaves a half-built entry.
    files.push_back(std::move(file));
    return true;
}

// A strip of frames, each a round soft spot whose size and brightness change from frame to frame,
// over the sample's colours.
std::vector<uint32_t> Strip(int frames, int side, uint32_t seed, bool soft)
{
    // The colour sample covers the whole strip, side × frames wide and side tall; only its RGB is
    // kept, and alpha is recomputed below.
    const std::vector<uint32_t> colours = samples::WithAlpha(side * frames, side, seed);
    std::vector<uint32_t> pixels(colours.size());
    const double centre = (side - 1) / 2.0;
    for (int f = 0; f < frames; ++f) {
        // The radius cycles every five frames through 0.6, 0.7, 0.8, 0.9 and 1.0 of half the side:
        // side 8, frame 2 gives 4 × 0.8 = 3.2.
        const double radius = side / 2.0 * (0.6 + 0.4 * (f % 5) / 4.0);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                // Rows span the whole strip, so frame f occupies columns f × side to f × side +
                // side − 1 of each row.
                const size_t i = size_t(y) * side * frames + size_t(f) * side + x;
                const double d = std::hypot(x - centre, y - centre) / radius;
                // d is the distance in radii: outside the spot is transparent, a hard spot is
                // opaque inside, and a soft one fades linearly (d = 0.5 gives alpha 127).
                uint32_t alpha = d >= 1.0 ? 0 : soft ? static_cast<uint32_t>((1.0 - d) * 255.0) : 255;
                pixels[i] = alpha << 24 | (colours[i] & 0xFFFFFF);
            }
        }
    }
    return pixels;
}

// An 8-bit rule picture with the grey palette: index = the pixel's threshold.
bool AddRule(std::vector<File>& files, const std::string& name, int width, int height,
             const std::vector<uint8_t>& indexes, std::string* error)
{
    // The picture is built by hand so that each index is its own palette slot, whatever values
    // occur; PictureFromPixels would number colours in the order they first appear.
    elg::Picture picture;
    picture.width = width;
    picture.height = height;
    picture.depth = 8;
    picture.indexes = indexes;
    // 256 entries of 4 bytes: the first three bytes of entry i are i, and the fourth stays 0.
    picture.palette.resize(1024);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            picture.palette[size_t(i) * 4 + c] = static_cast<uint8_t>(i);
    File file{name, {}};
    if (!elg::Encode(picture, elg::Options{}, file.bytes, error))
        return false;
    files.push_back(std::move(file));
    return true;
}

// The rules of the transitions: a left-to-right ramp, a radial ramp and noise.
bool AddRules(std::vector<File>& files, uint32_t seed, std::string* error)
{
    constexpr int kW = 800, kH = 600;
    std::vector<uint8_t> ramp(size_t(kW) * kH), radial(ramp.size()), noise(ramp.size());
    // reach is the centre-to-corner distance, hypot(400, 300) = 500, so the corners get 255.
    const double reach = std::hypot(kW / 2.0, kH / 2.0);
    // The noise state is a 32-bit linear congruential generator that wraps modulo 2³², seeded from
    // seed; each pixel takes its top byte.
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const size_t i = size_t(y) * kW + x;
            // x = 0 gives 0, x = 799 gives 255, and x = 400 gives 400 × 255 / 799 = 127.
            ramp[i] = static_cast<uint8_t>(x * 255 / (kW - 1));
            radial[i] = static_cast<uint8_t>(std::hypot(x - kW / 2.0, y - kH / 2.0) * 255 / reach);
            state = state * 1664525u + 1013904223u;
            noise[i] = static_cast<uint8_t>(state >> 24);
        }
    }
    // && stops at the first rule that fails to encode, so later rules are not added.
    return AddRule(files, "SYS/RULE001.ELG", kW, kH, ramp, error) &&
           AddRule(files, "SYS/RULE002.ELG", kW, kH, radial, error) &&
           AddRule(files, "SYS/RULE003.ELG", kW, kH, noise, error);
}

// The bg_anime folder: three groups over six frame files (F5 smaller, drawn at (8, 4)); group 0
// shows F0 twice, group 1 loops between a mark and a loop-back, group 2 ends the list.
const char kAnimeLayout[] = R"(header 32 24 0 3
record 0 0 F0.ELG
record 0 0 F1.ELG
record 0 0 F2.ELG
record 0 0 F3.ELG
record 0 0 F4.ELG
record 0 0 F5.ELG
entry 0 100 0 0 0
entry 1 100 0 0 0
entry 0 100 0 0 0
close
entry -1 1 0 0 0
entry 2 100 0 0 0
entry 3 100 0 0 0
entry -1 2 0 0 0
close
entry 4 100 0 0 0
entry 5 50 8 4 0
)";

bool AddAnime(std::vector<File>& files, std::string* error)
{
    for (int k = 0; k < 6; ++k) {
        // Frames 0–4 are 32×24, the size in the layout's header; frame 5 is 16×16.
        const int side = k == 5 ? 16 : 0;
        const int w = side ? side : 32, h = side ? side : 24;
        // Every pixel tells its frame: red 40 × k, blue k.
        const std::vector<uint32_t> pixels(size_t(w) * h, 0xFF000000u | uint32_t(40 * k) << 16 | uint32_t(k));
        // The names F0.ELG to F5.ELG are the ones the layout's records refer to, under ANIME/.
        if (!Add(files, "ANIME/F" + std::to_string(k) + ".ELG", w, h, pixels, error))
            return false;
    }
    File kad{"ANIME/BG.KAD", {}};
    // BuildKad turns the text layout into the KAD bytes; if it fails, the frames already added
    // stay in files until Make clears them.
    if (!image_groups::BuildKad(kAnimeLayout, kad.bytes, error))
        return false;
    files.push_back(std::move(kad));
    return true;
}

// A part picture: an opaque ellipse of colour over transparency.
std::vector<uint32_t> PartPicture(int width, int height, uint32_t colour)
{
    // Pixels outside the ellipse stay 0, which is fully transparent.
    std::vector<uint32_t> pixels(size_t(width) * height, 0);
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Coordinates are scaled by the half-axes, so dx² + dy² < 1 is inside the ellipse.
            const double dx = (x - cx) / (width / 2.0), dy = (y - cy) / (height / 2.0);
            if (dx * dx + dy * dy < 1.0)
                pixels[size_t(y) * width + x] = 0xFF000000u | ((colour & 0xFFFFFF) ^ uint32_t(x * 8 + y));
        }
    return pixels;
}

// The sample parts list "SYS/CA040.TXT": eyes that blink, a mouth that talks (docs/parts-list.md).
bool AddPartsList(std::vector<File>& files, std::string* error)
{
    // The part pictures are added before the list, and each size matches the PartPicture call
    // beside it.
    if (!Add(files, "SYS/CA040_EYE.ELG", 24, 12, PartPicture(24, 12, 0x203060), error) ||
        !Add(files, "SYS/CA040_MOUTH.ELG", 16, 8, PartPicture(16, 8, 0xC04040), error))
        return false;
    // The lines are written exactly as given.
    const char* const lines[] = {
        "// CA040: eyes that blink, a mouth that talks",
        "* CA040_EYE.ELG",
        "40, 30",
        "t 400",
        "40, 30",
        "t 80",
        "40, 30, 0",
        "t 80",
        "40, 30, 255",
        "s",
        "* CA040_MOUTH.ELG",
        "44, 60",
        "l 0, 2, 0, 0",
        "t 200",
        "44, 60",
        "s",
    };
    File file{"SYS/CA040.TXT", {}};
    // Each line is followed by CR LF, with no terminating NUL.
    for (const char* line : lines) {
        file.bytes.insert(file.bytes.end(), line, line + std::strlen(line));
        file.bytes.push_back('\r');
        file.bytes.push_back('\n');
    }
    files.push_back(std::move(file));
    return true;
}

} // namespace

std::vector<File> Make(uint32_t seed, std::string* error)
{
    std::vector<File> files;
    // The files come in a fixed order: noise, paper strips, light strips, snow, rules, parts list,
    // then animation; each stage runs only while ok holds.
    bool ok = Add(files, "SYS/NOISE.ELG", 96, 64, samples::PhotoLike(96, 64, seed), error);
    char name[32];
    // Eight 24-frame hard strips whose side grows from 8 to 15, so PAPER_k is (8 + k) × 24 wide;
    // the seeds are seed + 1 to seed + 8.
    for (int k = 0; ok && k < 8; ++k) {
        std::snprintf(name, sizeof name, "SYS/PAPER_%d.ELG", k);
        const int side = 8 + k;
        ok = Add(files, name, side * 24, side, Strip(24, side, seed + 1 + k, false), error);
    }
    // Three 5-frame soft strips with sides 16, 24 and 32.
    for (int k = 0; ok && k < 3; ++k) {
        std::snprintf(name, sizeof name, "SYS/GR_LT%d.ELG", k);
        const int side = 16 + 8 * k;
        ok = Add(files, name, side * 5, side, Strip(5, side, seed + 11 + k, true), error);
    }
    // Five single soft spots with sides 4, 6, 8, 10 and 12.
    for (int k = 0; ok && k < 5; ++k) {
        std::snprintf(name, sizeof name, "SYS/SNOW_%d.ELG", k);
        const int side = 4 + 2 * k;
        ok = Add(files, name, side, side, Strip(1, side, seed + 21 + k, true), error);
    }
    ok = ok && AddRules(files, seed, error) && AddPartsList(files, error);
    ok = ok && AddAnime(files, error);
    // Dropping every file on failure makes an empty list the only failure signal Write needs.
    if (!ok)
        files.clear();
    return files;
}

bool Write(const std::string& folder, uint32_t seed, std::string* error)
{
    const std::vector<File> files = Make(seed, error);
    // Make has already set error when it returns no files.
    if (files.empty())
        return false;
    for (const File& file : files) {
        const std::filesystem::path path = std::filesystem::path(folder) / file.name;
        std::error_code code;
        // The error code is not checked: a folder that could not be made shows up as a failed
        // write just below.
        std::filesystem::create_directories(path.parent_path(), code);
        // Writing stops at the first file that fails; the files written before it stay on disk.
        if (!WriteWholeFile(path.string(), file.bytes.data(), file.bytes.size())) {
            if (error)
                *error = "cannot write " + path.string();
            return false;
        }
    }
    return true;
}

} // namespace effect_data
