// tessaro-tool name-trie: writes the packed name trie of an archive index from NAME=VALUE pairs
// (names given in UTF-8, stored in Shift-JIS).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "authoring/file_io.h"
#include "authoring/name_trie_writer.h"
#include "command.h"

static int RunNameTrie(int argc, char** argv)
{
    int i = 1;
    bool wide = false;
    // --wide is recognised only as the first argument.
    if (i < argc && std::strcmp(argv[i], "--wide") == 0) {
        wide = true;
        ++i;
    }
    // At least OUT and one NAME=VALUE pair are needed.
    if (argc - i < 2) {
        std::fprintf(stderr, "usage: tessaro-tool name-trie [--wide] OUT NAME=VALUE...\n");
        return 2;
    }
    const char* outPath = argv[i++];
    std::vector<authoring::NameValue> names;
    for (; i < argc; ++i) {
        // The last '=' splits the pair, so a name may hold '=': "a=b=5" gives name "a=b" and value
        // 5.
        const char* eq = std::strrchr(argv[i], '=');
        if (!eq) {
            std::fprintf(stderr, "name-trie: '%s' is not NAME=VALUE\n", argv[i]);
            return 2;
        }
        // The value is a whole number of 32 bits at most; the name is stored in Shift-JIS.
        char* end = nullptr;
        // errno is cleared so an ERANGE from strtoull can be told apart.
        errno = 0;
        const unsigned long long value = std::strtoull(eq + 1, &end, 0);
        // strtoull accepts a minus sign and negates, so "-1" would wrap to a huge value; the '-'
        // check refuses it. Base 0 reads "0x10" as 16.
        if (end == eq + 1 || *end != '\0' || errno != 0 || eq[1] == '-' || value > UINT32_MAX) {
            std::fprintf(stderr, "name-trie: '%s' has no value of 0 to 4294967295\n", argv[i]);
            return 2;
        }
        std::string name, error;
        // Only the part before the last '=' is converted; a name with no Shift-JIS form exits 1.
        if (!SjisName(std::string(argv[i], static_cast<size_t>(eq - argv[i])), &name, &error)) {
            std::fprintf(stderr, "name-trie: %s\n", error.c_str());
            return 1;
        }
        names.push_back({name, static_cast<uint32_t>(value)});
    }
    std::vector<uint8_t> trie;
    // Names and values go in command-line order; wide picks the trie's wide form.
    if (!authoring::BuildNameTrie(names, wide, trie)) {
        std::fprintf(
            stderr,
            "name-trie: the names do not fit a trie (duplicates, or too large for the narrow form)\n");
        return 1;
    }
    if (!WriteWholeFile(outPath, trie.data(), trie.size())) {
        std::fprintf(stderr, "name-trie: cannot write %s\n", outPath);
        return 1;
    }
    return 0;
}

TESSARO_TOOL_COMMAND("name-trie", "  name-trie [--wide] OUT NAME=VALUE...   write a packed name trie",
                     RunNameTrie);
