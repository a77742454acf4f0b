// The play script's reader and the frame writer; see play_script.h.
#include "winapi/play_script.h"

#include <charconv>
#include <cstdio>
#include <memory>

#include "winapi/user.h"

namespace winapi {

namespace {

// One named key of a play script and the scancode PlayKeyScancode gives for it; a name may appear
// twice with the same code, as "return" and "enter" do.
struct KeyName {
    const char* name;
    int scancode;
};

// Letters and digits are computed; these are the rest.
constexpr KeyName kKeyNames[] = {
    {"return", 40},   {"enter", 40},  {"escape", 41}, {"backspace", 42}, {"tab", 43},    {"space", 44},
    {"f1", 58},       {"f2", 59},     {"f3", 60},     {"f4", 61},        {"f5", 62},     {"f6", 63},
    {"f7", 64},       {"f8", 65},     {"f9", 66},     {"f10", 67},       {"f11", 68},    {"f12", 69},
    {"right", 79},    {"left", 80},   {"down", 81},   {"up", 82},        {"ctrl", 224},  {"shift", 225},
    {"alt", 226},     {"insert", 73}, {"home", 74},   {"pageup", 75},    {"delete", 76}, {"end", 77},
    {"pagedown", 78},
};

struct AnswerName {
    const char* name;
    int answer;
};

// The words an "answer" line accepts and the dialog result each one stands for; a word not in this
// table is refused by Answer.
constexpr AnswerName kAnswers[] = {
    {"ok", IDOK}, {"cancel", IDCANCEL}, {"abort", IDABORT}, {"retry", IDRETRY},
    {"ignore", IDIGNORE}, {"yes", IDYES}, {"no", IDNO},
};

// The words of s, split at blanks.
std::vector<std::string> Words(const std::string& s)
{
    // Only spaces and tabs split words, so a '\r' or any other byte stays inside a word; runs of
    // blanks give no empty words.
    std::vector<std::string> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t')
            ++j;
        if (j > i)
            words.push_back(s.substr(i, j - i));
        i = j;
    }
    return words;
}

std::string Trim(const std::string& s)
{
    // Strips spaces and tabs from the start, but also '\r' from the end, so a line ending in
    // "\r\n" reads the same as one ending in "\n".
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

// The text after the first `count` words of s.
std::string After(const std::string& s, size_t count)
{
    // Each pass skips the blanks before a word and then the word itself, so After("10 dialog 5
    // click 3", 3) returns "click 3". Asking for more words than s holds returns an empty string.
    size_t i = 0;
    for (size_t n = 0; n < count; ++n) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t')
            ++i;
    }
    return Trim(s.substr(i));
}

// A whole decimal number from 0 to max.
bool Number(const std::string& s, uint64_t max, uint64_t* value)
{
    if (s.empty())
        return false;
    uint64_t v = 0;
    // from_chars takes no sign, blank or prefix, and a value too large for 64 bits fails with an
    // error instead of wrapping; end must reach the string's end, so "12ms" is refused.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v > max)
        return false;
    *value = v;
    return true;
}

bool Int(const std::string& s, int max, int* value)
{
    uint64_t v = 0;
    // max is never negative where this is called, so the cast keeps its value, and the result,
    // being at most max, fits back into an int.
    if (!Number(s, static_cast<uint64_t>(max), &v))
        return false;
    *value = static_cast<int>(v);
    return true;
}

// The largest time or delay a line may give: about 24 days of play.
constexpr uint64_t kMaxTime = 0x7FFFFFFF;
// A mouse message carries X and Y as 16-bit signed values: past 32767 they would read back
// negative.
constexpr int kMaxCoordinate = 32767;
// The largest template, control id, tab, row or page number a line may give.
constexpr int kMaxId = 0xFFFF;

// Turns one script line at a time into a PlayEvent. The caller passes the time of the event above
// in clock, and every failure writes "name:line: message" into error_ through Fail.
class Reader {
public:
    explicit Reader(std::string* error, const std::string& name) : error_(error), name_(name) {}

    // Always returns false, so a check can end in "|| Fail(...)" and still give false to its
    // caller.
    bool Fail(const std::string& message)
    {
        *error_ = name_ + ":" + std::to_string(line_) + ": " + message;
        return false;
    }

