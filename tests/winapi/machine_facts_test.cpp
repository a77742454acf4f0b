// Machine facts of the stand-in: the presented version, the locale's language, the registry, the
// process snapshots over a made-up /proc, the EDIT class, and the checked UTF-8 → CP932 form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "files/temp_folder.h"
#include "winapi/kernel.h"
#include "winapi/registry.h"
#include "winapi/simd_level.h"
#include "winapi/text.h"
#include "winapi/toolhelp.h"
#include "winapi/user.h"

namespace {

// Sets a fake uname and expects the version to stay 6.1 build 7601 on the NT platform whatever the
// release. Only szCSDVersion carries the uname facts, as the system and release joined by one
// space.
TEST(MachineFacts, VersionCarriesUnamesSystemAndRelease)
{
    winapi::SetUnameForTests(winapi::UnameFacts{false, "Linux", "6.1.0-18-amd64"});
    OSVERSIONINFOEXA version{};
    version.dwOSVersionInfoSize = sizeof(version);
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version)));
    EXPECT_EQ(version.dwMajorVersion, 6u);
    EXPECT_EQ(version.dwMinorVersion, 1u);
    EXPECT_EQ(version.dwBuildNumber, 7601u);
    EXPECT_EQ(version.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_STREQ(version.szCSDVersion, "Linux 6.1.0-18-amd64");
    // A size field of 100 is refused and the call returns FALSE.
    OSVERSIONINFOA small{};
    small.dwOSVersionInfoSize = 100;
    EXPECT_FALSE(GetVersionExA(&small));
    // With the first field of UnameFacts set, GetVersionExA fails even on a correctly sized
    // structure.
    winapi::SetUnameForTests(winapi::UnameFacts{true, "", ""});
    EXPECT_FALSE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version)));
    // Passes nullopt so the fake facts do not carry over into later tests.
    winapi::SetUnameForTests(std::nullopt);
}

TEST(MachineFacts, LanguageOfTheLocale)
{
    // Copies LANG into a string, since the setenv calls below may invalidate the pointer getenv
    // returned. An unset LANG is put back as an empty one.
    const char* saved = std::getenv("LANG");
    const std::string keep = saved != nullptr ? saved : "";
    // In POSIX lookup, LC_ALL and LC_MESSAGES both override LANG, so both are cleared to let LANG
    // alone pick the language.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    struct Case {
        const char* lang;
        const char* name;
    } cases[] = {{"ja_JP.UTF-8", "日本語"}, {"en_US.UTF-8", "English (United States)"}, {"C", "English (United States)"}};
    for (const Case& c : cases) {
        setenv("LANG", c.lang, 1);
        char buffer[64];
        // A null buffer of size 0 asks only for the length needed. The filling call must then
        // return exactly that count.
        const int needed = GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SLANGUAGE, nullptr, 0);
        ASSERT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SLANGUAGE, buffer, sizeof buffer), needed) << c.lang;
        // The name comes back in CP932, so it is converted to UTF-8 before comparing with the
        // expected names.
        EXPECT_EQ(winapi::SjisToUtf8(buffer), c.name) << c.lang;
        // Two bytes hold none of these names with their terminator, so the call returns 0 instead
        // of a truncated name.
        EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SLANGUAGE, buffer, 2), 0) << c.lang;
    }
    setenv("LANG", keep.c_str(), 1);
}

