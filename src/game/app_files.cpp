/*
 * Converts the application files between their byte layouts and AppDescription or AppInfo, and
 * checks save-folder names. The description block is little-endian bytes edited through SetU16 and
 * SetU32 at the header's offsets: DefaultAppDescription fills it from the frame options,
 * ParseAppSys lays a file's record over it, and ApplyAppDescription writes it back into the
 * options with the game's own resource ids. ParseAppInf and BuildAppInf read and write the
 * length-prefixed strings, and ParseSetupIfg reads the installer's key name and flag.
 */
#include "game/app_files.h"

#include <algorithm>
#include <cstring>

#include "game/resources.h"
#include "winapi/text.h"

void AppDescription::SetU16(int offset, uint16_t v)
{
    // Low byte first: SetU16(kSysWidth, 640) stores 0x80 then 0x02.
    bytes[offset] = static_cast<uint8_t>(v);
    bytes[offset + 1] = static_cast<uint8_t>(v >> 8);
}

void AppDescription::SetU32(int offset, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

AppDescription DefaultAppDescription(const AppFrameOptions& options)
{
    AppDescription block;
    block.SetU16(kSysWidth, options.screenWidth);
    block.SetU16(kSysHeight, options.screenHeight);
    block.SetU32(kSysStyle, options.windowStyle);
    block.SetU32(kSysExStyle, options.windowExStyle);
    block.SetU16(kSysIcon, options.iconId);
    block.SetU16(kSysMenu, options.menuId);
    block.SetU16(kSysAccelerators, options.acceleratorId);
    block.bytes[kSysSingleInstance] = options.singleInstance;
    // Only the switch flag is set beyond the options; the mode and save-mode bytes stay 0.
    block.bytes[kSysSwitchAllowed] = 1;
    return block;
}

bool ParseAppSys(const uint8_t* data, size_t size, AppDescription* block)
{
    if (size < 2)
        return false;
    const size_t length = static_cast<size_t>(data[0] | (data[1] << 8));
    // size is at least 2 here, so size - 2 cannot wrap. A shorter record overwrites only its first
    // bytes: length 20 leaves bytes 20 to 23 as they were.
    if (size - 2 < length)
        return false;
    std::memcpy(block->bytes, data + 2, std::min<size_t>(length, kAppDescriptionSize));
    return true;
}

std::vector<uint8_t> BuildAppSys(const AppDescription& block)
{
    // The length word 24, 0 and then the 24 block bytes: 26 bytes in all.
    std::vector<uint8_t> out{static_cast<uint8_t>(kAppDescriptionSize), 0};
    out.insert(out.end(), block.bytes, block.bytes + kAppDescriptionSize);
    return out;
}

void ApplyAppDescription(AppDescription* block, AppFrameOptions* options)
{
    block->SetU32(kSysStyle, kGameWindowStyle);
    block->SetU16(kSysIcon, kIconId);
    // An id of 0 stays 0; any other menu or accelerator id is replaced by the game's own.
    if (block->U16(kSysMenu) != 0)
        block->SetU16(kSysMenu, kMenuId);
    if (block->U16(kSysAccelerators) != 0)
        block->SetU16(kSysAccelerators, kAcceleratorsId);
    options->screenWidth = block->U16(kSysWidth);
    options->screenHeight = block->U16(kSysHeight);
    options->windowStyle = kGameWindowStyle;
    options->windowExStyle = block->U32(kSysExStyle);
    options->iconId = kIconId;
    options->menuId = block->U16(kSysMenu);
    options->acceleratorId = block->U16(kSysAccelerators);
    options->singleInstance = block->bytes[kSysSingleInstance];
}

namespace {

// One string: u8 length n, n bytes counting the zero → false when it does not fit.
bool ReadString(const uint8_t* data, size_t size, size_t* at, std::string* out)
{
    if (*at >= size)
        return false;
    // The length byte is taken and at moves past it. The text is cut at its first zero within n
    // bytes: n = 6 over "Title\0" gives "Title", and n = 0 gives an empty string.
    const size_t n = data[(*at)++];
    if (size - *at < n)
        return false;
    const char* text = reinterpret_cast<const char*>(data + *at);
    out->assign(text, strnlen(text, n));
    *at += n;
    return true;
}

}  // namespace

bool ParseAppInf(const uint8_t* data, size_t size, AppInfo* info)
{
    if (size < 3)
        return false;
    // Fields fill a copy, so a file that ends inside a field leaves *info unchanged.
    AppInfo next;
    std::memcpy(next.version, data, 3);
    size_t at = 3;
    std::string* fields[5] = {&next.name, &next.title, &next.notice, &next.web, &next.saveName};
    for (std::string* field : fields)
        if (!ReadString(data, size, &at, field))
            return false;
    *info = std::move(next);
    return true;
}

bool BuildAppInf(const AppInfo& info, std::vector<uint8_t>* out)
{
    out->assign(info.version, info.version + 3);
    for (const std::string* field : {&info.name, &info.title, &info.notice, &info.web, &info.saveName}) {
        // 254 keeps size + 1 within a length byte (at most 255).
        if (field->size() > 254)
            return false;
        // Every string but an empty save-folder name keeps its zero.
        const bool none = field == &info.saveName && field->empty();
        // An empty save name is written as length 0 with no bytes, which ParseAppInf reads back as
        // empty; other empty strings write length 1 and one zero.
        out->push_back(none ? 0 : static_cast<uint8_t>(field->size() + 1));
        if (!none) {
            out->insert(out->end(), field->begin(), field->end());
            out->push_back(0);
        }
    }
    return true;
}

bool SaveFolderNameStaysInside(const std::string& name)
{
    std::string part;
    for (size_t i = 0; i <= name.size(); ++i) {
        // One pass past the end with a pretend separator checks the last part too: "a\\..\\b"
        // fails at "..", while "..x" passes.
        const char c = i < name.size() ? name[i] : '\\';
        if (c == '\\' || c == '/') {
            if (part == "." || part == "..")
                return false;
            part.clear();
            continue;
        }
        part += c;
        // A trail byte may be 0x5C: it belongs to its character, not to the path.
        if (winapi::IsSjisLeadByte(static_cast<unsigned char>(c)) && i + 1 < name.size())
            part += name[++i];
    }
    return true;
}

bool ParseSetupIfg(const uint8_t* data, size_t size, std::string* keyName, uint8_t* perUser)
{
    if (size < 5 || std::memcmp(data, "IFG1", 4) != 0)
        return false;
    const size_t n = data[4];
    // The file must hold the n name bytes and the flag byte after the 5-byte head: n = 3 needs at
    // least 9 bytes.
    if (n == 0 || size - 5 < n + 1)
        return false;
    keyName->assign(reinterpret_cast<const char*>(data + 5), n);
    *perUser = data[5 + n];
    return true;
}
