/*
 * Turns a text layout into a KAG or KAD image-group file. SplitLines cuts the layout into numbered
 * lines of words. CommonLine takes the header, groups, entry and close directives that both kinds
 * share into a Common. BuildKag then handles skip and picture lines, and BuildKad handles blob and
 * record lines. Both sum the final size in 64 bits and refuse anything past 32 bits before
 * writing, then emit the head, the shared entry table and their own sections as little-endian
 * words. PackFile reads the layout from disk, resolves picture names against the layout's folder
 * and writes the result.
 */
#include "authoring/image_group_writer.h"

#include "authoring/elg_encoder.h"
#include "authoring/picture_io.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace image_groups {
namespace {

// Low byte first, and only the low 16 bits of v are kept, so Put16(out, 0x12345) writes 45 23.
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Overwrites four bytes already present at position at, low byte first; the caller must have
// reserved them, as BuildKag does with its zero offset placeholders.
void Set32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// strtoll with base 0 takes decimal, 0x hex and leading-0 octal, so "0x10" and "020" both give 16
// and "08" fails. The whole word must be consumed and errno must stay zero, so trailing text or an
// out-of-range value is refused.
bool ParseNumber(const std::string& word, int64_t* value)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    *value = std::strtoll(word.c_str(), &end, 0);
    return *end == 0 && errno == 0;
}

// A field of 16 or 32 bits takes a number that fits it signed or unsigned; any other would be
// written cut to its low bits.
bool Fits(int64_t value, int bits)
{
    return bits == 16 ? value >= INT16_MIN && value <= UINT16_MAX : value >= INT32_MIN && value <= UINT32_MAX;
}

