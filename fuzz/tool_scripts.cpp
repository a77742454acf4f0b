// Fuzzes the tools' readers of script files as sob dis, tob list, tob dis and tob init meet them
// (seeds: the demo's and the sample game's files, made by tessaro-tool). Each reader sees every
// input, with and without the sample game's variables and library: it must list or refuse.
#include <cstddef>
#include <cstdint>
#include <string>

#include "authoring/sob_sample_game.h"
#include "authoring/tob_packer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    static samples::SobSampleGame game;
    static const bool made = samples::MakeSobSampleGame(&game);
    if (!made)
        __builtin_trap();
    std::string out, error;
    uint32_t messages = 0;
    TobMessageCount(data, size, &messages);
    ListTob(data, size, &out, &error);
    DisassembleTob(data, size, nullptr, nullptr, &out, &error);
    DisassembleTob(data, size, &game.variables, &game.libraryAssembly, &out, &error);
    DisassembleSobLinkable(data, size, nullptr, nullptr, &out, &error);
    DisassembleSobLinkable(data, size, &game.variables, &game.libraryAssembly, &out, &error);
    out = DisassembleSob(data, size, 0x10000);
    return 0;
}
