// Name lookup in a 20,000-entry KPK archive: the archive's own trie lookup (found and missing
// names, in any case), the entry records' lookup of an archive opened with records, and a whole
// CFileManager::Open of an archive entry (loose-file miss on disk first, then the mount walk).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "authoring/kpk_writer.h"
#include "files/file_manager.h"
#include "files/kpk_archive.h"
#include "files/path_utils.h"
#include "winapi/kernel.h"

namespace {

// Builds a 20,000-entry archive in the temp folder once, mounts it through the manager into
// `archive`, and opens a second copy straight from the decoder into `withRecords`; `names` holds
// every entry name in writing order for the benchmarks to look up.
struct Fixture {
    std::string folder;
    std::vector<std::string> names;
    CFileManager manager;
    CArchive* archive = nullptr;
    CArchive* withRecords = nullptr;

    Fixture()
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        folder = std::string(temp) + "tessaro-bench-kpk\\";
        CreateDirectoryA(folder.c_str(), nullptr);
        static const char* folders[] = {"bg\\", "ev\\", "se\\", "voice\\", "script\\", "system\\", "chr\\", "bgm\\"};
        static const char* extensions[] = {".elg", ".ogg", ".sob", ".kgm"};
        std::vector<KpkWriterEntry> entries;
        for (int i = 0; i < 20000; ++i) {
            char name[64];
            // For example, i = 1 gives "ev\B07919.ogg". All 20,000 names are distinct: 7919 shares
            // no factor with 100000, so i * 7919 % 100000 differs for every i below 100000.
            std::snprintf(name, sizeof name, "%s%c%05d%s", folders[i % 8], 'A' + i % 26, i * 7919 % 100000,
                          extensions[i % 4]);
            names.push_back(name);
            entries.push_back({name, {static_cast<BYTE>(i), 1, 2, 3}});
        }
        std::string error;
        WriteKpkArchive(folder + "DATA.KPK", entries, KpkWriterOptions{}, &error);
        SetBaseFolder(folder.c_str());
        manager.RegisterDecoder(new CKpkDecoder, "KPK\0", "KPK archive", 1, KpkAssistFunc, KpkAssistFunc2, nullptr);
        manager.Mount("DATA.KPK", -2, false, true, &archive);
        // The flag is raised only around this Open, so records are built for `withRecords` but not
        // for the archive mounted just before.
        g_KpkBuildRecords = 1;
        CKpkDecoder decoder;
        withRecords = decoder.Open((folder + "DATA.KPK").c_str(), INVALID_HANDLE_VALUE, nullptr);
        g_KpkBuildRecords = 0;
    }
    // `withRecords` came from the decoder rather than the mount, so it is released here apart from
    // UnmountAll.
    ~Fixture()
    {
        if (withRecords != nullptr)
            withRecords->Release();
        manager.UnmountAll();
        DeleteFileA((folder + "DATA.KPK").c_str());
        RemoveDirectoryA(folder.c_str());
    }
};

Fixture& Shared()
{
    // Built on first use and shared by all four benchmarks, so the archive is written only once
    // per run.
    static Fixture fixture;
    return fixture;
}

void BM_KpkExists(benchmark::State& state)
{
    Fixture& f = Shared();
    size_t i = 0;
    int64_t found = 0;
    for (auto _ : state) {
        found += f.archive->Exists(f.names[i].c_str());
        // Stepping by 7 visits every name before any repeats, because 7 and 20000 share no factor.
        i = (i + 7) % f.names.size();
    }
    state.SetItemsProcessed(state.iterations());
    // Every looked-up name was written to the archive, so any shortfall means a lookup failed.
    if (found != state.iterations())
        state.SkipWithError("a name was not found");
}
BENCHMARK(BM_KpkExists);

void BM_KpkExistsMissing(benchmark::State& state)
{
    Fixture& f = Shared();
    size_t i = 0;
    for (auto _ : state) {
        // Every stored name ends in one of the four extensions, so the added "x" always gives a
        // missing name. Building this string is part of the timed work.
        std::string name = f.names[i] + "x";
        benchmark::DoNotOptimize(f.archive->Exists(name.c_str()));
        i = (i + 7) % f.names.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KpkExistsMissing);

void BM_KpkFindEntry(benchmark::State& state)
{
    Fixture& f = Shared();
    size_t i = 0;
    int64_t found = 0;
    for (auto _ : state) {
        found += f.withRecords->FindEntry(f.names[i].c_str()) != nullptr;
        i = (i + 7) % f.names.size();
    }
    state.SetItemsProcessed(state.iterations());
    if (found != state.iterations())
        state.SkipWithError("a name was not found");
}
BENCHMARK(BM_KpkFindEntry);

void BM_FileManagerOpenEntry(benchmark::State& state)
{
    Fixture& f = Shared();
    size_t i = 0;
    for (auto _ : state) {
        int code = 0;
        CReadStream* stream = f.manager.Open(f.names[i].c_str(), nullptr, &code, true);
        // A failed open ends the loop at once, so the items count covers only the iterations run.
        if (stream == nullptr) {
            state.SkipWithError("entry not found");
            break;
        }
        stream->Release();
        i = (i + 7) % f.names.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FileManagerOpenEntry);

} // namespace
