#pragma once
// What the tests check of the WAV files the tools write: 44100 Hz 16-bit stereo PCM behind a
// 44-byte header that counts the sound, even when the writer was killed halfway.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/bytes.h"

namespace test_support {

inline uint32_t le32(const std::string& bytes, size_t at) {
    return platform::le32(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

// Checks the header of a finished file, which counts every byte after it; returns those bytes.
inline std::string wav_data(const std::string& bytes) {
    EXPECT_GE(bytes.size(), 44u);
    if (bytes.size() < 44) return {};
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(le32(bytes, 16), 16u);
    EXPECT_EQ(le32(bytes, 20), 1u | 2u << 16);  // PCM, two channels
    EXPECT_EQ(le32(bytes, 24), 44100u);
    EXPECT_EQ(le32(bytes, 28), 44100u * 4);
    EXPECT_EQ(le32(bytes, 32), 4u | 16u << 16);  // 4 bytes a frame, 16 bits
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(le32(bytes, 40), bytes.size() - 44);
    return bytes.substr(44);
}

// A writer killed without warning (kill -9, a power cut) updates its header as it goes, so the
// file is still a WAV whose header counts whole frames: all but at most the last second of it.
inline void expect_counts_all_but_last_second(const std::string& bytes) {
    ASSERT_GE(bytes.size(), 44u);
    ASSERT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(36, 4), "data");
    const uint32_t counted = le32(bytes, 40);
    EXPECT_EQ(le32(bytes, 4), 36 + counted);
    EXPECT_EQ(counted % 4, 0u);
    EXPECT_LE(counted, bytes.size() - 44);
    EXPECT_LT(bytes.size() - 44 - counted, 44100u * 4) << "more than a second is not counted";
}

}  // namespace test_support
