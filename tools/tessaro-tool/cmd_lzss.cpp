// tessaro-tool lzss: the engine's LZSS codec on whole files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "authoring/file_io.h"
#include "command.h"
#include "files/lzss.h"

namespace {

// The codec counts in 32 bits: a larger input is refused before it is read, never cut.
bool ReadInput(const char* path, std::vector<BYTE>* in)
{
    // The error_code overload does not throw. If the size cannot be read, the check is skipped and
    // ReadWholeFile reports the failure.
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // 0xFFFFFFFF is the largest DWORD, the type the codec takes for sizes.
    if (!error && size > 0xFFFFFFFFull) {
        std::fprintf(stderr, "lzss: %s is larger than 4 GiB\n", path);
        return false;
    }
    if (!ReadWholeFile(path, in)) {
        std::fprintf(stderr, "lzss: cannot read %s\n", path);
        return false;
    }
    return true;
}

int RunLzss(int argc, char** argv)
{
    // argv[2] is IN and argv[3] is OUT.
    if (argc == 4 && std::strcmp(argv[1], "pack") == 0) {
        std::vector<BYTE> in;
        if (!ReadInput(argv[2], &in))
            return 1;
        BYTE* packed = nullptr;
        DWORD size = 0;
        // The codec allocates packed, and it is released with LzssFree once written. Result 1
        // means no worthwhile saving; it maps to exit 3 to set it apart from exit 1 failures.
        int r = LzssCompress(in.data(), &packed, static_cast<DWORD>(in.size()), &size, true);
        if (r == 1) {
            std::fprintf(stderr, "lzss: %s does not compress (LZSS saves 8 bytes or fewer)\n", argv[2]);
            return 3;
        }
        if (r != 0) {
            std::fprintf(stderr, "lzss: out of memory\n");
            return 1;
        }
        bool ok = WriteWholeFile(argv[3], packed, size);
        LzssFree(packed);
        if (!ok) {
            std::fprintf(stderr, "lzss: cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "unpack") == 0) {
        char* end = nullptr;
        // SIZE is decimal from 1 to 0xFFFFFFFF because it is passed as a DWORD. "0", "12k" and ""
        // are refused with exit 2.
        unsigned long long size = std::strtoull(argv[4], &end, 10);
        if (end == argv[4] || *end != '\0' || size == 0 || size > 0xFFFFFFFFull) {
            std::fprintf(stderr, "lzss: bad size %s\n", argv[4]);
            return 2;
        }
        std::vector<BYTE> in;
        if (!ReadInput(argv[2], &in))
            return 1;
        BYTE* out = nullptr;
        // The codec allocates out at the given size. Result 3 means the stream ran out first; any
        // other nonzero result is reported as out of memory.
        int r = LzssDecompress(in.data(), static_cast<DWORD>(in.size()), &out, static_cast<DWORD>(size), true);
        if (r != 0) {
            std::fprintf(stderr, "lzss: %s\n", r == 3 ? "the stream ends before that size" : "out of memory");
            return 1;
        }
        // Exactly SIZE bytes are written.
        bool ok = WriteWholeFile(argv[3], out, static_cast<size_t>(size));
        LzssFree(out);
        if (!ok) {
            std::fprintf(stderr, "lzss: cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    // Any other argument shape lands here with exit 2.
    std::fprintf(stderr, "usage: tessaro-tool lzss pack IN OUT | lzss unpack IN OUT SIZE\n");
    return 2;
}

} // namespace

TESSARO_TOOL_COMMAND("lzss",
                     "  lzss pack IN OUT          compress (exit 3 when LZSS would not save more than 8 bytes)\n"
                     "  lzss unpack IN OUT SIZE   expand to SIZE bytes",
                     RunLzss);
