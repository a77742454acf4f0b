// Loading a saved history takes memory for the entries the ring keeps, not for every entry the
// blob claims: this program replaces operator new and watches the largest single request while a
// long history saved by a large ring is loaded into a small one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "counting_new.h"

#include "script/message_store.h"
#include "support/sob_files.h"

namespace {

// A history of count messages "m0".."m<count-1>" as a ring of that capacity saves it.
std::vector<uint8_t> SavedHistory(int32_t count)
{
    CScriptMemory memory{1u << 20};
    CMessageStore store{memory};
    store.SetHistoryCapacity(count);
    store.SetHistoryEnabled(true);
    const uint32_t record = memory.Allocate(16);
    for (int32_t i = 0; i < count; ++i) {
        const std::vector<uint8_t> bytes =
            sobtest::Bytes().U8(0).U16(1).Text("m" + std::to_string(i)).U8(0).b;
        std::memcpy(memory.Span(record, static_cast<uint32_t>(bytes.size())), bytes.data(), bytes.size());
        EXPECT_EQ(store.SetMessage(record), 0);
    }
    std::vector<uint8_t> blob(store.GetSaveSize());
    uint8_t* out = blob.data();
    size_t left = blob.size();
    EXPECT_EQ(store.Save(&out, &left), 0);
    return blob;
}

struct Loaded {
    size_t largest;
    size_t left;
    std::vector<std::string> bodies;
};

// Loads blob into a ring of capacity, noting the largest request the load made.
Loaded LoadInto(int32_t capacity, const std::vector<uint8_t>& blob, bool check)
{
    CScriptMemory memory{1u << 16};
    CMessageStore store{memory};
    store.SetHistoryCapacity(capacity);
    const uint8_t* in = blob.data();
    size_t left = blob.size();
    counting_new::largest = 0;
    EXPECT_EQ(check ? store.CheckSaved(&in, &left) : store.Load(&in, &left, true), 0);
    Loaded loaded{counting_new::largest.load(), left, {}};
    if (!check && store.ShowFirstEntry() == 0) {
        do
            loaded.bodies.push_back(store.Body());
        while (store.ShowNextEntry() == 0);
    }
    return loaded;
}

TEST(MessageStoreAllocation, ALongSavedHistoryTakesNoMoreMemoryThanARingFull)
{
    const std::vector<uint8_t> ringFull = SavedHistory(4);
    const std::vector<uint8_t> longer = SavedHistory(20000);
    for (bool check : {false, true}) {
        const Loaded small = LoadInto(4, ringFull, check);
        const Loaded large = LoadInto(4, longer, check);
        EXPECT_LE(large.largest, small.largest) << check;
        EXPECT_EQ(large.left, 0u) << check;
        if (!check) {
            EXPECT_EQ(large.bodies, (std::vector<std::string>{"m19996", "m19997", "m19998", "m19999"}));
        }
    }
}

} // namespace
