// brusk-spectrogram refuses what it cannot picture, with a reason, and draws what it can.
#include "tests/support/paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Builds a PCM WAV with one 16-byte fmt chunk, so samples start at byte 44; for stereo 16-bit at
// 44100 Hz the byte rate is 176400 and a frame is 4 bytes, so 100 frames give 400 data bytes. A
// nonzero claimed_data replaces only the data chunk's size field, leaving the RIFF size and the
// samples as counted.
std::string wav_bytes(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t frames, uint32_t claimed_data = 0) {
    std::string b;
    auto u32 = [&b](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i))); };
    auto u16 = [&b](uint16_t v) { for (int i = 0; i < 2; ++i) b.push_back(static_cast<char>(v >> (8 * i))); };
    const uint32_t data = frames * channels * (bits / 8u);
    b += "RIFF";
    u32(36 + data);
    b += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * bits / 8);
    u16(static_cast<uint16_t>(channels * bits / 8));
    u16(bits);
    b += "data";
    u32(claimed_data ? claimed_data : data);
    // The masked product stays within 0..16383 and is not all zero, so the input is never silence.
    for (uint32_t i = 0; i < frames * channels; ++i) u16(static_cast<uint16_t>((i * 7919u) & 0x3FFF));  // any signal
    return b;
}

// Returns std::system's status, nonzero when the tool fails, and hands back whatever the tool
// wrote to stderr.
int run(const std::string& input_bytes, std::string* stderr_text) {
    const std::string in = test_support::scratch_path("spectrogram_in.wav");
    const std::string out = test_support::scratch_path("spectrogram_out.png");
    const std::string err = test_support::scratch_path("spectrogram.err");
    std::FILE* f = std::fopen(in.c_str(), "wb");
    std::fwrite(input_bytes.data(), 1, input_bytes.size(), f);
    std::fclose(f);
    // Without this, a PNG from an earlier run could sit at the output path and hide a refusal that
    // wrote nothing.
    std::remove(out.c_str());
    const std::string command = test_support::binary_path("tools/brusk-spectrogram") + " " + in + " " + out + " 2>" + err;
    const int status = std::system(command.c_str());
    *stderr_text = test_support::read_file(err);
    std::remove(in.c_str());
    std::remove(err.c_str());
    return status;
}

TEST(Spectrogram, RefusesWhatItCannotDrawWithAReason) {
    // One order position is taken as 4410 * 64 = 282240 frames, 6.4 seconds at 44100 Hz; the short
    // case has one frame fewer.
    const uint32_t order = 4410 * 64;
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"not a WAVE file", "hello, not a wave file", "not a WAVE file"},
        {"mono", wav_bytes(1, 44100, 16, order), "no 44100 Hz 16-bit stereo PCM data"},
        {"8-bit", wav_bytes(2, 44100, 8, order), "no 44100 Hz 16-bit stereo PCM data"},
        {"another rate", wav_bytes(2, 22050, 16, order), "no 44100 Hz 16-bit stereo PCM data"},
        {"data chunk longer than the file", wav_bytes(2, 44100, 16, 100, 0x7FFFFFF0u), "no 44100 Hz 16-bit stereo PCM data"},
        {"shorter than one order position", wav_bytes(2, 44100, 16, order - 1), "shorter than one order position"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_NE(run(c.bytes, &err), 0) << c.what;
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.what << ": " << err;
        // A refused input must leave no picture behind, so the output file reads as empty.
        EXPECT_TRUE(test_support::read_file(test_support::scratch_path("spectrogram_out.png")).empty()) << c.what;
    }
}

// A file whose header counts its sound, and a stream's, whose data size is the mark of an
// unknown length (brusk-wav - | tee song.wav): read to the end.
TEST(Spectrogram, DrawsOnePositionOfSound) {
    // Zero makes wav_bytes write the true data size; 0xFFFFFFFF is the unknown-length mark, for
    // which the tool must read to the end of the file.
    for (const uint32_t claimed : {0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(claimed);
        std::string err;
        EXPECT_EQ(run(wav_bytes(2, 44100, 16, 4410 * 64, claimed), &err), 0) << err;
        const std::string png = test_support::read_file(test_support::scratch_path("spectrogram_out.png"));
        ASSERT_GT(png.size(), 8u);
        // A PNG file begins with one byte and then the letters "PNG".
        EXPECT_EQ(png.substr(1, 3), "PNG");
        // Removed so the next claimed size must write its own picture.
        std::remove(test_support::scratch_path("spectrogram_out.png").c_str());
    }
}

}  // namespace
