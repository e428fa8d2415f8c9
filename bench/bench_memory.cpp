// Peak resident memory of the live program against its floor. brusk runs for SECONDS (default
// 170, one pass of the song and every scene) on SDL's offscreen video and dummy sound drivers,
// and beside it, at the same time, the floor (brusk_floor: the same question, window, context
// and sound device, nothing drawn) and any other build's brusk given with --against. All are
// asked to stop with SIGTERM (a background job ignores SIGINT), and the kernel's high-water
// mark of each one's resident set is read when it ends. The resident set after 10 s is the
// baseline the rest of the pass is compared with: the show allocates everything at start-up.
//   bench_memory [SECONDS] [--against NAME PROGRAM]...
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string folder_of(const char* path) {
    const std::string p = path;
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

// The resident set now, from the kernel's status page, in KiB; -1 when it cannot be read.
long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

struct Program {
    std::string name, path;
    pid_t pid = 0;
    long settled = -1, last = -1, peak = -1;  // KiB
    bool clean = false;
};

}  // namespace

int main(int argc, char** argv) {
    int seconds = 170;
    std::vector<Program> programs;
    programs.push_back({"floor", folder_of(argv[0]) + "/brusk_floor"});
    programs.push_back({"brusk", folder_of(argv[0]) + "/../shell/brusk"});
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--against") == 0 && i + 2 < argc) {
            programs.push_back({argv[i + 1], argv[i + 2]});
            i += 2;
        } else {
            seconds = std::max(1, std::atoi(argv[i]));
        }
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (Program& p : programs) {
        char* const args[] = {p.path.data(), nullptr};
        if (posix_spawn(&p.pid, p.path.c_str(), nullptr, nullptr, args, environ) != 0) {
            std::printf("bench_memory: could not start %s\n", p.path.c_str());
            for (Program& started : programs)
                if (started.pid > 0) kill(started.pid, SIGKILL);
            return 0;
        }
    }
    const int settle = std::min(10, seconds);
    for (int s = 1; s <= seconds; ++s) {
        sleep(1);
        for (Program& p : programs) {
            p.last = resident_kib(p.pid);
            if (s == settle) p.settled = p.last;
        }
    }
    for (Program& p : programs) kill(p.pid, SIGTERM);
    for (Program& p : programs) {
        int status = 0;
        rusage usage{};
        p.clean = wait4(p.pid, &status, 0, &usage) == p.pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        p.peak = usage.ru_maxrss;
        if (!p.clean) std::printf("bench_memory: %s did not end cleanly (status %d)\n", p.path.c_str(), status);
    }
    const auto mib = [](long kib) { return kib / 1024.0; };
    const Program& floor = programs[0];
    std::printf("resident memory, run side by side for %d s (MiB): after %d s, at the end, peak, peak over the floor\n",
                seconds, settle);
    for (const Program& p : programs)
        std::printf("  %-10s %7.1f %7.1f %7.1f   %+6.1f\n", p.name.c_str(), mib(p.settled), mib(p.last), mib(p.peak),
                    mib(p.peak - floor.peak));
    const Program& self = programs[1];
    if (!floor.clean || !self.clean) return 0;
    std::printf("= Peak resident memory of brusk over %d s | %.1f MiB | <= 64 MiB\n", seconds, mib(self.peak));
    for (size_t k = 1; k < programs.size(); ++k) {
        if (!programs[k].clean) continue;
        const char* who = k == 1 ? "" : programs[k].name.c_str();
        std::printf("= Peak resident memory over the floor%s%s, %d s | %+.1f MiB (floor %.1f) | <= 16 MiB\n",
                    *who ? ", " : "", who, seconds, mib(programs[k].peak - floor.peak), mib(floor.peak));
    }
    // Later scenes page in their own code and Mesa's shaders for them; anything beyond that is a leak.
    std::printf("= Growth of brusk's peak resident memory past its first %d s | %+.1f MiB | <= 16 MiB\n", settle,
                mib(self.peak - self.settled));
    return 0;
}
