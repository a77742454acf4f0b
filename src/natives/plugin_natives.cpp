/*
 * Script natives for the file manager's plug-ins: they load, unload and call decoder plug-ins,
 * load SPI plug-ins and query mounted archives. The loaders resolve word 0 through the host's
 * roots and pass the full path on. A name outside the roots gives 1 for a single plug-in and -1
 * for a folder, and the file manager is not touched. The call and query natives copy the words
 * after word 0 into a WordBlock and let the plug-in or archive work on that copy. They then store
 * every copied word back, so the script sees whatever was changed.
 */
#include "natives/plugin_natives.h"

#include <string>

#include "files/archive.h"
#include "files/file_manager.h"
#include "files/spi_plugin.h"
#include "natives/native_args.h"

namespace {

// The words from word 1 to the end of the argument block, at most kPluginWords of them.
struct WordBlock {
    DWORD words[kPluginWords] = {};
    uint32_t count = 0;
};

// Reads only the words that end inside the script block holding the argument block. For example,
// if the block starts at the arguments and is 16 bytes long, words 1 to 3 are read (word 3 ends at
// byte 16) and word 4 is not, so count is 3. words[0] holds word 1, and an argument block found in
// no block marks the call.
bool ReadWords(SobNativeArgs& args, WordBlock* block)
{
    uint32_t start = 0, size = 0;
    if (!args.Memory().FindBlock(args.Address(), &start, &size)) {
        args.MarkFault();
        return false;
    }
    const uint64_t end = static_cast<uint64_t>(start) + size;
    for (uint32_t k = 1; k <= kPluginWords && static_cast<uint64_t>(args.Address()) + 4ull * (k + 1) <= end; ++k)
        block->words[block->count++] = args.U32(k);
    return !args.Faulted();
}

// What the plug-in wrote into its block goes back to the words it was read from.
void WriteWords(SobNativeArgs& args, const WordBlock& block)
{
    // Word k + 1 receives words[k], the reverse of ReadWords. Only count words are stored, and
    // ReadWords found each of them inside the block.
    for (uint32_t k = 0; k < block.count; ++k)
        args.Memory().Store32(args.Address() + 4 * (k + 1), block.words[k]);
}

} // namespace

uint32_t NativeLoadDecoderPlugin(SobNativeArgs& args)
{
    std::string path;
    const bool ok = NativeRootedPath(args, 0, &path);
    if (args.Faulted() || g_pFileManager == nullptr)
        return 0;
    return ok ? static_cast<uint32_t>(g_pFileManager->LoadDecoderPlugin(path.c_str())) : 1;
}

uint32_t NativeLoadDecoderFolder(SobNativeArgs& args)
{
    std::string path;
    const bool ok = NativeRootedPath(args, 0, &path);
    if (args.Faulted() || g_pFileManager == nullptr)
        return 0;
    return static_cast<uint32_t>(ok ? g_pFileManager->LoadDecoderFolder(path.c_str()) : -1);
}

uint32_t NativeUnloadDecoders(SobNativeArgs& args)
{
    const int32_t type = args.I32(0);
    if (args.Faulted() || g_pFileManager == nullptr)
        return 0;
    if (type == -1)
        g_pFileManager->UnloadAllDecoders();
    else
        g_pFileManager->UnloadDecoderType(static_cast<DWORD>(type));
    return 0;
}

uint32_t NativeCallDecoder(SobNativeArgs& args)
{
    const DWORD type = args.U32(0);
    WordBlock block;
    if (args.Faulted() || !ReadWords(args, &block))
        return 0;
    PluginAssistFunc assist = g_pFileManager != nullptr ? g_pFileManager->FindDecoderByType(type) : nullptr;
    if (assist == nullptr)
        return static_cast<uint32_t>(-2);
    const DWORD answer = assist(block.words);
    WriteWords(args, block);
    return answer;
}

uint32_t NativeQueryArchive(SobNativeArgs& args)
{
    const int32_t id = args.I32(0);
    WordBlock block;
    if (args.Faulted() || !ReadWords(args, &block))
        return 0;
    CArchive* archive = g_pFileManager != nullptr ? g_pFileManager->GetMountArchive(id, 0) : nullptr;
    if (archive == nullptr)
        return static_cast<uint32_t>(-3);
    const int answer = archive->Query(block.words, block.count);
    WriteWords(args, block);
    return static_cast<uint32_t>(answer);
}

uint32_t NativeLoadSpiPlugin(SobNativeArgs& args)
{
    std::string path;
    const bool ok = NativeRootedPath(args, 0, &path);
    if (args.Faulted())
        return 0;
    return ok ? static_cast<uint32_t>(LoadSPIPlugin(path.c_str(), true, true)) : 1;
}

uint32_t NativeLoadSpiFolder(SobNativeArgs& args)
{
    std::string path;
    const bool ok = NativeRootedPath(args, 0, &path);
    if (args.Faulted())
        return 0;
    return static_cast<uint32_t>(ok ? LoadSPIFolder(path.c_str(), true, true) : -1);
}
