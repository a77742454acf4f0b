/*
 * Keeps the message currently shown from script memory, its list of choices and a ring of past
 * messages, and walks the message body token by token. SetMessage reads a record and expands its
 * optional name and its body into strings with Expand. It then attaches the current choices to the
 * newest history entry with StoreChoicesInHistory before AddHistoryEntry copies the new message
 * in. Choices come packed from a record through SetChoices or one at a time from AddChoice, and
 * GetChoice prefers a held string over the packed text. ShowEntry loads a past entry back into the
 * same current fields, ParseNextToken, SkipToNextToken and SeekTag move m_cursor through m_body,
 * and Save and Load write and read the ring oldest first.
 */
#include "script/message_store.h"

#include <algorithm>
#include <cstring>

#include "platform/param_tokenizer.h"
#include "script/byte_reader.h"

namespace {

// True for a byte that starts a two-byte character; callers then take it together with the byte
// after it, so that second byte is not read as markup on its own.
bool IsLead(uint8_t c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Appends the low 16 bits of v, low byte first.
void PutU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// Copies at most size - 1 bytes of text into dst without splitting a character, with a NUL.
void CopyWhole(const std::string& text, char* dst, size_t size)
{
    if (dst == nullptr || size == 0)
        return;
    // Grows n a whole character at a time; example: text "ab" followed by a two-byte character
    // with size 4 stops at n = 2, since the pair would need 4 bytes before the NUL, so dst gets
    // "ab" and the NUL.
    size_t n = 0;
    while (n < text.size()) {
        const size_t step = IsLead(static_cast<uint8_t>(text[n])) && n + 1 < text.size() ? 2 : 1;
        if (n + step > size - 1)
            break;
        n += step;
    }
    std::memcpy(dst, text.data(), n);
    dst[n] = 0;
}

} // namespace

// m_choices starts with kDefaultChoiceCapacity empty slots; ReserveChoices can resize it later.
CMessageStore::CMessageStore(CScriptMemory& memory) : m_memory(memory), m_choices(kDefaultChoiceCapacity) {}

CMessageStore::~CMessageStore() = default;

// Reports every message as unread; SetMessage and ShowEntry keep its answer in m_alreadyRead for
// MarkIfUnread.
bool CMessageStore::IsMessageRead(uint8_t /*scope*/, uint16_t /*number*/)
{
    return false;
}

void CMessageStore::MarkMessageRead(uint8_t /*scope*/, uint16_t /*number*/) {}

// ---- messages ----

uint32_t CMessageStore::Limit(uint32_t address) const
{
    // The end that text at address may run to: the end of the memory block holding it, else the
    // memory's end if the byte is in memory, else address itself, which leaves an empty range so
    // Expand returns at once.
    uint32_t start, size;
    if (m_memory.FindBlock(address, &start, &size))
        return start + size;
    return m_memory.Contains(address, 1) ? m_memory.End() : address;
}

std::string CMessageStore::Reference(uint32_t at, uint32_t limit) const
{
    // Reads the five bytes after a '%': a flag byte and a 32-bit pointer; a nonzero flag means the
    // pointer names a slot holding the string's address, which is loaded once more. A failed load,
    // or fewer than five bytes before limit, gives an empty string.
    uint8_t indirect = 0;
    uint32_t pointer = 0;
    std::string_view text;
    if (at + 5 > limit || !m_memory.Load8(at, &indirect) || !m_memory.Load32(at + 1, &pointer))
        return {};
    if (indirect != 0 && !m_memory.Load32(pointer, &pointer))
        return {};
    return m_memory.Str(pointer, &text) ? std::string(text) : std::string();
}

uint32_t CMessageStore::Expand(uint32_t address, uint32_t limit, bool name, std::string* out) const
{
    // Copies text from address up to limit into out and returns where it stopped: a NUL, in name
    // mode a '$', limit, or the start of a piece that limit cuts. Name mode treats '[' and '<' as
    // plain bytes.
    out->clear();
    uint32_t a = address;
    // A read at or past limit, or a failed load, gives 0, which the loop takes as the end of the
    // text.
    auto byteAt = [&](uint32_t at) {
        uint8_t v = 0;
        return at < limit && m_memory.Load8(at, &v) ? v : uint8_t(0);
    };
    while (a < limit) {
        const uint8_t c = byteAt(a);
        if (c == 0 || (name && c == '$'))
            break;
        if (c == '%') {
            // "%", u8 indirect flag, u32 pointer: a reference cut by the block's end ends the text.
            if (static_cast<uint64_t>(a) + 6 > limit)
                break;
            *out += Reference(a + 1, limit);
            a += 6;
            continue;
        }
        const uint8_t next = byteAt(a + 1);
        // A '[' with a nonzero next byte is copied as a pair, so that next byte is not read as
        // markup.
        if (!name && c == '[' && a + 1 < limit) {
            if (next != 0) {
                out->push_back('[');
                out->push_back(static_cast<char>(next));
                a += 2;
                continue;
            }
            // An embedded block is copied as it stands: "[", 0, 4 bytes, u16 L, L bytes.
            if (static_cast<uint64_t>(a) + 8 > limit)
                break;
            // Example: L = 3, stored as bytes 3 and 0 at a + 6 and a + 7, copies 11 bytes and
            // moves a past them.
            const uint32_t length = byteAt(a + 6) | (byteAt(a + 7) << 8);
            if (static_cast<uint64_t>(a) + 8 + length > limit)
                break;
            const uint8_t* block = m_memory.Span(a, 8 + length);
            out->append(reinterpret_cast<const char*>(block), 8 + length);
            a += 8 + length;
            continue;
        }
        if (!name && c == '<' && next == '"') {
            // A quoted string tag is copied as it stands, "%" included.
            // A reference in it keeps its six bytes (its pointer may hold zero bytes).
            uint32_t q = a + 2;
            // Stops at the closing quote or a NUL; reaching limit first ends the whole text
            // without copying the tag.
            while (q < limit && byteAt(q) != '"' && byteAt(q) != 0)
                q += byteAt(q) == '%' && static_cast<uint64_t>(q) + 6 <= limit ? 6 : 1;
            if (q >= limit)
                break;
            // A closing quote is copied with the tag; a NUL is not, so the loop sees it next and
            // stops.
            const uint32_t end = byteAt(q) == '"' ? q + 1 : q;
            out->append(reinterpret_cast<const char*>(m_memory.Span(a, end - a)), end - a);
            a = end;
            continue;
        }
        // A lead byte followed by a NUL is copied alone, leaving the NUL to end the text.
        const uint32_t n = IsLead(c) && next != 0 ? 2 : 1;
        out->push_back(static_cast<char>(c));
        if (n == 2)
            out->push_back(static_cast<char>(next));
        a += n;
    }
    return a;
}

int CMessageStore::SetMessage(uint32_t record)
{
    if (!m_messagesEnabled)
        return -1;
    // The record is a scope byte, a 16-bit message number low byte first, then the text; a failed
    // load leaves its value 0.
    uint8_t scope = 0, low = 0, high = 0;
    m_memory.Load8(record, &scope);
    m_memory.Load8(record + 1, &low);
    m_memory.Load8(record + 2, &high);
    m_readScope = scope;
    m_messageNumber = static_cast<uint16_t>(low | (high << 8));
    m_alreadyRead = IsMessageRead(m_readScope, m_messageNumber);

    const uint32_t text = record + 3;
    const uint32_t limit = Limit(text);
    uint8_t first = 0;
    // A '#' as the first text byte marks a name, expanded up to its '$' terminator; stop is the
    // address of the byte that ended it.
    m_hasName = m_memory.Load8(text, &first) && text < limit && first == '#';
    m_name.clear();
    uint32_t body = text;
    if (m_hasName) {
        uint32_t stop = Expand(text + 1, limit, true, &m_name);
        uint8_t c = 0;
        if (stop < limit && m_memory.Load8(stop, &c) && c == '$')
            m_memory.Store8(stop, 0); // so that setting the same record again gives the same result
        // The body starts after the terminator and the "$" and "&" that follow it; a record set
        // before has a NUL there.
        body = stop + 1;
        while (body < limit && m_memory.Load8(body, &c) && (c == '$' || c == '&'))
            ++body;
        // A name cut by limit leaves no body: body becomes limit, so Expand yields an empty
        // string.
        if (stop >= limit)
            body = limit;
    }
    m_hasBody = true;
    Expand(body, limit, false, &m_body);

    // The choices still held belong to the previous message, so they are packed into the newest
    // entry before AddHistoryEntry makes one for this message.
    StoreChoicesInHistory();
    AddHistoryEntry();
    m_cursor = 0;
    m_blockAt = -1;
    // Stale choices stay readable until the next AddChoice or SetChoices clears them, and
    // StoreChoicesInHistory does not pack them again.
    m_choicesStale = true;
    ResetDrawPosition();
    return 0;
}

void CMessageStore::Clear()
{
    // Empties the current message and the choices; resizing the ring to its own capacity drops
    // every history entry.
    m_hasName = m_hasBody = false;
    m_name.clear();
    m_body.clear();
    m_cursor = 0;
    m_tagString.clear();
    m_blockAt = -1;
    SetHistoryCapacity(static_cast<int32_t>(m_ring.size()));
    ClearChoices();
}

uint32_t CMessageStore::CopyLine(char* dst, size_t size, uint32_t n) const
{
    if (!m_hasName)
        return 0;
    std::string line;
    if (n == 0) {
        line = m_name;
        CopyWhole(line, dst, size);
        return static_cast<uint32_t>(line.size() + 1);
    }
    uint32_t index = 1;
    // Example: name A, backslash, B with n = 2: 'A' fills line, the backslash moves index to 2 and
    // clears line, 'B' fills it, and the end at i = 3 matches index 2, so "B" is copied and 2
    // returned.
    for (size_t i = 0; i <= m_name.size(); ++i) {
        if (i == m_name.size() || m_name[i] == '\\') {
            if (index == n)
                break;
            ++index;
            line.clear();
            continue;
        }
        line.push_back(m_name[i]);
        // The second byte of a pair is taken without testing it, so a trail byte equal to a
        // backslash does not split the line.
        if (IsLead(static_cast<uint8_t>(m_name[i])) && i + 1 < m_name.size())
            line.push_back(m_name[++i]);
    }
    if (index != n || line.empty())
        return 0;
    CopyWhole(line, dst, size);
    return static_cast<uint32_t>(line.size() + 1);
}

// ---- choices ----

void CMessageStore::ClearChoices()
{
    // Empties the held strings but keeps the slots, so the size set by ReserveChoices stays; the
    // kind returns to 2, the same default SetChoices uses.
    for (auto& c : m_choices)
        c.reset();
    m_choiceCount = 0;
    m_choicesStale = false;
    m_choiceKind = 2;
    m_choiceBlock.clear();
    m_blockEntries.clear();
}

int CMessageStore::ReserveChoices(int32_t n)
{
    ClearChoices();
    // A script's count is not trusted with memory: a room past the numbering is never used.
    m_choices.assign(n < 1 ? 0 : static_cast<size_t>(n < kMaxChoices ? n : kMaxChoices), std::nullopt);
    // Always reports 1.
    return 1;
}

CMessageStore::HistoryEntry* CMessageStore::Entry(int32_t k) const
{
    // k counts from the oldest entry: slot (writeIndex - count + k) mod capacity, with capacity
    // added because C++ % keeps a negative dividend's sign. Example: capacity 4, four entries,
    // writeIndex 1: k = 0 gives (-3 % 4 + 4) % 4 = 1, the oldest, and k = 3 gives slot 0, the
    // newest. k is not range-checked here.
    const int32_t capacity = static_cast<int32_t>(m_ring.size());
    if (capacity == 0 || m_historyCount == 0)
        return nullptr;
    return m_ring[((m_writeIndex - m_historyCount + k) % capacity + capacity) % capacity].get();
}

CMessageStore::HistoryEntry* CMessageStore::Newest() const
{
    if (m_ring.empty() || m_historyCount == 0)
        return nullptr;
    const int32_t capacity = static_cast<int32_t>(m_ring.size());
    // The newest entry is the slot just before m_writeIndex, wrapping to the last slot when it is
    // 0.
    return m_ring[(m_writeIndex - 1 + capacity) % capacity].get();
}

int CMessageStore::Refuse() const
{
    // -1 while choices are disabled; -2 when the newest history entry already holds a packed list,
    // which StoreChoicesInHistory would not replace; 0 otherwise.
    if (!m_choicesEnabled)
        return -1;
    const HistoryEntry* newest = m_historyEnabled ? Newest() : nullptr;
    return newest != nullptr && !newest->block.empty() ? -2 : 0;
}

std::vector<size_t> CMessageStore::BlockEntries(const std::vector<uint8_t>& block, int32_t max)
{
    // Each entry is a length byte counting the whole entry, a flag byte, then NUL-terminated text
    // inside it. Returns up to max offsets and stops at the first entry under 3 bytes, running
    // past the block or without a NUL. Example: bytes 5, 1, 'h', 'i', 0 give offset 0, and the
    // next entry is read at 5.
    std::vector<size_t> entries;
    size_t at = 0;
    while (static_cast<int32_t>(entries.size()) < max && at < block.size()) {
        const size_t length = block[at];
        if (length < 3 || length > block.size() - at ||
            std::memchr(block.data() + at + 2, 0, length - 2) == nullptr)
            break;
        entries.push_back(at);
        at += length;
    }
    return entries;
}

int CMessageStore::SetChoices(uint32_t record)
{
    if (const int r = Refuse(); r != 0)
        return r;
    ClearChoices();
    // The record is a kind byte, a 16-bit seen-flag base low byte first, a count, an expand flag,
    // then the packed entries; kind stays 2 if its load fails.
    uint8_t kind = 2, low = 0, high = 0, count = 0, expand = 0;
    m_memory.Load8(record, &kind);
    m_memory.Load8(record + 1, &low);
    m_memory.Load8(record + 2, &high);
    m_memory.Load8(record + 3, &count);
    m_memory.Load8(record + 4, &expand);
    m_choiceKind = kind;
    m_seenFlagBase = static_cast<uint16_t>(low | (high << 8));
    m_givenChoiceCount = count;
    const int32_t wanted = std::min<int32_t>(count, ChoiceCapacity());
    // The entries are copied from the record's memory block; one running past it ends the list.
    const uint32_t start = record + 5;
    const uint32_t limit = Limit(start);
    const uint8_t* bytes = limit > start ? m_memory.Span(start, limit - start) : nullptr;
    if (bytes != nullptr) {
        std::vector<uint8_t> all(bytes, bytes + (limit - start));
        m_blockEntries = BlockEntries(all, wanted);
        // used is the end of the last good entry, so m_choiceBlock holds only whole entries and
        // nothing after them.
        const size_t used = m_blockEntries.empty() ? 0 : m_blockEntries.back() + all[m_blockEntries.back()];
        m_choiceBlock.assign(all.begin(), all.begin() + used);
    }
    m_choiceCount = static_cast<int32_t>(m_blockEntries.size());
    // With the expand flag, each entry whose flag byte is nonzero has its text expanded,
    // references included, into m_choices, which GetChoice then prefers over the packed text.
    if (expand != 0) {
        for (int32_t i = 0; i < m_choiceCount; ++i) {
            if (m_choiceBlock[m_blockEntries[i] + 1] == 0)
                continue;
            std::string text;
            // The text is read from script memory at start + offset + 2, just past the entry's
            // length and flag bytes, not from the copy.
            Expand(start + static_cast<uint32_t>(m_blockEntries[i]) + 2, limit, false, &text);
            m_choices[i] = std::move(text);
        }
    }
    return 0;
}

int CMessageStore::AddChoice(const char* text)
{
    // Returns -1 or -2 from Refuse, 1 for null text, 2 when the list is full, 3 when the text is
    // longer than kMaxChoiceLength bytes, and 0 once added.
    if (const int r = Refuse(); r != 0)
        return r;
    if (text == nullptr)
        return 1;
    // The first AddChoice after SetMessage or ShowEntry drops the stale list and starts a new one.
    if (m_choicesStale)
        ClearChoices();
    if (m_choiceCount >= ChoiceCapacity())
        return 2;
    if (std::strlen(text) > kMaxChoiceLength)
        return 3;
    m_choices[m_choiceCount++] = std::string(text);
    return 0;
}

const char* CMessageStore::GetChoice(int32_t i) const
{
    if (i < 0 || i >= m_choiceCount)
        return nullptr;
    // A held string wins; otherwise the packed entry's text, which starts after its length and
    // flag bytes and ends at the NUL that BlockEntries checked for.
    if (static_cast<size_t>(i) < m_choices.size() && m_choices[i].has_value())
        return m_choices[i]->c_str();
    if (static_cast<size_t>(i) < m_blockEntries.size())
        return reinterpret_cast<const char*>(m_choiceBlock.data() + m_blockEntries[i] + 2);
    return nullptr;
}

int CMessageStore::CopyChoice(int32_t i, char* dst, size_t size) const
{
    // Returns 1 for a bad index, 2 when the choice has no text, 3 when dst is null or smaller than
    // the text plus NUL (nothing is copied then, unlike CopyLine), 0 once copied.
    if (i < 0 || i >= m_choiceCount)
        return 1;
    const char* text = GetChoice(i);
    if (text == nullptr)
        return 2;
    const size_t length = std::strlen(text);
    if (dst == nullptr || size < length + 1)
        return 3;
    std::memcpy(dst, text, length + 1);
    return 0;
}

void CMessageStore::SetSelectedChoice(uint8_t i)
{
    // Once the newest entry holds the packed list, the choice is written there; before that it
    // waits in m_selectedChoice, which StoreChoicesInHistory copies into the entry.
    HistoryEntry* newest = m_historyEnabled ? Newest() : nullptr;
    if (newest != nullptr && !newest->block.empty())
        newest->selected = i;
    else
        m_selectedChoice = i;
}

// ---- history ----

bool CMessageStore::SetHistoryCapacity(int32_t n)
{
    // Replaces the ring with n empty slots, dropping every entry; n below 1 leaves no ring, and
    // AddHistoryEntry then stores nothing.
    const size_t capacity = n < 1 ? 0 : static_cast<size_t>(n);
    m_ring.clear();
    m_ring.resize(capacity);
    m_historyCount = m_writeIndex = m_shownIndex = 0;
    return true;
}

int CMessageStore::StoreChoicesInHistory()
{
    // Nothing is stored when the list is stale (SetMessage and ShowEntry mark it so after storing)
    // or empty; -1 when history is off or holds no entry to attach it to.
    if (m_choicesStale || m_choiceCount == 0)
        return 0;
    if (!m_historyEnabled || m_historyCount == 0)
        return -1;
    if (m_ring.empty())
        return 1;
    HistoryEntry* newest = Newest();
    if (!newest->block.empty())
        return 0;
    std::vector<uint8_t> block;
    // Held strings are packed as new entries, and the others are copied from m_choiceBlock as they
    // stand; a choice with neither stops the packing with nothing stored.
    for (int32_t i = 0; i < m_choiceCount; ++i) {
        if (static_cast<size_t>(i) < m_choices.size() && m_choices[i].has_value()) {
            // An entry's length is a byte: a longer (expanded) text keeps its first 252 bytes.
            std::string s = *m_choices[i];
            // Cuts whole characters only, as CopyWhole does; the entry length s.size() + 3 counts
            // its length byte, flag byte and NUL, so 252 bytes give 255, the most a byte holds.
            // Example: "Yes" packs as 6, 0, 'Y', 'e', 's', 0.
            size_t keep = 0;
            while (keep < s.size()) {
                const size_t step = IsLead(static_cast<uint8_t>(s[keep])) && keep + 1 < s.size() ? 2 : 1;
                if (keep + step > kMaxChoiceLength)
                    break;
                keep += step;
            }
            s.resize(keep);
            block.push_back(static_cast<uint8_t>(s.size() + 3));
            block.push_back(0); // never read back
            block.insert(block.end(), s.begin(), s.end());
            block.push_back(0);
        } else if (static_cast<size_t>(i) < m_blockEntries.size()) {
            const size_t at = m_blockEntries[i];
            block.insert(block.end(), m_choiceBlock.begin() + at,
                         m_choiceBlock.begin() + at + m_choiceBlock[at]);
        } else {
            return 0; // a block choice without its packed block
        }
    }
    if (block.empty())
        return 0;
    // While this entry stays the newest, its nonempty block makes Refuse turn away new choices and
    // makes SetSelectedChoice write here.
    newest->block = std::move(block);
    newest->choiceCount = static_cast<uint32_t>(m_choiceCount);
    newest->selected = m_selectedChoice;
    newest->kind = m_choiceKind;
    newest->seenBase = m_seenFlagBase;
    return 0;
}

int CMessageStore::AddHistoryEntry()
{
    if (!m_historyEnabled || m_ring.empty())
        return -1;
    // Each entry owns a copy of the current message; choices are attached later by
    // StoreChoicesInHistory.
    auto entry = std::make_unique<HistoryEntry>();
    entry->hasName = m_hasName;
    entry->hasBody = m_hasBody;
    entry->name = m_name;
    entry->body = m_body;
    entry->scope = m_readScope;
    entry->number = m_messageNumber;
    const int32_t capacity = static_cast<int32_t>(m_ring.size());
    // When the ring is full this slot holds the oldest entry, which the new one replaces; the
    // count stops at capacity and the shown index moves to the newest.
    m_ring[m_writeIndex] = std::move(entry);
    m_writeIndex = (m_writeIndex + 1) % capacity;
    m_historyCount = std::min(m_historyCount + 1, capacity);
    m_shownIndex = m_historyCount - 1;
    return 0;
}

int CMessageStore::ShowEntry(int32_t i)
{
    // Packs the current choices into the newest entry first so browsing loses none, then empties
    // the held strings; both happen even when i turns out to be out of range.
    StoreChoicesInHistory();
    m_choicesStale = true;
    for (auto& c : m_choices)
        c.reset();
    // i counts from the oldest entry (0) to m_historyCount - 1; out of range returns 1.
    const HistoryEntry* e = i >= 0 && i < m_historyCount ? Entry(i) : nullptr;
    if (e == nullptr)
        return 1;
    m_hasName = e->hasName;
    m_hasBody = e->hasBody;
    m_name = e->name;
    m_body = e->body;
    m_cursor = 0;
    m_blockAt = -1;
    m_choiceBlock = e->block;
    // The entry list is rebuilt from the copied block, reading at most the saved count, capped at
    // 255.
    m_blockEntries =
        BlockEntries(m_choiceBlock, static_cast<int32_t>(std::min<uint32_t>(e->choiceCount, 255)));
    m_choiceCount = static_cast<int32_t>(m_blockEntries.size());
    m_selectedChoice = e->selected;
    m_readScope = e->scope;
    m_messageNumber = e->number;
    m_choiceKind = e->kind;
    m_seenFlagBase = e->seenBase;
    m_alreadyRead = IsMessageRead(m_readScope, m_messageNumber);
    m_shownIndex = i;
    ResetDrawPosition();
    return 0;
}

int CMessageStore::ShowFirstEntry()
{
    return m_historyCount == 0 ? -1 : ShowEntry(0);
}

int CMessageStore::ShowLastEntry()
{
    return m_historyCount == 0 ? -1 : ShowEntry(m_historyCount - 1);
}

int CMessageStore::ShowPreviousEntry()
{
    // Each of these returns -1 with no history, and the previous and next forms also return it at
    // the first or last entry.
    return m_historyCount == 0 || m_shownIndex <= 0 ? -1 : ShowEntry(m_shownIndex - 1);
}

int CMessageStore::ShowNextEntry()
{
    return m_historyCount == 0 || m_shownIndex >= m_historyCount - 1 ? -1 : ShowEntry(m_shownIndex + 1);
}

int CMessageStore::ShowEntryClamped(int32_t i)
{
    return m_historyCount == 0 ? -1 : ShowEntry(std::clamp(i, 0, m_historyCount - 1));
}

int CMessageStore::MoveEntry(int32_t delta)
{
    if (m_historyCount == 0)
        return -1;
    // Computed in 64 bits so a delta near the int32 limits cannot overflow before clamping;
    // example: shown index 2 and delta -5 clamp to entry 0.
    const int64_t target = static_cast<int64_t>(m_shownIndex) + delta;
    return ShowEntry(static_cast<int32_t>(std::clamp<int64_t>(target, 0, m_historyCount - 1)));
}

// ---- parsing ----

void CMessageStore::MarkIfUnread()
{
    // Marks the message read only if it was unread when it was set or shown.
    if (!m_alreadyRead)
        MarkMessageRead(m_readScope, m_messageNumber);
}

int CMessageStore::ReadTag(size_t at, bool store, size_t* end)
{
    // at is the '<'. A quoted tag <"text"> returns 6 and, with store, keeps the raw text between
    // the quotes in m_tagString; an empty one, or one without the closing quote and '>', gives -1.
    if (At(at + 1) == '"') {
        size_t q = at + 2;
        while (At(q) != '"' && At(q) != 0)
            q += At(q) == '%' && q + 6 <= m_body.size() ? 6 : 1;
        if (At(q) != '"' || q == at + 2 || At(q + 1) != '>')
            return -1;
        if (store)
            m_tagString.assign(m_body, at + 2, q - at - 2);
        *end = q + 2;
        return 6;
    }
    // Otherwise a number <n>: the tokenizer reads it from the byte after '<' and must then stop at
    // '>'; success returns 7 and, with store, sets m_tagValue. Either form sets end just past the
    // '>'.
    CParamTokenizer tokenizer(m_body.c_str() + at + 1);
    int32_t value;
    if (tokenizer.GetInt(&value) != 0)
        return -1;
    const size_t after = static_cast<size_t>(tokenizer.GetPosition() - m_body.c_str());
    if (At(after) != '>')
        return -1;
    if (store)
        m_tagValue = value;
    *end = after + 1;
    return 7;
}

int CMessageStore::ParseNextToken()
{
    // Returns -1 without a body or for a cut block, 0 after plain text, 1 for '$' before another
    // byte, 2 for "$&", 3 for '$' before a NUL, 4 for '&', 5 at the body's end, 6 or 7 from a tag
    // and 8 for an embedded block.
    if (!m_hasBody)
        return -1;
    const uint8_t c = At(m_cursor);
    const bool atEnd = m_cursor >= m_body.size();
    switch (c) {
    case 0:
        // A NUL inside the body is stepped over as plain text; only the body's end finishes the
        // message.
        if (atEnd) {
            MarkIfUnread();
            return 5;
        }
        ++m_cursor;
        return 0;
    case '$': {
        const uint8_t next = At(m_cursor + 1);
        // Only the '$' is consumed: after "$&" the cursor rests on the '&', so the next call
        // returns 4 for it.
        ++m_cursor;
        if (next == '&' || next == 0) {
            MarkIfUnread();
            return next == '&' ? 2 : 3;
        }
        return 1;
    }
    case '&':
        ++m_cursor;
        MarkIfUnread();
        return 4;
    case '<':
        // "<<" is an escaped '<' and counts as plain text.
        if (At(m_cursor + 1) == '<') {
            m_cursor += 2;
            return 0;
        }
        return TakeTag();
    case '[':
        if (m_cursor + 1 < m_body.size() && At(m_cursor + 1) == 0) {
            if (m_cursor + 8 > m_body.size())
                return -1;
            const size_t length = At(m_cursor + 6) | (At(m_cursor + 7) << 8);
            if (m_cursor + 8 + length > m_body.size())
                return -1;
            // m_blockAt is the offset just after the '[' and its zero byte; a backslash right
            // after the block is swallowed too.
            m_blockAt = static_cast<long>(m_cursor + 2);
            const size_t end = m_cursor + 8 + length;
            m_cursor = end + (At(end) == '\\' ? 1 : 0);
            return 8;
        }
        // A '[' with another byte after it is stepped over as a pair.
        m_cursor += m_cursor + 1 < m_body.size() ? 2 : 1;
        return 0;
    default:
        m_cursor += IsLead(c) && m_cursor + 1 < m_body.size() ? 2 : 1;
        return 0;
    }
}

int CMessageStore::TakeTag()
{
    size_t end;
    const int r = ReadTag(m_cursor, true, &end);
    if (r < 0)
        return -1;
    // A backslash right after the tag is consumed with it.
    m_cursor = end + (At(end) == '\\' ? 1 : 0);
    return r;
}

int CMessageStore::SkipToNextToken()
{
    if (!m_hasBody)
        return -1;
    // Steps over plain text, two bytes for a lead byte or a '[' pair, until a byte that TakeTag or
    // ParseNextToken handles; at the body's end ParseNextToken returns 5.
    while (m_cursor < m_body.size()) {
        const uint8_t c = At(m_cursor);
        if (c == '$' || c == '&' || c == '<' || c == 0)
            break;
        if (c == '[' && m_cursor + 1 < m_body.size() && At(m_cursor + 1) == 0)
            break;
        m_cursor += (IsLead(c) || c == '[') && m_cursor + 1 < m_body.size() ? 2 : 1;
    }
    // No "<<" case here: it is read as a numeric tag.
    if (At(m_cursor) == '<')
        return TakeTag();
    return ParseNextToken();
}

int CMessageStore::SeekTag(int32_t n)
{
    // Moves past n tags and embedded blocks and stops on the next one, storing only that one.
    // Returns 3 for a quoted tag, 4 for a number, 8 for a block, 1 after an '&', 2 at the body's
    // end and -1 for a bad tag or cut block; '$' is plain text here. Example: n = 1 in "<1><2>"
    // reads the first tag without storing it, then stores 2 and returns 4.
    if (!m_hasBody)
        return -1;
    while (true) {
        const uint8_t c = At(m_cursor);
        if (m_cursor >= m_body.size()) {
            MarkIfUnread();
            return 2;
        }
        if (c == '&') {
            ++m_cursor;
            MarkIfUnread();
            return 1;
        }
        if (c == '<') {
            size_t end;
            const int r = ReadTag(m_cursor, n == 0, &end);
            if (r < 0)
                return -1;
            // A skipped tag leaves any backslash after it to be stepped over as text; only the tag
            // stopped on swallows it.
            m_cursor = end;
            if (n == 0) {
                m_cursor += At(end) == '\\' ? 1 : 0;
                return r == 6 ? 3 : 4;
            }
            // A negative count (a script's "to the end") is never counted down, so INT32_MIN
            // cannot step past the bottom of its type.
            if (n > 0)
                --n;
            continue;
        }
        if (c == '[' && m_cursor + 1 < m_body.size() && At(m_cursor + 1) == 0) {
            if (m_cursor + 8 > m_body.size())
                return -1;
            const size_t length = At(m_cursor + 6) | (At(m_cursor + 7) << 8);
            const size_t end = m_cursor + 8 + length;
            if (end > m_body.size())
                return -1;
            if (n == 0) {
                m_blockAt = static_cast<long>(m_cursor + 2);
                m_cursor = end + (At(end) == '\\' ? 1 : 0);
                return 8;
            }
            m_cursor = end;
            if (n > 0)
                --n;
            continue;
        }
        m_cursor += (IsLead(c) || c == '[') && m_cursor + 1 < m_body.size() ? 2 : 1;
    }
}

// ---- saving ----

uint32_t CMessageStore::GetSaveSize()
{
    // Matches Save byte for byte: 4 for the count, then 15 per entry (two 4-byte text lengths, the
    // scope byte, the 2-byte number and the 4-byte block size), each present text with its NUL,
    // and for a block its bytes plus 8 (4-byte choice count, selected, kind and 2-byte seen base).
    uint64_t size = 4;
    for (int32_t k = 0; k < m_historyCount; ++k) {
        const HistoryEntry* e = Entry(k);
        size += 15 + (e->hasName ? e->name.size() + 1 : 0) + (e->hasBody ? e->body.size() + 1 : 0);
        if (!e->block.empty())
            size += e->block.size() + 8;
    }
    return static_cast<uint32_t>(size);
}

int CMessageStore::Save(uint8_t** cursor, size_t* left)
{
    // The whole size is checked before writing, so a refused call returns 1 with cursor, left and
    // the buffer untouched.
    if (cursor == nullptr || *cursor == nullptr || left == nullptr || GetSaveSize() > *left)
        return 1;
    std::vector<uint8_t> out;
    PutU32(out, m_ring.empty() ? 0 : static_cast<uint32_t>(m_historyCount));
    // Entries go oldest first, so Load can refill the ring from slot 0 in order.
    for (int32_t k = 0; k < m_historyCount; ++k) {
        const HistoryEntry* e = Entry(k);
        // Each text is written as its length with the NUL, then its bytes and the NUL; an absent
        // text is only a length of 0.
        for (const auto& [has, text] : {std::pair{e->hasName, &e->name}, std::pair{e->hasBody, &e->body}}) {
            PutU32(out, has ? static_cast<uint32_t>(text->size() + 1) : 0);
            if (has) {
                out.insert(out.end(), text->begin(), text->end());
                out.push_back(0);
            }
        }
        out.push_back(e->scope);
        PutU16(out, e->number);
        PutU32(out, static_cast<uint32_t>(e->block.size()));
        if (e->block.empty())
            continue;
        out.insert(out.end(), e->block.begin(), e->block.end());
        PutU32(out, e->choiceCount);
        out.push_back(e->selected);
        out.push_back(e->kind);
        PutU16(out, e->seenBase);
    }
    std::memcpy(*cursor, out.data(), out.size());
    *cursor += out.size();
    *left -= out.size();
    return 0;
}

// Reads a history blob into entries, keeping only the last keep entries, and sets used to the
// bytes read; any short read or bad entry gives false.
bool CMessageStore::ParseSaved(const uint8_t* data, size_t size, size_t keep,
                               std::vector<HistoryEntry>* entries, size_t* used)
{
    // The whole blob is read and checked before the history changes.
    ByteReader in(data, size);
    uint32_t count;
    // Each entry takes at least 15 bytes, so a count that cannot fit in what is left is refused
    // before any reserve; example: 100 bytes left allow at most 6 entries.
    if (!in.U32(&count) || count > in.Left() / 15)
        return false;
    auto read = [&in](HistoryEntry& e) {
        for (auto [has, text] : {std::pair{&e.hasName, &e.name}, std::pair{&e.hasBody, &e.body}}) {
            uint32_t size;
            const uint8_t* bytes;
            // A stored text length includes the NUL, whose byte must be 0; a length of 0 means the
            // text is absent.
            if (!in.U32(&size) || !in.Take(size, &bytes) || (size != 0 && bytes[size - 1] != 0))
                return false;
            *has = size != 0;
            if (size != 0)
                text->assign(reinterpret_cast<const char*>(bytes), size - 1);
        }
        uint32_t scope, number, blockSize;
        const uint8_t* block;
        if (!in.U8(&scope) || !in.U16(&number) || !in.U32(&blockSize) || !in.Take(blockSize, &block))
            return false;
        e.scope = static_cast<uint8_t>(scope);
        e.number = static_cast<uint16_t>(number);
        if (blockSize == 0)
            return true;
        e.block.assign(block, block + blockSize);
        uint32_t choices, selected, kind, base;
        if (!in.U32(&choices) || !in.U8(&selected) || !in.U8(&kind) || !in.U16(&base))
            return false;
        // Every entry of the block lies inside it.
        size_t covered = 0;
        // The entries found must end exactly at the block's end: BlockEntries stops at the first
        // bad entry, so a bad entry, an empty list or trailing bytes leave covered short.
        for (size_t at : BlockEntries(e.block, INT32_MAX))
            covered = at + e.block[at];
        if (covered != blockSize)
            return false;
        e.choiceCount = choices;
        e.selected = static_cast<uint8_t>(selected);
        e.kind = static_cast<uint8_t>(kind);
        e.seenBase = static_cast<uint16_t>(base);
        return true;
    };
    // A blob may claim far more entries than the ring holds: the older ones are read and checked
    // but not held, so the memory taken follows the ring, not the claim.
    const size_t skip = count > keep ? count - keep : 0;
    entries->clear();
    entries->reserve(count - skip);
    for (size_t k = 0; k < count; ++k) {
        HistoryEntry e;
        if (!read(e))
            return false;
        if (k >= skip)
            entries->push_back(std::move(e));
    }
    *used = in.Position();
    return true;
}

// Reads through ParseSaved and moves cursor and left past the bytes used only on success.
bool CMessageStore::TakeSaved(const uint8_t** cursor, size_t* left, size_t keep,
                              std::vector<HistoryEntry>* entries)
{
    if (cursor == nullptr || *cursor == nullptr || left == nullptr)
        return false;
    size_t used = 0;
    if (!ParseSaved(*cursor, *left, keep, entries, &used))
        return false;
    *cursor += used;
    *left -= used;
    return true;
}

int CMessageStore::CheckSaved(const uint8_t** cursor, size_t* left) const
{
    std::vector<HistoryEntry> entries;
    // Checks a blob and moves past it without keeping any entry (keep 0); 0 if it is good, 1 if
    // not.
    return TakeSaved(cursor, left, 0, &entries) ? 0 : 1;
}

int CMessageStore::Load(const uint8_t** cursor, size_t* left, bool apply)
{
    // Only the newest ring-full is kept, and nothing without apply.
    const int32_t capacity = static_cast<int32_t>(m_ring.size());
    std::vector<HistoryEntry> entries;
    // Without apply, keep is 0, so the blob is checked and stepped over, and SetHistoryCapacity
    // below still empties the ring.
    if (!TakeSaved(cursor, left, apply ? m_ring.size() : 0, &entries))
        return 1;
    SetHistoryCapacity(capacity);
    // A ring of capacity 0 always returns here, since keep was 0, before the modulo below could
    // divide by zero.
    if (entries.empty())
        return 0;
    // Entries fill the slots from 0, oldest first; a full ring wraps m_writeIndex to 0, the
    // oldest, which the next AddHistoryEntry replaces. Example: capacity 4 with 3 entries gives
    // m_writeIndex 3.
    for (size_t k = 0; k < entries.size(); ++k)
        m_ring[k] = std::make_unique<HistoryEntry>(std::move(entries[k]));
    m_historyCount = static_cast<int32_t>(entries.size());
    m_writeIndex = m_historyCount % capacity;
    m_shownIndex = m_historyCount - 1;
    return 0;
}
