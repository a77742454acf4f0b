/*
 * Turns a text list of user variables into a packed data block with fix-ups, and writes the
 * little-endian binary files built from it and from assembler output: the SOB1 user-variable file,
 * the module table and SOB0/SOB2 linkable images. ParseSobVariables builds a SobVariableLayout one
 * line at a time. WriteSobUserVarFile serializes that layout, and WriteSobLinkable looks link
 * names up in the same layout and in a library's SobAssembly. DisassembleSobLinkable runs the
 * other way and uses MakeListingEntry to turn stored numbers back into those names before handing
 * the image to DisassembleSob.
 */
#include "authoring/sob_module_writer.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "script/sob_linkable.h"
#include "winapi/text.h"

namespace {

// Least significant byte first: 0x12345678 is pushed as 78 56 34 12.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Only the low 16 bits are written; any higher bits of v are dropped.
void PutU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Decimal or 0x hex, optionally negative, within 32 bits (either sign).
bool ParseWord(std::string_view s, int64_t* out)
{
    s = TrimSob(s);
    bool negative = false;
    const int radix = TakeSobNumberPrefix(s, &negative);
    // Ten digits are enough for any 32-bit value (4294967295 in decimal, 8 in hex), so longer text
    // is rejected here, leading zeros included; this also keeps v below 10^10, so the loop cannot
    // overflow int64.
    if (s.empty() || s.size() > 10)
        return false;
    int64_t v = 0;
    for (char c : s) {
        const int lower = std::tolower(static_cast<unsigned char>(c));
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (radix == 16 && lower >= 'a' && lower <= 'f')
            digit = lower - 'a' + 10;
        else
            return false;
        // Example: "0x1F" has radix 16 and digits 1 and 15, giving v = 1 * 16 + 15 = 31.
        v = v * radix + digit;
    }
    v = negative ? -v : v;
    // Both signed and unsigned readings are allowed: "-0x80000000" gives INT32_MIN and
    // "0xFFFFFFFF" gives 4294967295, but "4294967296" fails.
    if (v < INT32_MIN || v > static_cast<int64_t>(UINT32_MAX))
        return false;
    *out = v;
    return true;
}

// A quoted UTF-8 string with \" \\ \n \r \t escapes → its Shift-JIS bytes; false (message set)
// for bad quoting or text with no Shift-JIS form.
bool ParseText(std::string_view text, std::string* out, std::string* message)
{
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
        *message = "text must be one quoted string";
        return false;
    }
    std::string utf8;
    // Only the characters between the outer quotes are read.
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        char c = text[i];
        if (c == '\\' && i + 2 < text.size()) {
            c = text[++i];
            c = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
        } else if (c == '"') {
            *message = "text must be one quoted string";
            return false;
        }
        utf8 += c;
    }
    *out = winapi::Utf8ToSjis(utf8);
    // Converting back to UTF-8 must give the original text, which catches characters with no
    // Shift-JIS mapping. A NUL is refused because the caller adds one as the string terminator.
    if (winapi::SjisToUtf8(*out) != utf8 || out->find('\0') != std::string::npos) {
        *message = "text has no Shift-JIS form or holds a NUL";
        return false;
    }
    return true;
}

// NAME or NAME+n → the byte offset in the block; false (message set) outside the variable.
bool ParsePlace(const SobVariableLayout& layout, std::string_view text, bool cell, uint32_t* out, std::string* message)
{
    text = TrimSob(text);
    int64_t add = 0;
    // The text is split at the first '+'; the part after it must be a non-negative word.
    const size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        if (!ParseWord(text.substr(plus + 1), &add) || add < 0) {
            *message = "bad offset in '" + std::string(text) + "'";
            return false;
        }
        text = TrimSob(text.substr(0, plus));
    }
    // Only variables declared on earlier lines are in the layout yet, so a fix-up can only name a
    // variable defined above it.
    const int index = layout.Find(text);
    if (index < 0) {
        *message = "unknown variable '" + std::string(text) + "'";
        return false;
    }
    const SobVariableDef& v = layout.variables[index];
    // A cell needs 4 bytes inside the variable and a target needs 1. Example: in an 8-byte
    // variable, NAME+4 is a valid cell (4 + 4 = 8), but NAME+5 is not.
    if (add + (cell ? 4 : 1) > static_cast<int64_t>(v.size)) {
        *message = std::string(cell ? "fix-up cell" : "fix-up target") + " outside '" + v.name + "'";
        return false;
    }
    *out = v.offset + static_cast<uint32_t>(add);
    return true;
}

} // namespace

