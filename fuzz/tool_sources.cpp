// Fuzzes the tools' readers of source texts a user writes: SOB assembly and variable lists, the
// scenario language, voice lists and KAD layouts (seeds: the demo's sources and small layouts).
// Each reader sees every input: it must build or refuse with a message. KAG layouts are left
// out: a short line may rightly ask for gigabytes of skip bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/image_group_writer.h"
#include "authoring/sob_sample_game.h"
#include "authoring/tob_packer.h"
#include "authoring/voice_info_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    static samples::SobSampleGame game;
    static const bool made = samples::MakeSobSampleGame(&game);
    if (!made)
        __builtin_trap();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> out;
    std::vector<std::string> errors;
    std::string error;

    SobVariableLayout variables;
    ParseSobVariables(text, "fuzz", &variables, &errors);
    SobAssembly assembly;
    if (AssembleSob(text, "fuzz", &assembly, &errors)) {
        ResolveSob(assembly, 0x10000, &out, &error);
        WriteSobLinkable(assembly, false, &game.variables, &game.libraryAssembly, &out, &error);
        WriteSobLinkable(assembly, true, &game.variables, nullptr, &out, &error);
    }
    for (const bool tob1 : {false, true}) {
        TobPackOptions options;
        options.tob1 = tob1;
        options.variables = tob1 ? &game.variables : nullptr;
        options.library = tob1 ? &game.libraryAssembly : nullptr;
        PackTob(text, "fuzz", options, &out, &errors);
    }
    WriteVoiceInfo(text, &out, &error);
    image_groups::BuildKad(std::string(text), out, &error);
    return 0;
}