    bool Line(int number, const std::string& raw, uint64_t* clock, std::vector<PlayEvent>* events)
    {
        line_ = number;
        std::string text = raw;
        // A '#' starts a comment anywhere in the line, even inside the text of a dialog "type"
        // step.
        const size_t hash = text.find('#');
        if (hash != std::string::npos)
            text.resize(hash);
        text = Trim(text);
        if (text.empty())
            return true;
        const std::vector<std::string> w = Words(text);
        PlayEvent e;
        e.line = number;
        uint64_t t = 0;
        // After Trim the text is not empty, so w holds at least one word and w[0][0] is a real
        // character.
        if (w[0][0] == '+') {
            if (!Number(w[0].substr(1), kMaxTime, &t))
                return Fail("bad delay '" + w[0] + "' (+MILLISECONDS)");
            // A delay counts from the event above. Both terms are at most kMaxTime, so the sum
            // cannot overflow 64 bits, and the check below still refuses a sum past kMaxTime, as
            // in "+10" after an event at 0x7FFFFFFA.
            e.at = *clock + t;
        } else {
            if (!Number(w[0], kMaxTime, &t))
                return Fail("bad time '" + w[0] + "' (MILLISECONDS or +MILLISECONDS)");
            // Absolute times may repeat the time above but never go back. An event at 500 followed
            // by "400 key a" fails here.
            if (t < *clock)
                return Fail("time " + w[0] + " is before the event above (" + std::to_string(*clock) + ")");
            e.at = t;
        }
        if (e.at > kMaxTime)
            return Fail("time past " + std::to_string(kMaxTime) + " ms");
        if (w.size() < 2)
            return Fail("a time without an event");
        const std::string& kind = w[1];
        bool ok;
        if (kind == "click")
            ok = Click(w, &e);
        else if (kind == "key")
            ok = Key(w, &e);
        else if (kind == "hold")
            ok = Hold(w, &e);
        else if (kind == "dialog")
            ok = Dialog(w, After(text, 3), &e);
        else if (kind == "answer")
            ok = Answer(w, &e);
        else if (kind == "frame")
            ok = Frame(w, &e);
        else if (kind == "close")
            ok = Count(w, 2) && (e.kind = PlayEvent::Close, true);
        else
            return Fail("unknown event '" + kind + "' (click, key, hold, dialog, answer, frame, close)");
        // The clock moves only when an event is accepted, so a failed line leaves it as it was.
        if (!ok)
            return false;
        *clock = e.at;
        events->push_back(std::move(e));
        return true;
    }

private:
    bool Count(const std::vector<std::string>& w, size_t n)
    {
        // n counts the time and the event word, so the message names n - 2 arguments. For example
        // "key a b" gives "'key' takes 1 argument, not 2".
        if (w.size() != n)
            return Fail("'" + w[1] + "' takes " + std::to_string(n - 2) + " argument" + (n == 3 ? "" : "s") + ", not " +
                        std::to_string(w.size() - 2));
        return true;
    }

    bool KeyWord(const std::string& s, int* scancode)
    {
        *scancode = PlayKeyScancode(s);
        // PlayKeyScancode gives 0 for any name it does not know, so a 0 sends the failure on to
        // the caller.
        return *scancode != 0 || Fail("unknown key '" + s + "'");
    }

    bool Click(const std::vector<std::string>& w, PlayEvent* e)
    {
        e->kind = PlayEvent::Click;
        if (w.size() != 4 && w.size() != 5)
            return Fail("click takes X Y [left|right|middle]");
        if (!Int(w[2], kMaxCoordinate, &e->x) || !Int(w[3], kMaxCoordinate, &e->y))
            return Fail("bad position '" + w[2] + " " + w[3] + "' (0 to " + std::to_string(kMaxCoordinate) + ")");
        // The button word is optional; when it is absent, button keeps the value PlayEvent gives
        // it.
        if (w.size() == 5) {
            static const char* kButtons[] = {"left", "right", "middle"};
            e->button = -1;
            for (int b = 0; b < 3; ++b)
                if (w[4] == kButtons[b])
                    e->button = b;
            if (e->button < 0)
                return Fail("unknown button '" + w[4] + "' (left, right, middle)");
        }
        return true;
    }

    bool Key(const std::vector<std::string>& w, PlayEvent* e)
    {
        e->kind = PlayEvent::Key;
        return Count(w, 3) && KeyWord(w[2], &e->scancode);
    }

