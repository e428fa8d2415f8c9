// Start-up time of the real program: from process start to the first presented frame, with the
// whole driver (window, song load, graphics start-up, the 2-second prefill of the sound ring)
// and the question answered at once: SDL's offscreen video driver has no display to ask on,
// which the driver takes as full screen. Sound goes to SDL's dummy driver.
// The bench starts itself again as the program for each run and reads when each step ended,
// and, in turn with it, the floor (brusk_floor: the same question, window, context and sound
// device, nothing drawn) and any other build's bench given with --against, so the excess over
// the floor is measured under one load. Wall time counts from the spawn; CPU time is the whole
// process's (every thread) when the first frame has been presented.
//   bench_startup [RUNS] [--against NAME DIR]...   DIR: another build's bench/ folder
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/driver.h"
#include "show/graphics.h"
#include "show/metaballs.h"
#include "show/scenes/ribbons.h"
#include "show/timeline.h"

extern char** environ;

namespace {

double now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);  // shared by parent and child
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The steps of one start-up, in the order they end.
enum Step { MAIN, GRAPHICS_START, GRAPHICS_DONE, METABALLS_DONE, TRAILS_DONE, FIRST_FRAME_START, PRESENTED, STEPS };
const char* const STEP_NAMES[STEPS] = {"main() entered",     "window, sound device, song", "init_graphics",
                                       "init_metaballs",     "init_trail_offsets",         "play_song (prefill)",
                                       "first frame drawn and presented"};
double stamps[STEPS];
double cpu_stamps[STEPS];  // the process's CPU time at each stamp

void stamp(Step step) {
    stamps[step] = now_ms();
    cpu_stamps[step] = cpu_ms();
}

void timed_init_graphics() {
    stamp(GRAPHICS_START);
    show::init_graphics();
    stamp(GRAPHICS_DONE);
}
void timed_start_scene(const show::SceneEntry& scene) {
    scene.start_up();
    if (scene.start_up == show::init_metaballs) stamp(METABALLS_DONE);
    if (scene.start_up == show::init_trail_offsets) stamp(TRAILS_DONE);
}
void first_frame_then_quit() {
    stamp(FIRST_FRAME_START);
    show::draw_frame();
    shell::quit_requested = true;  // the loop presents this frame, then ends
}
void timed_release_graphics() {
    stamp(PRESENTED);  // the first thing after the loop: the frame has been swapped
    show::release_graphics();
}

int run_as_program() {
    stamp(MAIN);
    shell::show_steps = {timed_init_graphics, timed_start_scene, first_frame_then_quit, timed_release_graphics};
    shell::run_demo();
    std::printf("first-frame %.4f %.4f %.4f\nsteps", stamps[MAIN], stamps[PRESENTED], cpu_stamps[PRESENTED]);
    for (double at : stamps) std::printf(" %.4f", at);
    std::printf("\ncpu");
    for (double at : cpu_stamps) std::printf(" %.4f", at);
    std::printf("\n");
    return 0;
}

// One program that is measured: the floor, this build, or another build's bench.
struct Program {
    std::string name;
    std::vector<std::string> args;
    std::vector<double> wall, cpu;             // per run: ms to the first frame, CPU ms by then
    std::vector<std::vector<double>> steps;    // per step, per run: ms from the spawn
    std::vector<std::vector<double>> cpu_steps;  // per step, per run: the process's CPU ms by then
};

Program program(const std::string& name, const std::string& path, const char* argument) {
    Program p;
    p.name = name;
    p.args = {path, argument};
    return p;
}

std::vector<double> numbers_after(const std::string& text, const char* key) {
    std::vector<double> values;
    const size_t at = text.find(key);
    if (at == std::string::npos) return values;
    const char* p = text.c_str() + at + std::strlen(key);
    for (;;) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p) break;
        values.push_back(v);
        p = end;
        if (*p == '\n') break;
    }
    return values;
}