TEST(MachineFacts, RegistryReadCalls)
{
    HKEY key = nullptr;
    // The key does not exist until SetRegistryString creates it.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessaro\\Test", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    winapi::SetRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessaro\\Test", "Value", "abc");
    // The key is opened in lower case, so key paths must match without regard to case.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\tessaro\\test", 0, KEY_READ, &key), ERROR_SUCCESS);
    char data[8];
    DWORD size = 2, type = 0;
    // A size of 2 cannot hold "abc". The call returns ERROR_MORE_DATA and writes the size needed,
    // 4: three characters plus the terminator.
    EXPECT_EQ(RegQueryValueExA(key, "value", nullptr, &type, reinterpret_cast<BYTE*>(data), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    size = sizeof data;
    // Value names also match without case: both "value" and "VALUE" find "Value".
    ASSERT_EQ(RegQueryValueExA(key, "VALUE", nullptr, &type, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
    EXPECT_STREQ(data, "abc");
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(RegQueryValueExA(key, "other", nullptr, &type, reinterpret_cast<BYTE*>(data), &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    winapi::SetRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tessaro\\Test", "Value", nullptr);
    // A root key is read as it stands, without opening it.
    size = sizeof data;
    EXPECT_EQ(
        RegQueryValueExA(HKEY_LOCAL_MACHINE, "value", nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
        ERROR_FILE_NOT_FOUND);
    // An empty subkey path puts the value directly on the root key, where a query through the root
    // handle finds it.
    winapi::SetRegistryString(HKEY_CURRENT_USER, "", "Top", "xy");
    ASSERT_EQ(
        RegQueryValueExA(HKEY_CURRENT_USER, "top", nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
        ERROR_SUCCESS);
    EXPECT_STREQ(data, "xy");
    winapi::SetRegistryString(HKEY_CURRENT_USER, "", "Top", nullptr);
}

TEST(MachineFacts, ProcessSnapshotsOverAMadeUpProc)
{
    // Builds a fake /proc in which numbered folders stand for processes, each with a comm file and
    // usually an exe symlink.
    TempFolder proc;
    proc.Write("1/comm", "init\n");
    std::filesystem::create_symlink("/sbin/init", proc.Linux("1/exe"));
    proc.Write("42/comm", "ゲーム\n");
    // Includes the " (deleted)" suffix the kernel adds to links of removed executables. The
    // expected names below show it is stripped.
    std::filesystem::create_symlink("/opt/ゲーム/game (deleted)", proc.Linux("42/exe"));
    proc.Write("43/comm", "soft\n");
    std::filesystem::create_symlink("/opt/ソフト", proc.Linux("43/exe")); // ソ ends in byte 0x5C
    proc.Write("77/comm", "kthread\n");  // its executable cannot be read
    // Process 99 has no comm and must be left out of the snapshot. The "self" and "notaprocess"
    // folders must be skipped because their names are not numbers.
    std::filesystem::create_directories(proc.Linux("99"));  // vanished: no comm
    proc.Write("self/comm", "x\n");
    proc.Write("notaprocess/comm", "x\n");
    winapi::SetProcRootForTests(proc.Linux());
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    std::set<std::string> names;
    // The loop stops once Process32Next returns FALSE, and the last error must then be
    // ERROR_NO_MORE_FILES.
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        names.insert(std::to_string(entry.th32ProcessID) + "=" + winapi::SjisToUtf8(entry.szExeFile));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    // The entry name is taken from the file name of the exe link when it can be read ("game", not
    // the comm "ゲーム"). When the link cannot be read, as for 77, the comm is used.
    EXPECT_EQ(names, (std::set<std::string>{"1=init", "42=game", "43=ソフト", "77=kthread"}));
    EXPECT_TRUE(CloseHandle(snapshot));
    // The module path is given on the Z: drive with backslashes, and the deleted suffix is
    // dropped.
    HANDLE module = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 42);
    ASSERT_NE(module, INVALID_HANDLE_VALUE);
    MODULEENTRY32 first{};
    first.dwSize = sizeof(first);
    ASSERT_TRUE(Module32First(module, &first));
    EXPECT_EQ(winapi::SjisToUtf8(first.szExePath), "Z:\\opt\\ゲーム\\game");
    EXPECT_STREQ(first.szModule, "game");
    EXPECT_TRUE(CloseHandle(module));
    module = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 43);
    ASSERT_NE(module, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Module32First(module, &first));
    EXPECT_EQ(winapi::SjisToUtf8(first.szExePath), "Z:\\opt\\ソフト");
    // szModule is the last path component. The 0x5C trail byte inside ソ must not be taken for a
    // backslash, or the name would be cut short.
    EXPECT_EQ(winapi::SjisToUtf8(first.szModule), "ソフト");
    EXPECT_TRUE(CloseHandle(module));
    // An unreadable exe gives ERROR_ACCESS_DENIED. A process id with no folder at all also fails.
    EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 77), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 99999), INVALID_HANDLE_VALUE);
    // An empty root puts the snapshots back on the system's own proc tree.
    winapi::SetProcRootForTests("");
}

TEST(MachineFacts, EditControlKeepsAndAppendsItsText)
{
    HWND edit = CreateWindowExA(0, "EDIT", "ab", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("cd"));
    SendMessageA(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(winapi::Sjis("日本")));
    char text[32];
    // WM_GETTEXT returns 8, not counting the terminator: "abcd" is 4 bytes and "日本" is 4 CP932
    // bytes. Each EM_REPLACESEL added its text at the end.
    ASSERT_EQ(SendMessageA(edit, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text)), 8);
    EXPECT_EQ(winapi::SjisToUtf8(text), "abcd日本");
    DestroyWindow(edit);
}

TEST(MachineFacts, CheckedShiftJisForm)
{
    struct Case {
        const char* utf8;
        bool ok;
    } cases[] = {{"bg\\背景.txt", true}, {"plain", true}, {"", true}, {"😀", false}, {"a\xFF", false}, {"Ⅹ①～", true}};
    // The emoji has no CP932 form, and "a\xFF" is not valid UTF-8, so both fail. The empty string
    // and Ⅹ①～ convert.
    for (const Case& c : cases) {
        std::string sjis;
        EXPECT_EQ(winapi::Utf8ToSjisChecked(c.utf8, &sjis), c.ok) << c.utf8;
        if (c.ok) {
            // When the checked conversion succeeds, it must give the same bytes as the unchecked
            // one.
            EXPECT_EQ(sjis, winapi::Utf8ToSjis(c.utf8)) << c.utf8;
        }
    }
}

} // namespace

TEST(MachineFacts, SimdLevelIsForcedNeverAboveTheMachines)
{
    const SimdLevel machine = MachineSimdLevel();
    const SimdLevel before = ActiveSimdLevel();
    EXPECT_EQ(before, machine); // nothing lowered it in this program
    {
        // The scope restores the level on exit, as the check after the block shows, even after the
        // ForceSimdLevel calls inside it.
        ScopedSimdLevel plain(SimdLevel::Plain);
        EXPECT_EQ(ActiveSimdLevel(), SimdLevel::Plain);
        EXPECT_FALSE(UseSse2());
        EXPECT_FALSE(UseAvx512Bw()); // the wide twins follow the level down
        // ForceSimdLevel returns the level actually set. Asking for Avx2 on a machine that only
        // reaches Sse2 yields Sse2.
        EXPECT_EQ(ForceSimdLevel(SimdLevel::Avx2), machine); // clamped to what runs here
        EXPECT_EQ(UseAvx2(), machine == SimdLevel::Avx2);
        EXPECT_EQ(UseAvx512Bw(), machine == SimdLevel::Avx2 && MachineHasAvx512Bw());
        {
            // Tests reach the AVX2 forms behind the wide twins; the level itself stays.
            ScopedAvx512 narrow(false);
            EXPECT_FALSE(UseAvx512Bw());
            EXPECT_EQ(UseAvx2(), machine == SimdLevel::Avx2);
        }
        EXPECT_EQ(UseAvx512Bw(), machine == SimdLevel::Avx2 && MachineHasAvx512Bw());
        ForceSimdLevel(SimdLevel::Plain);
    }
    EXPECT_EQ(ActiveSimdLevel(), before);
}

// The processor's own description of its largest cache, read from cpuid, against the one the
// system gives (it decodes the same sub-leaves): a field taken one off or from the wrong bits
// makes them differ by a factor.
TEST(MachineFacts, LastCacheSizeAgreesWithTheSystems)
{
    int level = 0;
    uint64_t bytes = 0;
    const std::filesystem::path caches = "/sys/devices/system/cpu/cpu0/cache";
    std::error_code error;
    // Thanks to the error_code overload, a missing cache folder ends the loop quietly instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(caches, error)) {
        std::ifstream levelFile(entry.path() / "level"), sizeFile(entry.path() / "size");
        int l = 0;
        std::string size;
        // Skips entries whose level or size cannot be read, or whose size is not given in
        // kilobytes.
        if (!(levelFile >> l) || !(sizeFile >> size) || size.empty() || size.back() != 'K') {
            continue;
        }
        // Keeps the first entry seen at the highest level. A size of "32768K", for example,
        // becomes 33554432 bytes.
        if (l > level) {
            level = l;
            bytes = std::stoull(size) * 1024;
        }
    }
    if (level == 0 || MachineLastCacheBytes() == 0) {
        // A processor without the cache sub-leaves leaves the system to older descriptions.
        GTEST_SKIP() << "the system or the processor describes no caches here";
    }
    EXPECT_EQ(MachineLastCacheBytes(), bytes) << "level " << level;
}

// The processor's family, decoded from cpuid's packed signature, against the one the system prints
// in /proc/cpuinfo: the extended family is added where the base one is 15 (AMD's newer cores) and
// not where it is less (Intel's 6), so a shift or mask taken wrong shows on either vendor.
TEST(MachineFacts, CpuFamilyAgreesWithTheSystems)
{
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    long family = -1;
    while (std::getline(info, line)) {
        // rfind starting at 0 tests only for the prefix. Only the first processor's line is read.
        if (line.rfind("cpu family", 0) == 0 && line.find(':') != std::string::npos) {
            // strtol skips the blanks after the colon, so "cpu family\t: 25" gives 25.
            family = std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
            break;
        }
    }
    if (family < 0 || MachineCpuFamily() == 0) {
        GTEST_SKIP() << "the system or the processor gives no family here";
    }
    EXPECT_EQ(MachineCpuFamily(), static_cast<uint32_t>(family));
}
