// tessaro-tool elg encode: any picture the engine reads → an ELG file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "authoring/elg_encoder.h"
#include "authoring/picture_io.h"
#include "command.h"

namespace {

// One of the allowed numbers, written as it is ("24", not "24bit" or "x").
bool ParseChoice(const char* text, std::initializer_list<int> allowed, int* out)
{
    // strtol reads base 10 only. The end checks refuse an empty string and any trailing text. An
    // out-of-range number that strtol clamps is matched against no choice, so it is refused too.
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != 0)
        return false;
    // The value is written to out only on a match. On failure the caller's value stays as it was,
    // so depth stays 0 and options.variant keeps its default.
    for (int choice : allowed)
        if (value == choice) {
            *out = choice;
            return true;
        }
    return false;
}

// Takes "X,Y" with no spaces around the comma: "-10,20" gives x=-10 and y=20. Both numbers must
// fit signed 16 bits. On failure x and y are left untouched.
bool ParsePosition(const char* text, int* x, int* y)
{
    char* end = nullptr;
    const long a = std::strtol(text, &end, 10);
    if (end == text || *end != ',')
        return false;
    const char* second = end + 1;
    const long b = std::strtol(second, &end, 10);
    // The range check also refuses the clamped values strtol returns on overflow.
    if (end == second || *end != 0 || a < -32768 || a > 32767 || b < -32768 || b > 32767)
        return false;
    *x = static_cast<int>(a);
    *y = static_cast<int>(b);
    return true;
}

// TAG:FILE → one chain block: u8 tag (1-255), u32 length counting itself, the file's bytes.
bool AppendBlock(const char* text, std::vector<uint8_t>& chain, std::string* error)
{
    char* end = nullptr;
    // Base 0 lets the tag be decimal, 0x hex or leading-zero octal: "0x10:a.bin" gives tag 16, and
    // "0:a.bin" is refused.
    const long tag = std::strtol(text, &end, 0);
    if (end == text || *end != ':' || tag < 1 || tag > 255) {
        *error = "wants TAG:FILE with a tag of 1 to 255";
        return false;
    }
    std::vector<uint8_t> data;
    if (!pictures::ReadFile(end + 1, data, error))
        return false;
    // This bound keeps data.size() + 4 well inside a uint32_t.
    if (data.size() > 0x7FFFFFF0u) {
        *error = "block too large";
        return false;
    }
    // The length counts its own 4 bytes and the data, not the tag byte. A 10-byte file gives
    // length 14 and a 15-byte block.
    const auto length = static_cast<uint32_t>(data.size() + 4);
    chain.push_back(static_cast<uint8_t>(tag));
    // Little-endian: length 14 is written as 0E 00 00 00.
    for (int i = 0; i < 4; ++i)
        chain.push_back(static_cast<uint8_t>(length >> (8 * i)));
    chain.insert(chain.end(), data.begin(), data.end());
    return true;
}

int RunElg(int argc, char** argv)
{
    // argv[1] is the subcommand, argv[2] IN, argv[3] OUT, and options start at argv[4]. Usage
    // errors exit 2; decode, encode and write failures exit 1.
    if (argc < 4 || std::strcmp(argv[1], "encode") != 0) {
        std::fprintf(stderr, "usage: tessaro-tool elg encode IN OUT.ELG [--depth 8|24|32] [--variant 0|1|2] "
                             "[--pos X,Y] [--ext TAG:FILE]... [--every-opcode]\n");
        return 2;
    }
    const std::string in = argv[2];
    const std::string out = argv[3];
    // 0 means no --depth was given; it is filled in after decoding.
    int depth = 0;
    elg::Options options;
    bool variantGiven = false, posGiven = false;
    int posX = 0, posY = 0;
    std::vector<uint8_t> extension;
    // An option that takes a value needs a following argument. A trailing "--depth" with nothing
    // after it falls through to the unknown-option error.
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--depth") == 0 && i + 1 < argc) {
            if (!ParseChoice(argv[++i], {8, 24, 32}, &depth)) {
                std::fprintf(stderr, "elg encode: --depth wants 8, 24 or 32\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--variant") == 0 && i + 1 < argc) {
            if (!ParseChoice(argv[++i], {0, 1, 2}, &options.variant)) {
                std::fprintf(stderr, "elg encode: --variant wants 0, 1 or 2\n");
                return 2;
            }
            variantGiven = true;
        } else if (std::strcmp(argv[i], "--pos") == 0 && i + 1 < argc) {
            if (!ParsePosition(argv[++i], &posX, &posY)) {
                std::fprintf(stderr, "elg encode: --pos wants X,Y within -32768..32767\n");
                return 2;
            }
            posGiven = true;
        } else if (std::strcmp(argv[i], "--ext") == 0 && i + 1 < argc) {
            std::string error;
            // --ext may repeat; blocks join one chain in command-line order.
            if (!AppendBlock(argv[++i], extension, &error)) {
                std::fprintf(stderr, "elg encode: --ext %s\n", error.c_str());
                return 2;
            }
        } else if (std::strcmp(argv[i], "--every-opcode") == 0) {
            options.everyOpcode = true;
        } else {
            std::fprintf(stderr, "elg encode: unknown option '%s'\n", argv[i]);
            return 2;
        }
    }
    std::string error;
    pictures::Decoded picture;
    if (!pictures::DecodeFile(in, picture, &error)) {
        std::fprintf(stderr, "elg encode: %s\n", error.c_str());
        return 1;
    }
    // With no --depth, a picture with alpha gets 32 and one without gets 24. Below, --ext forces
    // variant 2 over any --variant. --pos 5,5 with --variant 0, or with no --variant, becomes 1,
    // while an explicit 1 or 2 is kept.
    if (depth == 0)
        depth = picture.hasAlpha ? 32 : 24;
    // A placement needs variant 1 or 2, an extension block variant 2.
    if (!extension.empty())
        options.variant = 2;
    else if (posGiven && (!variantGiven || options.variant == 0))
        options.variant = 1;
    elg::Picture elgPicture;
    std::vector<uint8_t> bytes;
    // The || chain runs its stages in order, and the first failure skips the rest, leaving that
    // stage's message in error. The comma expression sets the position and extension only after
    // PictureFromPixels succeeds and before Encode. Without --pos, the decoded picture's own x and
    // y are kept.
    if (!elg::PictureFromPixels(picture.width, picture.height, picture.pixels.data(), depth, elgPicture, &error)
        || (elgPicture.x = posGiven ? posX : picture.x, elgPicture.y = posGiven ? posY : picture.y,
            elgPicture.extension = extension, !elg::Encode(elgPicture, options, bytes, &error))
        || !pictures::WriteFile(out, bytes, &error)) {
        std::fprintf(stderr, "elg encode: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

// Registers "elg" with its help text and RunElg.
TESSARO_TOOL_COMMAND("elg",
                     "  elg encode IN OUT.ELG [--depth 8|24|32] [--variant 0|1|2] [--pos X,Y] [--ext TAG:FILE]...\n"
                     "      [--every-opcode]\n"
                     "      encode a picture as ELG: any the engine reads (ELG, BMP), PNG, and BMPs of every common header;\n"
                     "      --pos gives it a placement (variant 1 or 2), --ext adds an extension block (variant 2)",
                     RunElg);