// One start-up in a fresh process.
bool one_run(Program& program) {
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args;
    for (std::string& a : program.args) args.push_back(a.data());
    args.push_back(nullptr);
    const double start = now_ms();
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    if (failed || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    const std::vector<double> first = numbers_after(text, "first-frame");
    if (first.size() != 3 || first[1] == 0.0) return false;  // never presented
    program.wall.push_back(first[1] - start);
    program.cpu.push_back(first[2]);
    const std::vector<double> steps = numbers_after(text, "steps");
    const std::vector<double> cpu = numbers_after(text, "cpu");
    if (steps.size() == STEPS && cpu.size() == STEPS) {
        program.steps.resize(STEPS);
        program.cpu_steps.resize(STEPS);
        for (int s = 0; s < STEPS; ++s) {
            program.steps[s].push_back(steps[s] - start);
            program.cpu_steps[s].push_back(cpu[s]);
        }
    }
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

std::string folder_of(const char* path) {
    const std::string p = path;
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--program") == 0) return run_as_program();
    int runs = 10;
    std::vector<Program> programs;
    programs.push_back(program("floor", folder_of(argv[0]) + "/brusk_floor", "--first-frame"));
    programs.push_back(program("brusk", argv[0], "--program"));
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--against") == 0 && i + 2 < argc) {
            programs.push_back(program(argv[i + 1], std::string(argv[i + 2]) + "/bench_startup", "--program"));
            i += 2;
        } else {
            runs = std::max(1, std::atoi(argv[i]));
        }
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    // In turns, so that a change of load on the machine falls on every program alike.
    for (int r = 0; r < runs; ++r) {
        for (size_t k = 0; k < programs.size(); ++k) {
            Program& program = programs[(k + static_cast<size_t>(r)) % programs.size()];
            if (!one_run(program)) {
                std::printf("bench_startup: %s did not reach its first frame\n", program.args[0].c_str());
                return 0;
            }
        }
    }
    const Program& self = programs[1];
    std::printf("brusk's start-up over %d runs, ms from process start (median, min, max) and the step's own median;\n"
                "then the process's CPU ms by the step's end (median) and the step's own median\n",
                runs);
    double previous = 0.0, previous_cpu = 0.0;
    for (int s = 0; s < STEPS; ++s) {
        std::vector<double> v = self.steps[s];
        std::sort(v.begin(), v.end());
        const double m = median(v), cpu = median(self.cpu_steps[s]);
        std::printf("  %-34s %8.1f %8.1f %8.1f   (+%.1f)   CPU %6.1f (+%.1f)\n", STEP_NAMES[s], m, v.front(), v.back(),
                    m - previous, cpu, cpu - previous_cpu);
        previous = m;
        previous_cpu = cpu;
    }
    const Program& floor = programs[0];
    const double floor_wall = median(floor.wall), floor_cpu = median(floor.cpu);
    std::printf("to the first presented frame, medians over %d runs taken in turns:\n", runs);
    std::printf("  %-10s wall %7.1f ms  CPU %7.1f ms\n", "floor", floor_wall, floor_cpu);
    for (size_t k = 1; k < programs.size(); ++k)
        std::printf("  %-10s wall %7.1f ms  CPU %7.1f ms   over the floor: wall %+6.1f ms  CPU %+6.1f ms\n",
                    programs[k].name.c_str(), median(programs[k].wall), median(programs[k].cpu),
                    median(programs[k].wall) - floor_wall, median(programs[k].cpu) - floor_cpu);
    std::printf("= Start-up to the first presented frame | %.0f ms (min %.0f) | <= 150 ms\n", median(self.wall),
                *std::min_element(self.wall.begin(), self.wall.end()));
    for (size_t k = 1; k < programs.size(); ++k) {
        const char* who = k == 1 ? "" : programs[k].name.c_str();
        std::printf("= Start-up wall time over the floor%s%s | %+.0f ms (floor %.0f) | <= 20 ms\n", *who ? ", " : "",
                    who, median(programs[k].wall) - floor_wall, floor_wall);
        std::printf("= Start-up CPU time over the floor%s%s | %+.0f ms (floor %.0f) | <= 20 ms\n", *who ? ", " : "",
                    who, median(programs[k].cpu) - floor_cpu, floor_cpu);
    }
    return 0;
}
