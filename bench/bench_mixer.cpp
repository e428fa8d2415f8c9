// Mixer throughput on the built-in song: one pass of it through fill_block on one core, in
// seconds of music per second of processor time, and the cost of one voice-frame. Then the WAV
// writer with and without its header kept up to date as it writes, brusk-wav as a whole process
// on the song (start, load, render, write), and ten minutes of the song with its samples cut to
// one-value loops. Prints numbers; never fails. Lines starting with "= " are the summary that
// scripts/bench collects.
//   bench_mixer [ROUNDS [loops]]     loops: only the one-value loops
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "music/engine.h"
#include "music/file_access.h"
#include "music/mixer.h"
#include "music/playback.h"
#include "music/song.h"
#include "music/render.h"

extern char** environ;

namespace {

constexpr int32_t RATE = 44100;

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

double wall_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

int32_t active_voices() {
    int32_t active = 0;
    for (int v = 0; v < music::MIXED_VOICES; ++v) active += music::voices[v].sample != nullptr;
    return active;
}

// Mixing `blocks` blocks of the song, `rounds` times from its start: the processor time each
// round spent in fill_block (sorted), and the voice-frames and peak voices of the last round.
struct Rounds {
    std::vector<double> cpu;
    int64_t voice_frames = 0;
    int32_t peak_voices = 0;
};

Rounds time_rounds(music::Song* song, int32_t blocks, int rounds) {
    Rounds r;
    for (int round = 0; round < rounds; ++round) {
        music::play_offline(song, RATE);
        r.voice_frames = 0;
        double spent = 0.0;
        for (int32_t b = 0; b < blocks; ++b) {
            const int32_t active = active_voices();
            r.voice_frames += static_cast<int64_t>(active) * music::block_frames;
            r.peak_voices = std::max(r.peak_voices, active);
            const double start = cpu_seconds();
            music::fill_block();
            spent += cpu_seconds() - start;
        }
        music::stop_offline();
        r.cpu.push_back(spent);
    }
    std::sort(r.cpu.begin(), r.cpu.end());
    return r;
}

// Blocks in one pass of the song: the pass's length, rounded up to whole blocks.
int32_t pass_blocks(music::Song* song) {
    int64_t frames = music::measure_pass(song, int64_t{20} * 60 * RATE);
    if (frames < 0) frames = int64_t{20} * 60 * RATE;
    return static_cast<int32_t>((frames + music::block_frames - 1) / music::block_frames);
}

// One pass written to a WAV file in /tmp, with the header kept up to date every `update_every`
// bytes of sound (0: only at the end): the wall time of the writes alone, the mixing left out.
double wav_write_seconds(const std::vector<uint8_t>& sound, uint64_t update_every) {
    const std::string path = "/tmp/bench_mixer_writer_" + std::to_string(getpid()) + ".wav";
    music::WavWriter out;
    if (!music::wav_open(&out, path.c_str(), RATE)) return -1.0;
    out.update_every = update_every;
    const double start = wall_seconds();
    constexpr size_t BLOCK_BYTES = 884 * 4;
    for (size_t at = 0; at < sound.size(); at += BLOCK_BYTES)
        music::wav_write(&out, sound.data() + at, std::min(BLOCK_BYTES, sound.size() - at));
    const bool ok = music::wav_close(&out);
    const double seconds = wall_seconds() - start;
    std::remove(path.c_str());
    return ok ? seconds : -1.0;
}

// brusk-wav next to this program's build tree, run to /dev/null's neighbour in /tmp.
double brusk_wav_seconds(const std::string& tool) {
    const std::string out = "/tmp/bench_mixer_" + std::to_string(getpid()) + ".wav";
    char* const args[] = {const_cast<char*>(tool.c_str()), const_cast<char*>(out.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);  // its "wrote" line
    const double start = wall_seconds();
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, tool.c_str(), &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (failed || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    const double seconds = wall_seconds() - start;
    std::remove(out.c_str());
    return seconds;
}

std::string sibling_tool(const char* self, const char* relative) {
    std::string dir = self;
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    return dir + "/../" + relative;
}


// Ten minutes of the built-in song three ways: as it is, with every sample cut to a one-value
// ping-pong loop, and to a one-value forward loop. A loop shorter than a block turns on nearly
// every frame; it should cost about what an ordinary sample costs. Self-contained: loads its own
// copies of the song.
void tiny_loop_case(int rounds) {
    constexpr double MINUTES = 10.0;
    const int32_t blocks = static_cast<int32_t>(MINUTES * 60.0 * RATE / music::block_frames);
    struct Shape { const char* name; int loop_type; };  // loop_type 0: the song as it is
    const Shape shapes[] = {{"ordinary samples", 0},
                            {"one-value ping-pong loops", music::LOOP_PINGPONG},
                            {"one-value forward loops", music::LOOP_FORWARD}};
    double ordinary = 0.0;
    for (const Shape& shape : shapes) {
        music::Song* song = music::load_song("");
        if (!song) return;
        for (int16_t i = 0; i < song->instrument_count; ++i) {
            music::Instrument& instrument = song->instruments[i];
            for (int32_t k = 0; k < instrument.sample_count && shape.loop_type != 0; ++k) {
                music::Sample* sample = instrument.samples[k];
                if (!sample || !sample->data || sample->length < 1) continue;
                sample->loop_type = static_cast<uint8_t>(shape.loop_type);
                sample->loop_start = 0;
                sample->loop_length = 1;
                sample->data[1] = sample->data[0];  // the guard after the one value
            }
        }
        const Rounds timed = time_rounds(song, blocks, rounds);
        music::free_song(song);
        const double median = timed.cpu[timed.cpu.size() / 2];
        const int64_t voice_frames = timed.voice_frames;
        const double per_frame = median * 1e9 / static_cast<double>(std::max<int64_t>(1, voice_frames));
        if (shape.loop_type == 0) ordinary = per_frame;
        std::printf("bench_mixer: %.0f minutes with %s: %.3f s, %.2f ns per voice-frame (median of %d)\n", MINUTES,
                    shape.name, median, per_frame, rounds);
        if (shape.loop_type != 0) {
            std::printf("= Mixer, %.0f minutes of %s | %.3f s, %.2fx the ordinary voice-frame | <= 2x\n", MINUTES,
                        shape.name, median, ordinary > 0 ? per_frame / ordinary : 0.0);
        }
    }
}
}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (argc > 2 && std::string(argv[2]) == "loops") {  // the one-value loops alone
        music::install_memory_callbacks();
        if (music::mixer_configure(RATE)) tiny_loop_case(rounds);
        return 0;
    }
    music::install_memory_callbacks();
    if (!music::mixer_configure(RATE)) {
        std::printf("bench_mixer: cannot set up the mixer\n");
        return 0;
    }
    music::Song* song = music::load_song("");
    if (!song) {
        std::printf("bench_mixer: the built-in song does not load: %s\n", music::load_error());
        return 0;
    }
    const int32_t blocks = pass_blocks(song);
    const double music_seconds = static_cast<double>(blocks) * music::block_frames / RATE;

    const Rounds timed = time_rounds(song, blocks, rounds);
    music::free_song(song);
    const std::vector<double>& cpu = timed.cpu;
    const int64_t voice_frames = timed.voice_frames;
    const int32_t peak_voices = timed.peak_voices;
    const double best = cpu.front(), median = cpu[cpu.size() / 2];
    std::printf("bench_mixer: one pass of the song = %.2f s of music (%d blocks); %d rounds\n", music_seconds, blocks,
                rounds);
    std::printf("bench_mixer: processor time per pass: best %.4f s, median %.4f s\n", best, median);
    std::printf("bench_mixer: %.2f voices on average (peak %d), %.2f ns per voice-frame (median round)\n",
                static_cast<double>(voice_frames) / (static_cast<double>(blocks) * music::block_frames), peak_voices,
                median * 1e9 / static_cast<double>(voice_frames));
    std::printf("= Mixer, one pass of the song on one core | %.0fx real time (best %.0fx) | >= 1000x\n",
                music_seconds / median, music_seconds / best);
    std::printf("= Mixer, per voice-frame | %.2f ns | -\n", median * 1e9 / static_cast<double>(voice_frames));

    // What keeping the WAV's header up to date costs a writer: one pass written with the header
    // brought up to date every half second of sound, and with it written only at the end.
    std::vector<uint8_t> sound(static_cast<size_t>(blocks) * music::block_frames * 4, 0);
    for (size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    std::vector<double> with_updates, without;
    for (int round = 0; round < 7; ++round) {
        with_updates.push_back(wav_write_seconds(sound, RATE * 4 / 2));
        without.push_back(wav_write_seconds(sound, 0));
    }
    std::sort(with_updates.begin(), with_updates.end());
    std::sort(without.begin(), without.end());
    if (with_updates.front() >= 0 && without.front() >= 0)
        std::printf("= WAV writer, one pass to /tmp, header every 0.5 s / only at the end | %.2f ms / %.2f ms | -\n",
                    with_updates[with_updates.size() / 2] * 1e3, without[without.size() / 2] * 1e3);

    const std::string tool = sibling_tool(argv[0], "tools/brusk-wav");
    std::vector<double> wall;
    for (int round = 0; round < 3; ++round) {
        const double s = brusk_wav_seconds(tool);
        if (s < 0) break;
        wall.push_back(s);
    }
    if (wall.empty()) {
        std::printf("bench_mixer: could not run %s\n", tool.c_str());
    } else {
        std::sort(wall.begin(), wall.end());
        std::printf("= brusk-wav, whole process, one pass to a file | %.3f s (%.0fx real time) | -\n",
                    wall[wall.size() / 2], music_seconds / wall[wall.size() / 2]);
    }
    tiny_loop_case(std::min(rounds, 3));
    return 0;
}