    bool Hold(const std::vector<std::string>& w, PlayEvent* e)
    {
        e->kind = PlayEvent::Hold;
        if (!Count(w, 4) || !KeyWord(w[2], &e->scancode))
            return false;
        // Both the count and the key are checked first, so only a third word other than "down" or
        // "up" reaches this message.
        if (w[3] != "down" && w[3] != "up")
            return Fail("hold takes a key and 'down' or 'up', not '" + w[3] + "'");
        e->down = w[3] == "down";
        return true;
    }

    bool Answer(const std::vector<std::string>& w, PlayEvent* e)
    {
        e->kind = PlayEvent::Answer;
        if (!Count(w, 3))
            return false;
        for (const AnswerName& a : kAnswers)
            if (w[2] == a.name) {
                e->answer = a.answer;
                return true;
            }
        return Fail("unknown answer '" + w[2] + "' (yes, no, ok, cancel, retry, abort, ignore)");
    }

    bool Frame(const std::vector<std::string>& w, PlayEvent* e)
    {
        e->kind = PlayEvent::Frame;
        if (!Count(w, 3))
            return false;
        e->file = w[2];
        return true;
    }

    bool Dialog(const std::vector<std::string>& w, const std::string& rest, PlayEvent* e)
    {
        e->kind = PlayEvent::Dialog;
        if (w.size() < 4)
            return Fail("dialog takes a template number and its steps");
        if (!Int(w[2], kMaxId, &e->templateId))
            return Fail("bad dialog template '" + w[2] + "'");
        // Steps are split at ';'. The loop runs while start <= rest.size(), so a trailing ';' or
        // ";;" yields an empty step, and the whole line fails.
        size_t start = 0;
        while (start <= rest.size()) {
            size_t end = rest.find(';', start);
            if (end == std::string::npos)
                end = rest.size();
            const std::string step = Trim(rest.substr(start, end - start));
            start = end + 1;
            if (step.empty())
                return Fail("an empty dialog step");
            dialogs::DialogStep s;
            if (!Step(step, &s))
                return false;
            e->steps.push_back(std::move(s));
        }
        return true;
    }

    bool Step(const std::string& text, dialogs::DialogStep* s)
    {
        const std::vector<std::string> w = Words(text);
        const std::string& kind = w[0];
        using Step = dialogs::DialogStep;
        // Here n counts the step word too. need(2) means one argument, and a wrong count ends the
        // step with a Fail.
        auto need = [&](size_t n) {
            return w.size() == n || Fail("dialog step '" + kind + "' takes " + std::to_string(n - 1) + " argument" +
                                         (n == 2 ? "" : "s"));
        };
        // Reads w[1] only after need(n) has passed, or, for "type", after at least three words are
        // known, so the index is always within w.
        auto id = [&] { return Int(w[1], kMaxId, &s->id) || Fail("bad control id '" + w[1] + "'"); };
        if (kind == "click" || kind == "dclick") {
            s->kind = kind == "click" ? Step::Click : Step::DoubleClick;
            return need(2) && id();
        }
        if (kind == "type") {
            s->kind = Step::Type;
            if (w.size() < 3)
                return Fail("dialog step 'type' takes a control id and a text");
            if (!id())
                return false;
            // The text is everything after "type" and the id, with inner spaces kept; it cannot
            // hold ';' because steps were split there before.
            s->textUtf8 = After(text, 2);
            return true;
        }
        if (kind == "check" || kind == "tab" || kind == "row") {
            s->kind = kind == "check" ? Step::Check : kind == "tab" ? Step::PickTab : Step::PickRow;
            if (!need(3) || !id())
                return false;
            // A "check" value is only 0 or 1, while a tab or row index may go up to kMaxId.
            return Int(w[2], kind == "check" ? 1 : kMaxId, &s->index) || Fail("bad " + kind + " value '" + w[2] + "'");
        }
        if (kind == "page") {
            s->kind = Step::SwitchPage;
            return need(2) && (Int(w[1], kMaxId, &s->index) || Fail("bad page '" + w[1] + "'"));
        }
        if (kind == "key") {
            s->kind = Step::Key;
            return need(2) && KeyWord(w[1], &s->scancode);
        }
        if (kind == "advance") {
            s->kind = Step::Advance;
            uint64_t ms = 0;
            if (!need(2))
                return false;
            if (!Number(w[1], kMaxTime, &ms))
                return Fail("bad advance '" + w[1] + "' (milliseconds)");
            // ms was limited to kMaxTime, so it always fits in 32 bits.
            s->ms = static_cast<uint32_t>(ms);
            return true;
        }
        return Fail("unknown dialog step '" + kind + "' (click, dclick, type, check, tab, row, page, key, advance)");
    }

