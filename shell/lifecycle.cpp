/*
 * Runs the show's life for any host: start_show resets the frame clock, opens the sound device,
 * loads the song, runs the graphics start-up through show_steps and starts playback; show_frame
 * draws each frame; stop_show undoes it all. The playing flag and show::loaded_song link start,
 * position queries and shutdown.
 */
#include "shell/lifecycle.h"

#include "music/file_access.h"
#include "music/mixer.h"
#include "music/song.h"
#include "platform/wave_out.h"
#include "show/frame.h"
#include "show/graphics.h"
#include "show/scenes/scene_table.h"
#include "show/timeline.h"

namespace shell {

namespace {

void run_scene_start_up(const show::SceneEntry& scene) { scene.start_up(); }

}  // namespace

ShowSteps show_steps = {show::init_graphics, run_scene_start_up, show::draw_frame, show::release_graphics};

float previous_frame_time = 0.0f;

namespace {

constexpr int32_t OUTPUT_RATE = 44100;

bool playing = false;

}  // namespace

ShowStart start_show(music::Refill refill) {
    previous_frame_time = 0.0f;
    show::frame_time = 0.0f;
    show::frame_delta = 0.0f;
    show::loaded_song = nullptr;
    // Cleared first, so a start that fails leaves music_playing false and heard_position at 0, 0.
    playing = false;

    music::install_memory_callbacks();
    if (!music::audio_open(OUTPUT_RATE)) return ShowStart::no_sound_device;
    show::loaded_song = music::load_song("");

    // init_graphics first, then the scenes' own steps in the table's order (today the metaball
    // surface, then the ribbons' trail offsets): the order fixes the random numbers each receives.
    show_steps.init_graphics();
    for (int32_t i = 0; i < show::SCENE_COUNT; ++i)
        if (show::SCENES[i].start_up) show_steps.start_scene(show::SCENES[i]);

    // The graphics are already started by here, so without a song the show still draws.
    if (!show::loaded_song) return ShowStart::no_song;
    playing = music::play_song(show::loaded_song, refill);
    return playing ? ShowStart::playing : ShowStart::no_playback;
}

void show_frame(long double seconds) {
    show::frame_time = static_cast<float>(seconds);
    // The first frame after start_show takes its whole time since 0 as its delta.
    show::frame_delta = static_cast<float>(seconds - previous_frame_time);
    previous_frame_time = static_cast<float>(seconds);
    show_steps.draw_frame();
}

void stop_show() {
    playing = false;
    show_steps.release_graphics();
    music::stop_song(show::loaded_song);
    music::free_song(show::loaded_song);
    show::loaded_song = nullptr;
    music::audio_close();
}

bool music_playing() { return playing; }

HeardPosition heard_position() {
    if (!playing) return {0, 0};
    return {music::get_order(show::loaded_song), music::get_row(show::loaded_song)};
}

bool play_until(int64_t* device_frame, int64_t target, PlayStep play, void* user) {
    while (*device_frame < target) {
        // Capped at one block: a target 1000 frames ahead with a 512-frame block plays 512, then
        // 488.
        int64_t step = target - *device_frame;
        if (step > music::block_frames) step = music::block_frames;
        // A failed step leaves *device_frame at that step's start.
        if (!play(*device_frame, static_cast<uint32_t>(step), user)) return false;
        *device_frame += step;
        music::audio_poll(platform::wave_position(music::wave_out));
    }
    return true;
}

}  // namespace shell
