// CFileStamp: the size and write time of a file as a find reports them, to tell a file written
// again since from the one read before.
#pragma once

#include <cstdint>

// What a found file looked like: its size and write time. A file written again since its stamp
// was taken is not the same file. An archive entry has no stamp of its own (all zeros): the
// archive does not change while mounted.
struct CFileStamp {
    uint64_t size = 0;
    uint64_t writeTime = 0;
    bool operator==(const CFileStamp&) const = default;
};
