// The byte helpers every layer shares: little-endian numbers and the copy out of a looping ring.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/ring.h"

namespace {

TEST(Bytes, LittleEndianNumbersReadAndWriteLowByteFirst) {
    // The top bit set in every byte: a sign extension or a wrong shift shows.
    const uint8_t bytes[] = {0xF1, 0x82, 0x93, 0xA4, 0x55};
    EXPECT_EQ(platform::le16(bytes), 0x82F1u);
    EXPECT_EQ(platform::le32(bytes), 0xA49382F1u);
    EXPECT_EQ(platform::le32(bytes + 1), 0x55A49382u);  // no alignment needed
    uint8_t out[6] = {};
    platform::put_le32(out + 1, 0xA49382F1u);
    platform::put_le16(out + 4, 0x1234u);  // overwrites the top byte just written
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0, 0xF1, 0x82, 0x93, 0x34, 0x12}));
}

TEST(Bytes, RingCopyGoesRoundTheRingFromAnyPosition) {
    const std::string ring = "abcdefgh";
    struct Case {
        uint64_t position;
        uint32_t bytes;
        std::string expected;
    };
    const Case cases[] = {
        {0, 3, "abc"},
        {5, 3, "fgh"},                                    // up to the end exactly
        {6, 4, "ghab"},                                   // across the end
        {3, 20, "defghabcdefghabcdefg"},                  // round more than twice
        {8 * 1000003 + 7, 2, "ha"},                       // many loops on
        {(uint64_t{1} << 32) + 2, 3, "cde"},              // past what 32 bits count
        {4, 0, ""},
    };
    for (const Case& c : cases) {
        std::string out(c.bytes, '?');
        platform::ring_copy(reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<const uint8_t*>(ring.data()),
                            static_cast<uint32_t>(ring.size()), c.position, c.bytes);
        EXPECT_EQ(out, c.expected) << "from " << c.position;
    }
}

}  // namespace