// Whitespace anywhere is dropped and each pair of hex digits appends one byte, so "0 1ff" gives 01
// ff. An odd digit count fails before anything is appended, but a bad pair fails after the earlier
// bytes were already appended to out.
bool ParseHex(const std::string& text, std::vector<uint8_t>& out)
{
    std::string digits;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            digits += c;
    if (digits.size() % 2)
        return false;
    for (size_t i = 0; i < digits.size(); i += 2) {
        int64_t v = 0;
        if (!ParseNumber("0x" + digits.substr(i, 2), &v))
            return false;
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

// The lines of a layout, split into words; comments (#) and blank lines dropped. rest[i] is the
// text after the first word (for texts with spaces).
struct Line {
    int number;
    std::vector<std::string> words;
    std::string rest;
};

// Numbers count every input line, blank and comment lines included, so error messages point at the
// layout as written.
std::vector<Line> SplitLines(const std::string& layout)
{
    std::vector<Line> lines;
    std::istringstream in(layout);
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        // A '#' cuts the line unless it starts with "blob text" or "record" (which also covers
        // "record-hex"), so the texts of those lines may hold '#'.
        if (const size_t hash = text.find('#'); hash != std::string::npos && text.rfind("blob text", 0) != 0
            && text.rfind("record", 0) != 0)
            text.erase(hash);
        std::istringstream words(text);
        Line line{number, {}, {}};
        for (std::string w; words >> w;)
            line.words.push_back(w);
        if (line.words.empty())
            continue;
        // rest starts one character past the first word, so for "blob text a b" it is "text a b";
        // any further leading spaces stay in it.
        const size_t first = text.find(line.words[0]) + line.words[0].size();
        line.rest = first < text.size() ? text.substr(first + 1) : std::string();
        lines.push_back(line);
    }
    return lines;
}

// The common directives: header words, groups and entries. Entries are 16 bytes each.
struct Common {
    // Six 16-bit words written after the magic; Head may fill word 3 with the group count.
    uint16_t header[6] = {};
    bool groupsGiven = false;
    uint32_t groups = 0;
    // Counts close lines and closing entries; Head uses it to count groups when no groups line is
    // given.
    uint32_t closes = 0;
    bool openFrames = false; // frames after the last closing entry
    // 16 bytes per entry: two 32-bit fields, two 16-bit coordinates and a 32-bit last field, which
    // is zero in KAG.
    std::vector<uint8_t> entries;
    uint32_t entryCount = 0;
};

// Numbers from words[from..], count of them required, each fitting a field of bits[i] bits;
// false when missing, not numbers or too large.
bool Numbers(const Line& line, size_t from, size_t count, const int* bits, int64_t* values)
{
    // Fails when fewer than count words follow from; words after them are ignored.
    if (line.words.size() < from + count)
        return false;
    for (size_t i = 0; i < count; ++i)
        if (!ParseNumber(line.words[from + i], &values[i]) || !Fits(values[i], bits[i]))
            return false;
    return true;
}

// Bit widths for Numbers, matched index by index with the values it parses.
constexpr int kWords16[] = {16, 16};
constexpr int kKagEntryBits[] = {32, 32, 16, 16};
constexpr int kKadEntryBits[] = {32, 32, 16, 16, 32};
constexpr int kSkipBits[] = {32};

void AddEntry(Common& c, int64_t a, int64_t b, int64_t x, int64_t y, int64_t last)
{
    Put32(c.entries, static_cast<uint32_t>(a));
    Put32(c.entries, static_cast<uint32_t>(b));
    Put16(c.entries, static_cast<uint32_t>(x));
    Put16(c.entries, static_cast<uint32_t>(y));
    Put32(c.entries, static_cast<uint32_t>(last));
    ++c.entryCount;
}

// Handles header, groups, entry and close lines. 1 handled, 0 not one of them, -1 bad line.
int CommonLine(const Line& line, Common& c, bool kad)
{
    const std::string& w = line.words[0];
    int64_t v[5] = {};
    // Fills header words in order from up to six numbers; words past the sixth are ignored, and
    // header words not given keep any earlier values.
    if (w == "header") {
        for (size_t i = 1; i < line.words.size() && i <= 6; ++i)
            if (!ParseNumber(line.words[i], &v[0]) || !Fits(v[0], 16))
                return -1;
            else
                c.header[i - 1] = static_cast<uint16_t>(v[0]);
        return 1;
    }
    if (w == "groups") {
        if (!Numbers(line, 1, 1, kWords16, v))
            return -1;
        c.groupsGiven = true;
        c.groups = static_cast<uint32_t>(v[0]);
        return 1;
    }
    if (w == "close") {
        // KAG: picture index (default -1); KAD: first and second fields (default -1, 0).
        v[0] = -1;
        v[1] = 0;
        // Only the numbers given replace the defaults and a third word is ignored, so KAG "close
        // 5" writes picture 5 with a second field of 0.
        for (size_t i = 1; i < line.words.size() && i <= 2; ++i)
            if (!ParseNumber(line.words[i], &v[i - 1]) || !Fits(v[i - 1], 32))
                return -1;
        // A KAG close always carries 0 as its second field, whatever was parsed.
        AddEntry(c, v[0], kad ? v[1] : 0, 0, 0, 0);
        ++c.closes;
        c.openFrames = false;
        return 1;
    }
    if (w == "entry") {
        // KAG: picture time x y; KAD: first second x y offset.
        if (!Numbers(line, 1, kad ? 5 : 4, kad ? kKadEntryBits : kKagEntryBits, v))
            return -1;
        AddEntry(c, v[0], v[1], v[2], v[3], kad ? v[4] : 0);
        // In KAG a negative picture closes a group; in KAD a negative first field together with a
        // second field below 1 does. Example: KAD "entry -1 0 0 0 0" closes, while "entry -1 1 0 0
        // 0" does not.
        const bool closing = kad ? v[0] < 0 && v[1] < 1 : v[0] < 0;
        c.closes += closing ? 1 : 0;
        // openFrames reflects only the latest entry or close, so frames after the last closing
        // entry count as one more group.
        c.openFrames = !closing;
        return 1;
    }
    return 0;
}

// magic supplies four bytes, so a three-letter literal brings its terminating zero. A groups line
// always wins; otherwise a header word 3 of zero becomes closes plus one if frames follow the last
// close. Example: entry, entry, close, entry gives 1 + 1 = 2 groups. The magic and six words make
// the 16-byte head that the size checks count.
std::vector<uint8_t> Head(const char* magic, Common& c)
{
    std::vector<uint8_t> out(magic, magic + 4);
    if (c.groupsGiven)
        c.header[3] = static_cast<uint16_t>(c.groups);
    else if (c.header[3] == 0)
        c.header[3] = static_cast<uint16_t>(c.closes + (c.openFrames ? 1 : 0));
    for (uint16_t word : c.header)
        Put16(out, word);
    return out;
}

bool Fail(std::string* error, const Line& line, const std::string& what)
{
    if (error)
        *error = "line " + std::to_string(line.number) + ": " + what;
    return false;
}

// Sizes and offsets are 32-bit words: a file past 4 GiB cannot be written.
bool TooLarge(std::string* error)
{
    if (error)
        *error = "the file would be larger than 4 GiB";
    return false;
}

// a and b become the two 16-bit fields of the picture record: -1 and 0 by default, -2 for alpha,
// or the two numbers after key.
struct KagPicture {
    std::vector<uint8_t> data;
    int16_t a = -1;
    int16_t b = 0;
};

// With raw the file's bytes are stored as they are; otherwise the picture is decoded and
// re-encoded as ELG with default options, at 32 bits per pixel when it has alpha and 24 otherwise.
bool ReadPicture(const Line& line, const std::string& folder, KagPicture& picture, std::string* error)
{
    if (line.words.size() < 2)
        return Fail(error, line, "picture needs a file name");
    const std::string path = folder.empty() ? line.words[1] : folder + "/" + line.words[1];
    bool raw = false;
    for (size_t i = 2; i < line.words.size(); ++i) {
        const std::string& w = line.words[i];
        int64_t v[2];
        if (w == "raw") {
            raw = true;
        } else if (w == "alpha") {
            picture.a = -2;
        } else if (w == "key" && Numbers(line, i + 1, 2, kWords16, v)) {
            picture.a = static_cast<int16_t>(v[0]);
            picture.b = static_cast<int16_t>(v[1]);
            i += 2;
        } else {
            // Also reached by key without two valid 16-bit numbers after it.
            return Fail(error, line, "unknown picture option '" + w + "'");
        }
    }
    std::string message;
    if (raw) {
        if (!pictures::ReadFile(path, picture.data, &message))
            return Fail(error, line, message);
        return true;
    }
    pictures::Decoded decoded;
    elg::Picture elgPicture;
    if (!pictures::DecodeFile(path, decoded, &message)
        || !elg::PictureFromPixels(decoded.width, decoded.height, decoded.pixels.data(), decoded.hasAlpha ? 32 : 24,
                                   elgPicture, &message)
        || !elg::Encode(elgPicture, elg::Options{}, picture.data, &message))
        return Fail(error, line, message);
    return true;
}

} // namespace

