// Picture files for the tools, through the engine's own image loaders.
#include "authoring/picture_io.h"
#include "authoring/picture_readers.h"

#include "authoring/file_io.h"

#include <cstring>

#include "files/bmp_loader.h"
#include "files/gll_manager.h"

namespace pictures {
namespace {

// Carries two things to the loader's allocation callback: the Decoded to fill and the pixel
// buffer. The pixels stay in rows until a load succeeds and are then moved into out->pixels.
struct Target {
    Decoded* out;
    std::vector<uint32_t> rows;
};

// Loader allocation callback. It accepts only 32-bit pictures with a positive size and no palette
// request; returning null refuses the picture. The buffer is width*height words with a pitch of
// width*4 bytes, so 640x480 gives 307200 words and a pitch of 2560. Each call reassigns rows, so a
// later loader after a failed one starts from zeroed pixels.
void* Allocate(int width, int height, int bits, BOOL hasAlpha, int* pitch, BYTE** palette, void* user)
{
    auto* t = static_cast<Target*>(user);
    if (bits != 32 || width <= 0 || height <= 0 || palette != nullptr)
        return nullptr;
    t->out->width = width;
    t->out->height = height;
    t->out->hasAlpha = hasAlpha != 0;
    t->rows.assign(static_cast<size_t>(width) * height, 0);
    *pitch = width * 4;
    return t->rows.data();
}

// Write callback for CBmpLoader::Save: appends the chunk to the byte vector and reports every byte
// as written.
DWORD Append(const void* data, DWORD bytes, void* user)
{
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + bytes);
    return bytes;
}

}  // namespace

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* error)
{
    if (!ReadWholeFile(path, &bytes)) {
        if (error)
            *error = "cannot read " + path;
        return false;
    }
    return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error)
{
    if (!WriteWholeFile(path, bytes.data(), bytes.size())) {
        if (error)
            *error = "cannot write " + path;
        return false;
    }
    return true;
}

// Tries three routes in turn: the loader picked by the extension of name, then the manager's
// memory loader, then the tools' own PNG and BMP readers. Only the engine routes give an x and y.
bool DecodeBytes(const std::vector<uint8_t>& bytes, const std::string& name, Decoded& out, std::string* error)
{
    CGllManager manager;
    RegisterBuiltinImageLoaders(manager);
    Target target{&out, {}};
    // Resetting first keeps fields from an earlier call out of a failed or partial result.
    out = Decoded{};
    const auto size = static_cast<DWORD>(bytes.size());
    int code = kGllNotSupported;
    // An empty name skips the extension lookup and goes straight to the manager.
    CImageLoader* loader = name.empty() ? nullptr : manager.FindByExtension(name.c_str(), false);
    if (loader != nullptr) {
        code = loader->Load(bytes.data(), size, Allocate, &target, FALSE, nullptr, nullptr);
        if (code == kGllOk) {
            out.x = loader->GetX();
            out.y = loader->GetY();
        }
    }
    // Reached when no loader matched the extension or that loader failed; Allocate reassigns rows,
    // so pixels from the failed attempt do not carry over.
    if (code != kGllOk)
        code = manager.LoadImageFromMemory(bytes.data(), size, Allocate, nullptr, &target, FALSE, nullptr, nullptr,
                                           name.c_str(), &out.x, &out.y, nullptr, nullptr);
    if (code == kGllOk) {
        out.pixels = std::move(target.rows);
        return true;
    }
    // Pictures the engine does not read: PNG, and BMP headers other than its 40-byte one.
    const std::string what = name.empty() ? std::string("the picture") : name;
    ReadPicture read;
    std::string why;
    bool ok = false;
    if (IsPng(bytes.data(), bytes.size()))
        ok = ReadPng(bytes.data(), bytes.size(), read, &why);
    else if (IsBmp(bytes.data(), bytes.size()))
        ok = ReadBmp(bytes.data(), bytes.size(), read, &why);
    else
        why = "not a picture the tools read (ELG, BMP or PNG; the engine's loaders answered " + std::to_string(code) +
              ")";
    if (!ok) {
        // A failed engine attempt may already have set width, height and hasAlpha through
        // Allocate, so they are cleared again.
        out = Decoded{};
        if (error)
            *error = what + ": " + why;
        return false;
    }
    out.width = read.width;
    out.height = read.height;
    out.hasAlpha = read.hasAlpha;
    out.pixels = std::move(read.pixels);
    out.x = out.y = 0;
    return true;
}

bool DecodeFile(const std::string& path, Decoded& out, std::string* error)
{
    std::vector<uint8_t> bytes;
    // The path doubles as the name, so its extension chooses the first loader.
    return ReadFile(path, bytes, error) && DecodeBytes(bytes, path, out, error);
}

bool EncodeBmp32(const Decoded& picture, std::vector<uint8_t>& out, std::string* error)
{
    CBmpLoader writer;
    // Cleared first so that on success out holds only the new bitmap; rows are passed as width*4
    // bytes at 32 bits per pixel.
    out.clear();
    const int code = writer.Save(1, picture.pixels.data(), picture.width, picture.height, 32, picture.width * 4,
                                 Append, &out, nullptr, nullptr, nullptr);
    if (code != kGllOk) {
        if (error)
            *error = "cannot write the bitmap (code " + std::to_string(code) + ")";
        return false;
    }
    return true;
}

}  // namespace pictures
