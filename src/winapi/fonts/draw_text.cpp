// DrawTextA: text laid out in lines within a rectangle, over TextOutA and the DC's font.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "winapi/dialogs/dialogs.h"
#include "winapi/gdi.h"
#include "winapi/int_clamp.h"
#include "winapi/text.h"

namespace {

int Width(HDC hdc, std::string_view text)
{
    SIZE size{0, 0};
    if (!text.empty())
        GetTextExtentPoint32A(hdc, text.data(), static_cast<int>(text.size()), &size);
    return size.cx;
}

// The lines of the text: broken at line ends and, when a width is given, before a character that
// would pass it (a line keeps at least one character). A line's measure is the sum of its
// characters' advances (held at INT_MAX), so the line's width is kept as a running sum of each
// character's own measure rather than measuring the whole line again for every character.
std::vector<std::string_view> Lines(HDC hdc, std::string_view text, bool single, int width)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    int64_t lineWidth = 0;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!single && (c == '\r' || c == '\n')) {
            lines.push_back(text.substr(start, i - start));
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
            lineWidth = 0;
            continue;
        }
        const size_t length = winapi::IsSjisLeadByte(c) && i + 1 < text.size() ? 2 : 1;
        if (width > 0) {
            const int64_t piece = Width(hdc, text.substr(i, length));
            if (i > start && std::min<int64_t>(lineWidth + piece, INT32_MAX) > width) {
                lines.push_back(text.substr(start, i - start));
                start = i;
                lineWidth = 0;
            }
            lineWidth += piece;
        }
        i += length;
    }
    lines.push_back(text.substr(start));
    return lines;
}

} // namespace

int WINAPI DrawTextA(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format)
{
    if (text == nullptr || rect == nullptr)
        return 0;
    TEXTMETRICA metrics{};
    if (!GetTextMetricsA(hdc, &metrics))
        return 0;
    const std::string_view all =
        count < 0 ? std::string_view(text) : std::string_view(text, static_cast<size_t>(count));
    const bool single = (format & DT_SINGLELINE) != 0;
    // Places and sizes in 64 bits, held at the int limits where stored or handed on: a rectangle
    // spanning the int range, or many lines of a tall font, passes it.
    const int64_t boxWidth = int64_t{rect->right} - rect->left;
    const auto lines =
        Lines(hdc, all, single, (format & DT_WORDBREAK) != 0 && !single ? ClampToInt32(boxWidth) : 0);
    const int lineHeight = metrics.tmHeight;
    const int height = ClampToInt32(int64_t{lineHeight} * static_cast<int64_t>(lines.size()));
    if ((format & DT_CALCRECT) != 0) {
        int widest = 0;
        for (const auto& line : lines)
            widest = std::max(widest, Width(hdc, line));
        rect->right = ClampToInt32(int64_t{rect->left} + widest);
        rect->bottom = ClampToInt32(int64_t{rect->top} + height);
        return height;
    }
    int64_t y = rect->top;
    if (single && (format & DT_VCENTER) != 0)
        y = rect->top + (int64_t{rect->bottom} - rect->top - lineHeight) / 2;
    for (const auto& line : lines) {
        const int w = Width(hdc, line);
        int64_t x = rect->left;
        if ((format & DT_CENTER) != 0)
            x = rect->left + (boxWidth - w) / 2;
        else if ((format & DT_RIGHT) != 0)
            x = int64_t{rect->right} - w;
        if (!line.empty())
            TextOutA(hdc, ClampToInt32(x), ClampToInt32(y), line.data(), static_cast<int>(line.size()));
        y += lineHeight;
    }
    return height;
}