// Lines are handled in layout order: a later skip replaces an earlier one, and each picture line
// adds one picture record and its data.
bool BuildKag(const std::string& layout, const std::string& folder, std::vector<uint8_t>& out, std::string* error)
{
    Common c;
    uint32_t skip = 0;
    std::vector<KagPicture> pictures;
    for (const Line& line : SplitLines(layout)) {
        const int handled = CommonLine(line, c, false);
        if (handled < 0)
            return Fail(error, line, "bad numbers");
        if (handled > 0)
            continue;
        int64_t v[1];
        if (line.words[0] == "skip") {
            if (!Numbers(line, 1, 1, kSkipBits, v) || v[0] < 0)
                return Fail(error, line, "bad numbers");
            skip = static_cast<uint32_t>(v[0]);
        } else if (line.words[0] == "picture") {
            pictures.emplace_back();
            if (!ReadPicture(line, folder, pictures.back(), error))
                return false;
        } else {
            return Fail(error, line, "unknown line '" + line.words[0] + "'");
        }
    }
    // Summed before any output: 16-byte head, 4-byte skip count, the skipped bytes, 4-byte entry
    // count, the entries, 4-byte picture count, 12 bytes of record per picture, then all picture
    // data. Every offset written later lies below this total, so the 32-bit casts cannot wrap.
    uint64_t size = 16 + 4 + uint64_t{skip} + 4 + c.entries.size() + 4 + 12 * uint64_t{pictures.size()};
    for (const KagPicture& p : pictures)
        size += p.data.size();
    if (size > UINT32_MAX)
        return TooLarge(error);
    out = Head("KAG", c);
    Put32(out, skip);
    // skip zero bytes follow their own count.
    out.insert(out.end(), skip, 0);
    Put32(out, c.entryCount);
    out.insert(out.end(), c.entries.begin(), c.entries.end());
    Put32(out, static_cast<uint32_t>(pictures.size()));
    // Position of the first picture record; each record's offset field sits 4 bytes into it, hence
    // records + 12 * i + 4.
    const size_t records = out.size();
    for (const KagPicture& p : pictures) {
        Put32(out, static_cast<uint32_t>(p.data.size()));
        Put32(out, 0); // the offset, set below
        Put16(out, static_cast<uint16_t>(p.a));
        Put16(out, static_cast<uint16_t>(p.b));
    }
    for (size_t i = 0; i < pictures.size(); ++i) {
        // Offsets are absolute file positions. Example: no skip, no entries and one picture give
        // 16 + 4 + 4 + 4 = 28 bytes, then one 12-byte record, so the data starts at 40.
        Set32(out, records + 12 * i + 4, static_cast<uint32_t>(out.size()));
        out.insert(out.end(), pictures[i].data.begin(), pictures[i].data.end());
    }
    return true;
}