    std::string* error_;
    std::string name_;
    int line_ = 0;
};

// Writes little-endian, low byte first, as the BMP header needs.
void Put16(std::string* out, uint32_t v)
{
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string* out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

} // namespace

int PlayKeyScancode(const std::string& name)
{
    // Lowercase letters and digits are computed, not looked up. For example 'c' gives 4 + 2 = 6,
    // '9' gives 30 + 8 = 38 and "0" gives 39. Uppercase "A" matches nothing here and gives 0.
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z')
        return 4 + (name[0] - 'a');
    if (name.size() == 1 && name[0] >= '1' && name[0] <= '9')
        return 30 + (name[0] - '1');
    if (name == "0")
        return 39;
    for (const KeyName& k : kKeyNames)
        if (name == k.name)
            return k.scancode;
    return 0;
}

// Events are appended to *events as each line passes. On failure the ones read before the bad line
// stay there, and error names the line.
bool ParsePlayScript(const std::string& text, const std::string& name, std::vector<PlayEvent>* events,
                     std::string* error)
{
    Reader reader(error, name);
    uint64_t clock = 0;
    size_t start = 0;
    int number = 0;
    // A text that ends in '\n' gets no extra empty line, because the loop stops once start reaches
    // the end.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        ++number;
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // A NUL byte is refused before Reader sees the line.
        if (line.find('\0') != std::string::npos) {
            *error = name + ":" + std::to_string(number) + ": a NUL byte in the line";
            return false;
        }
        if (!reader.Line(number, line, &clock, events))
            return false;
    }
    return true;
}

bool WriteFrameBmp(const std::string& pathUtf8, int width, int height, const std::vector<uint32_t>& pixels)
{
    // At this largest side the image takes 16384 * 49152 bytes, which still fits in the 32-bit
    // sizes written into the header.
    constexpr int kMaxSide = 16384;
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
        pixels.size() < static_cast<size_t>(width) * height)
        return false;
    // Each row is padded to a multiple of 4 bytes. For a width of 5 that is 15 bytes rounded up to
    // 16.
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t imageSize = stride * static_cast<uint32_t>(height);
    std::string out;
    out.reserve(54 + imageSize);
    // The 14-byte file header (two letters and three 32-bit values) comes first, then the 40-byte
    // info header, so the pixels start at offset 54.
    out += "BM";
    Put32(&out, 54 + imageSize);
    Put32(&out, 0);
    Put32(&out, 54);
    Put32(&out, 40);
    Put32(&out, static_cast<uint32_t>(width));
    Put32(&out, static_cast<uint32_t>(height));  // rows bottom first
    Put16(&out, 1);
    Put16(&out, 24);
    Put32(&out, 0);
    Put32(&out, imageSize);
    Put32(&out, 2835);
    Put32(&out, 2835);
    Put32(&out, 0);
    Put32(&out, 0);
    // Rows are written from the last one up, to match the bottom-first order the positive height
    // states.
    for (int y = height - 1; y >= 0; --y) {
        const size_t row = out.size();
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            // The low byte of each pixel goes first, then the next two; the top byte is dropped.
            out.push_back(static_cast<char>(p & 0xFF));
            out.push_back(static_cast<char>((p >> 8) & 0xFF));
            out.push_back(static_cast<char>((p >> 16) & 0xFF));
        }
        // Pads the row just written up to stride with zero bytes.
        out.append(stride - (out.size() - row), '\0');
    }
    // The file is closed on every return, including when the write fails.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(pathUtf8.c_str(), "wb"), &std::fclose);
    if (!file)
        return false;
    // True only when every byte was written and the flush succeeded.
    return std::fwrite(out.data(), 1, out.size(), file.get()) == out.size() && std::fflush(file.get()) == 0;
}

} // namespace winapi