int SobVariableLayout::Find(std::string_view name) const
{
    // Linear search that returns the first match; the parser refuses duplicate names, so the first
    // match is the only one.
    for (size_t i = 0; i < variables.size(); ++i) {
        if (variables[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

bool ParseSobVariables(std::string_view source, std::string_view fileName, SobVariableLayout* out,
                       std::vector<std::string>* errors)
{
    SobVariableLayout layout;
    size_t errorCount = 0;
    // Errors are counted even when errors is null, so the result stays false on any bad line.
    auto error = [&](int line, const std::string& message) {
        ++errorCount;
        if (errors != nullptr)
            errors->push_back(std::string(fileName) + ":" + std::to_string(line) + ": " + message);
    };
    int line = 0;
    size_t start = 0;
    while (start < source.size()) {
        ++line;
        size_t end = source.find('\n', start);
        if (end == std::string_view::npos)
            end = source.size();
        // A line is the text up to the next '\n' or the end of the source; start moves past the
        // newline.
        std::string_view text = source.substr(start, end - start);
        start = end + 1;
        // A ';' outside quotes starts a comment.
        bool quoted = false;
        for (size_t i = 0; i < text.size(); ++i) {
            // A quote preceded by a backslash does not toggle quoting, so \" inside text does not
            // end it and a ';' after it is still part of the text.
            if (text[i] == '"' && (i == 0 || text[i - 1] != '\\'))
                quoted = !quoted;
            else if (text[i] == ';' && !quoted) {
                text = text.substr(0, i);
                break;
            }
        }
        text = TrimSob(text);
        if (text.empty())
            continue;
        std::string message;
        // A fix-up line is "fixup NAME+n -> NAME+m": the 6 characters of "fixup " come off first,
        // and the cell place runs up to "->".
        if (text.substr(0, 6) == "fixup ") {
            const size_t arrow = text.find("->");
            uint32_t cell, target;
            if (arrow == std::string_view::npos) {
                error(line, "fixup needs NAME+n -> NAME+m");
            } else if (!ParsePlace(layout, text.substr(6, arrow - 6), true, &cell, &message) ||
                       !ParsePlace(layout, text.substr(arrow + 2), false, &target, &message)) {
                error(line, message);
            } else {
                layout.fixups.emplace_back(cell, target);
            }
            continue;
        }
        const size_t equals = text.find('=');
        // When there is no '=', equals is npos and the whole line is the head.
        const std::string_view head = TrimSob(text.substr(0, equals));
        std::vector<std::string_view> fields;
        for (size_t i = 0; i < head.size();) {
            while (i < head.size() && std::isspace(static_cast<unsigned char>(head[i])))
                ++i;
            size_t j = i;
            while (j < head.size() && !std::isspace(static_cast<unsigned char>(head[j])))
                ++j;
            if (j > i)
                fields.push_back(head.substr(i, j - i));
            i = j;
        }
        int64_t kind, cls, size;
        if (fields.size() != 4 || !ParseWord(fields[1], &kind) || !ParseWord(fields[2], &cls) ||
            !ParseWord(fields[3], &size) || size < 0) {
            error(line, "expected NAME KIND CLASS SIZE [= words | = \"text\"]");
            continue;
        }
        // "fixup" is reserved because a line starting with "fixup " is always read as a fix-up.
        if (!IsSobIdentifier(fields[0]) || fields[0] == "fixup" || layout.Find(fields[0]) >= 0) {
            error(line, "bad or duplicate variable name '" + std::string(fields[0]) + "'");
            continue;
        }
        if (kind < 0 || kind > 2 || cls < 0 || cls > 2) {
            error(line, "kind and class must be 0, 1 or 2");
            continue;
        }
        // Each variable starts on a 4-byte boundary: with a 5-byte block, the next offset is (5 +
        // 3) / 4 * 4 = 8.
        const uint64_t offset = (layout.block.size() + 3) / 4 * 4;
        // size is at most UINT32_MAX and offset is under 64 MiB, so this uint64 sum cannot wrap.
        if (offset + size > (64u << 20)) {
            error(line, "the data block grows past 64 MiB");
            continue;
        }
        std::string value;
        if (equals != std::string_view::npos) {
            const std::string_view init = TrimSob(text.substr(equals + 1));
            if (!init.empty() && init.front() == '"') {
                if (!ParseText(init, &value, &message)) {
                    error(line, message);
                    continue;
                }
                // The terminating NUL counts toward the size, so "ab" needs a SIZE of at least 3.
                value.push_back('\0');
            } else {
                bool ok = !init.empty();
                // Words are separated by spaces, tabs or commas; empty pieces between separators
                // are skipped. Each word is stored in 4 little-endian bytes, so -1 becomes FF FF
                // FF FF.
                for (size_t i = 0; ok && i < init.size();) {
                    size_t j = init.find_first_of(" \t,", i);
                    if (j == std::string_view::npos)
                        j = init.size();
                    int64_t word;
                    if (j > i) {
                        ok = ParseWord(init.substr(i, j - i), &word);
                        for (int b = 0; ok && b < 4; ++b)
                            value.push_back(static_cast<char>(static_cast<uint64_t>(word) >> (8 * b)));
                    }
                    i = j + 1;
                }
                if (!ok) {
                    error(line, "bad initial words");
                    continue;
                }
            }
            if (value.size() > static_cast<uint64_t>(size)) {
                error(line, "initial value larger than the variable");
                continue;
            }
        }
        SobVariableDef def;
        def.name = std::string(fields[0]);
        def.kind = static_cast<uint8_t>(kind);
        def.cls = static_cast<uint8_t>(cls);
        def.offset = static_cast<uint32_t>(offset);
        def.size = static_cast<uint32_t>(size);
        // Resizing zero-fills both the alignment padding and any part of the variable that the
        // initial value does not cover.
        layout.block.resize(offset + size, 0);
        if (!value.empty()) // an empty block has no data to copy into
            std::memcpy(layout.block.data() + offset, value.data(), value.size());
        layout.variables.push_back(def);
    }
    if (errorCount != 0)
        return false;
    *out = std::move(layout);
    return true;
}

std::vector<uint8_t> WriteSobUserVarFile(const SobVariableLayout& layout)
{
    // Layout: "SOB1", block length, block bytes, variable count, 10 bytes per variable (kind,
    // class, offset, size), fix-up count, then cell/target pairs, ending with a zero word. Names
    // are not written, so variables are known by their position in the list.
    std::vector<uint8_t> out = {'S', 'O', 'B', '1'};
    PutU32(out, static_cast<uint32_t>(layout.block.size()));
    out.insert(out.end(), layout.block.begin(), layout.block.end());
    PutU32(out, static_cast<uint32_t>(layout.variables.size()));
    for (const SobVariableDef& v : layout.variables) {
        out.push_back(v.kind);
        out.push_back(v.cls);
        PutU32(out, v.offset);
        PutU32(out, v.size);
    }
    PutU32(out, static_cast<uint32_t>(layout.fixups.size()));
    for (const auto& [cell, target] : layout.fixups) {
        PutU32(out, cell);
        PutU32(out, target);
    }
    PutU32(out, 0);
    return out;
}

bool WriteSobModuleTable(const std::vector<SobModuleTableRow>& rows, std::vector<uint8_t>* out, std::string* error)
{
    if (rows.size() > 0xFFFF) {
        *error = "more than 65535 modules";
        return false;
    }
    std::vector<uint8_t> bytes;
    PutU16(bytes, static_cast<uint32_t>(rows.size()));
    for (const SobModuleTableRow& row : rows) {
        // The length byte holds the name size plus its NUL, so 254 bytes is the longest name whose
        // total still fits in one byte (255).
        if (row.name.size() > 254 || row.name.find('\0') != std::string::npos) {
            *error = "module name longer than 254 bytes or holding a NUL: " + row.name;
            return false;
        }
        bytes.push_back(static_cast<uint8_t>(row.name.size() + 1));
        bytes.insert(bytes.end(), row.name.begin(), row.name.end());
        bytes.push_back(0);
        PutU16(bytes, row.readBits);
        PutU16(bytes, row.choiceBits);
    }
    *out = std::move(bytes);
    return true;
}

bool WriteSobLinkable(const SobAssembly& assembly, bool library, const SobVariableLayout* variables,
                      const SobAssembly* libraryAssembly, std::vector<uint8_t>* out, std::string* error)
{
    // The caller's cells are copied so that linked cells can be zeroed without touching the
    // assembly.
    std::vector<uint32_t> cells = assembly.cells;
    std::vector<std::pair<uint32_t, uint32_t>> tables[SobLinkable::kTableCount];
    for (const SobLinkEntry& link : assembly.links) {
        if (link.table < 1 || link.table > SobLinkable::kTableCount || link.offset % 4 != 0 ||
            link.offset / 4 >= cells.size()) {
            *error = "link entry outside the image";
            return false;
        }
        uint32_t value = link.value;
        if (link.table == SobLinkEntry::UserVariable) {
            const int index = variables != nullptr ? variables->Find(link.symbol) : -1;
            if (index < 0) {
                *error = "unknown user variable '" + link.symbol + "'" + (variables == nullptr ? " (no --vars list)" : "");
                return false;
            }
            // A user variable is stored as its index in the layout, which is the same order
            // WriteSobUserVarFile writes.
            value = static_cast<uint32_t>(index);
        } else if (link.table == SobLinkEntry::Library) {
            auto label = libraryAssembly != nullptr ? libraryAssembly->labels.find(link.symbol)
                                                    : std::map<std::string, uint32_t>::const_iterator();
            if (libraryAssembly == nullptr || label == libraryAssembly->labels.end()) {
                *error = "unknown library label '" + link.symbol + "'" + (libraryAssembly == nullptr ? " (no --lib source)" : "");
                return false;
            }
            // link.value is added as a signed displacement: a label at 0x40 with value 0xFFFFFFFC
            // gives 0x3C. An offset equal to the library's end is allowed.
            const int64_t offset = static_cast<int64_t>(label->second) + static_cast<int32_t>(link.value);
            if (offset < 0 || offset > static_cast<int64_t>(libraryAssembly->cells.size() * 4)) {
                *error = "'lib " + link.symbol + "' lies outside the library";
                return false;
            }
            value = static_cast<uint32_t>(offset);
        }
        // A linked cell is written as 0; its number or offset is carried only by the table entry.
        // Entries keep source order within each table.
        cells[link.offset / 4] = 0;
        tables[link.table - 1].emplace_back(link.offset, value);
    }
    std::vector<uint8_t> bytes = {'S', 'O', 'B', library ? uint8_t('2') : uint8_t('0')};
    // This is the byte length of the link section: a count word per table, 8 bytes per entry and
    // the final zero word. With 3 links this is kTableCount * 4 + 24 + 4.
    PutU32(bytes, static_cast<uint32_t>(SobLinkable::kTableCount * 4 + assembly.links.size() * 8 + 4));
    for (const auto& table : tables) {
        PutU32(bytes, static_cast<uint32_t>(table.size()));
        for (const auto& [offset, value] : table) {
            PutU32(bytes, offset);
            PutU32(bytes, value);
        }
    }
    PutU32(bytes, 0);
    PutU32(bytes, assembly.codeLength);
    PutU32(bytes, static_cast<uint32_t>(cells.size() * 4));
    for (uint32_t cell : cells)
        PutU32(bytes, cell);
    *out = std::move(bytes);
    return true;
}

// MakeListingEntry reverses the naming done by WriteSobLinkable. A user-variable index becomes its
// name, or "V<n>" when there is no layout or the index is out of range. A library offset becomes
// the first label in map order at that offset, or L%08X when none matches.
SobLinkEntry MakeListingEntry(int table, uint32_t offset, uint32_t value, const SobVariableLayout* variables,
                              const SobAssembly* libraryAssembly)
{
    SobLinkEntry entry{table, offset, value, {}};
    if (table == SobLinkEntry::UserVariable) {
        entry.symbol = variables != nullptr && value < variables->variables.size() ? variables->variables[value].name
                                                                                  : "V" + std::to_string(value);
    } else if (table == SobLinkEntry::Library) {
        entry.symbol = SobLabelName(value);
        if (libraryAssembly != nullptr) {
            for (const auto& [label, at] : libraryAssembly->labels) {
                if (at == value) {
                    entry.symbol = label;
                    break;
                }
            }
        }
    }
    return entry;
}

bool DisassembleSobLinkable(const uint8_t* bytes, size_t size, const SobVariableLayout* variables,
                            const SobAssembly* libraryAssembly, std::string* out, std::string* error)
{
    const bool module = size >= 4 && std::memcmp(bytes, "SOB0", 4) == 0;
    const bool library = size >= 4 && std::memcmp(bytes, "SOB2", 4) == 0;
    SobLinkable image;
    // When size is below 4, neither magic matches and the check stops before size - 4 can wrap
    // around.
    if ((!module && !library) || !ParseSobLinkable(bytes + 4, size - 4, &image)) {
        *error = "not a SOB0 or SOB2 file, or its link header or sizes are damaged";
        return false;
    }
    static const char* const kTableNames[] = {"user variable", "native", "host variable", "library", "own"};
    std::string text = std::string("; ") + (module ? "SOB0 module" : "SOB2 library") + ", code " +
                       std::to_string(image.codeLength) + " bytes, image " + std::to_string(image.imageSize) + " bytes\n";
    SobListingLinks links;
    links.codeLength = image.codeLength;
    for (int t = 0; t < SobLinkable::kTableCount; ++t) {
        const SobLinkTable& table = image.tables[t];
        text += "; table " + std::to_string(t + 1) + " (" + kTableNames[t] + "): " + std::to_string(table.count) +
                " entr" + (table.count == 1 ? "y" : "ies") + "\n";
        for (uint32_t i = 0; i < table.count; ++i) {
            const SobLinkEntry entry = MakeListingEntry(t + 1, table.Offset(i), table.Value(i), variables, libraryAssembly);
            text += ";   " + SobHex(entry.offset) + " -> " + std::to_string(entry.value) + "\n";
            // Cells are 4-byte aligned in images the assembler makes; others show as raw words.
            if (entry.offset % 4 == 0)
                links.cells[entry.offset] = entry;
        }
    }
    *out = text + DisassembleSob(image.image, image.imageSize, 0, &links);
    return true;
}