// Blob lines append to a single blob in layout order; record lines append length-prefixed records.
bool BuildKad(const std::string& layout, std::vector<uint8_t>& out, std::string* error)
{
    Common c;
    std::vector<uint8_t> blob;
    std::vector<uint8_t> records;
    uint32_t recordCount = 0;
    for (const Line& line : SplitLines(layout)) {
        const int handled = CommonLine(line, c, true);
        if (handled < 0)
            return Fail(error, line, "bad numbers");
        if (handled > 0)
            continue;
        const std::string& w = line.words[0];
        int64_t v[2];
        if (w == "blob" && line.words.size() >= 2 && line.words[1] == "text") {
            // rest is "text ..." here, so substr(5) drops "text" and one separator: "blob text a #
            // b" stores "a # b", with the '#' kept by SplitLines.
            const std::string text = line.rest.size() > 5 ? line.rest.substr(5) : std::string();
            blob.insert(blob.end(), text.begin(), text.end());
        } else if (w == "blob" && line.words.size() >= 2 && line.words[1] == "hex") {
            // Likewise rest is "hex ...", and substr(4) drops "hex" and one separator.
            if (!ParseHex(line.rest.size() > 4 ? line.rest.substr(4) : std::string(), blob))
                return Fail(error, line, "bad hex");
        } else if ((w == "record" || w == "record-hex") && Numbers(line, 1, 2, kWords16, v)) {
            // record C D TEXT... / record-hex C D HEX...
            std::vector<uint8_t> bytes;
            std::string tail;
            size_t at = 0;
            // The tail is found by searching rest for the two numbers in turn and stepping one
            // character past the second. Example: rest "3 4 hello" finds "3" ending at 1 and "4"
            // ending at 3, so the tail is "hello".
            for (int skip = 0; skip < 2; ++skip)
                at = line.rest.find(line.words[static_cast<size_t>(skip) + 1], at) + line.words[static_cast<size_t>(skip) + 1].size();
            tail = at < line.rest.size() ? line.rest.substr(at + 1) : std::string();
            if (w == "record")
                bytes.assign(tail.begin(), tail.end());
            else if (!ParseHex(tail, bytes))
                return Fail(error, line, "bad hex");
            if (bytes.size() > UINT16_MAX)
                return Fail(error, line, "a record holds at most 65535 bytes");
            // Each record is a 16-bit byte count, the bytes, then the two numbers C and D.
            Put16(records, static_cast<uint32_t>(bytes.size()));
            records.insert(records.end(), bytes.begin(), bytes.end());
            Put16(records, static_cast<uint32_t>(v[0]));
            Put16(records, static_cast<uint32_t>(v[1]));
            ++recordCount;
        } else {
            // Also catches record lines whose two numbers are missing or do not fit 16 bits, since
            // the record branch needs Numbers to succeed.
            return Fail(error, line, "unknown line '" + w + "'");
        }
    }
    // The same sum as the KAG check: 16-byte head, three 4-byte counts and the three sections,
    // checked before anything is written.
    if (16 + 4 + uint64_t{blob.size()} + 4 + c.entries.size() + 4 + records.size() > UINT32_MAX)
        return TooLarge(error);
    out = Head("KAD", c);
    Put32(out, static_cast<uint32_t>(blob.size()));
    out.insert(out.end(), blob.begin(), blob.end());
    Put32(out, c.entryCount);
    out.insert(out.end(), c.entries.begin(), c.entries.end());
    Put32(out, recordCount);
    out.insert(out.end(), records.begin(), records.end());
    return true;
}

// Picture names in a KAG layout are resolved against the layout's own folder, or "." when the path
// has no slash; KAD layouts use no folder.
bool PackFile(bool kad, const std::string& layoutPath, const std::string& outPath, std::string* error)
{
    std::vector<uint8_t> text;
    if (!pictures::ReadFile(layoutPath, text, error))
        return false;
    const std::string layout(text.begin(), text.end());
    const size_t slash = layoutPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : layoutPath.substr(0, slash);
    std::vector<uint8_t> out;
    if (!(kad ? BuildKad(layout, out, error) : BuildKag(layout, folder, out, error)))
        return false;
    return pictures::WriteFile(outPath, out, error);
}

} // namespace image_groups
