// Frame times of the four scenes on the offscreen context at 640 x 480 and at the screen sizes
// full screen draws at (1920 x 1080, 3840 x 2160: the picture in the centred 4:3 area, bars
// around it, as the window draws it): for each, 600 whole frames of the show (draw_frame, then
// glFinish so the rasteriser's work counts) with the song position held in the scene's orders
// and the clock advancing 1/60 s per frame (fewer at the larger sizes, in proportion to their
// pixels). Screens whose picture is taller than 1080 are also
// measured drawn at 1080 lines and scaled up, with the scaling's own share. Then, at the first
// size, the CPU parts that are ours,
// timed on their own over the same 600 frames: field update and marching cubes, grain fill,
// particle pass, ribbon relaxation. Prints numbers; never fails.
//   bench_scenes [FRAMES [SCENE [SIZES]]]   SCENE: credits, metaballs, ribbons, fountain or all;
//                                           SIZES: e.g. 640x480,1920x1080 (default: all three)
#include "platform/offscreen_gl.h"
#include "show/frame.h"
#include "show/graphics.h"
#include "show/metaballs.h"
#include "show/noise.h"
#include "show/particles.h"
#include "show/picture_area.h"
#include "show/scenes/fountain.h"
#include "show/scenes/metaball_scene.h"
#include "show/scenes/ribbons.h"
#include "show/timeline.h"
#include "tests/support/play_position.h"

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Spread {
    double p50, p95, max;
};

Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[v.size() * 95 / 100], v.back()};
}

struct CountingSink {
    int64_t triangles = 0;
    float checksum = 0;  // keeps the vertex work from being optimised away
    void triangle() { ++triangles; }
    void vertex(const float* normal, const float* point) { checksum += normal[0] + point[1]; }
};

int32_t visible_particles = 0;
void count_particle(const show::Particle&) { ++visible_particles; }

struct SceneRun {
    const char* name;
    uint8_t order;
    float start_time;  // seconds of show at which the run starts
    // The CPU work of one frame at time t that is ours rather than the rasteriser's.
    std::function<void(float t)> cpu_part;
    const char* cpu_what;
};

}  // namespace

// The other way to fill a large screen, measured beside drawing at its size: draw a picture at
// most SCALED_PICTURE_HEIGHT high at the lower-left of the back buffer, then scale that up to
// the whole surface with OpenGL 1.1 (copy into a texture, one bilinear quad).
constexpr int SCALED_PICTURE_HEIGHT = 1080;

void scaled_size(int width, int height, int* drawn_width, int* drawn_height) {
    *drawn_width = width;
    *drawn_height = height;
    const double picture_height = std::min<double>(height, width * 3.0 / 4.0);
    if (picture_height <= SCALED_PICTURE_HEIGHT) return;
    const double scale = SCALED_PICTURE_HEIGHT / picture_height;
    *drawn_width = static_cast<int>(std::lrint(width * scale));
    *drawn_height = static_cast<int>(std::lrint(height * scale));
}

GLuint texture = 0;
int texture_width = 0;
int texture_height = 0;

int power_of_two_at_least(int n) {
    int p = 1;
    while (p < n) p *= 2;
    return p;
}

// Leaves every GL state as it found it.
void scale_up_frame(int drawn_width, int drawn_height, int width, int height) {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    show::push_identity_matrices();

    // OpenGL 1.1 textures have power-of-two sides: the frame takes the lower-left part of one.
    const int need_width = power_of_two_at_least(drawn_width), need_height = power_of_two_at_least(drawn_height);
    if (texture == 0 || texture_width != need_width || texture_height != need_height) {
        if (texture == 0) glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, need_width, need_height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        texture_width = need_width;
        texture_height = need_height;
    } else {
        glBindTexture(GL_TEXTURE_2D, texture);
    }
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, drawn_width, drawn_height);

    for (const GLenum cap : {GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_BLEND, GL_LIGHTING, GL_FOG, GL_CULL_FACE,
                             GL_ALPHA_TEST, GL_POLYGON_SMOOTH, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_DITHER})
        glDisable(cap);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glViewport(0, 0, width, height);
    const float s = static_cast<float>(drawn_width) / static_cast<float>(texture_width);
    const float t = static_cast<float>(drawn_height) / static_cast<float>(texture_height);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(s, 0);
    glVertex2f(1, -1);
    glTexCoord2f(s, t);
    glVertex2f(1, 1);
    glTexCoord2f(0, t);
    glVertex2f(-1, 1);
    glEnd();

    show::pop_matrices();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glPopAttrib();  // with the matrix mode the show had left
}

struct Size {
    int width, height;
    bool scaled = false;  // drawn at most SCALED_PICTURE_HEIGHT high, then scaled up
};

std::vector<Size> parse_sizes(const char* text) {
    std::vector<Size> sizes;
    std::string list = text;
    size_t at = 0;
    while (at <= list.size()) {
        const size_t comma = std::min(list.find(',', at), list.size());
        Size size{};
        if (std::sscanf(list.substr(at, comma - at).c_str(), "%dx%d", &size.width, &size.height) == 2 &&
            size.width >= 16 && size.height >= 16 && size.width <= 8192 && size.height <= 8192) {
            sizes.push_back(size);
            // Sizes with a taller picture are measured drawn smaller and scaled up too.
            size.scaled = true;
            sizes.push_back(size);
        }
        at = comma + 1;
    }
    return sizes;
}

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 600;
    const std::string only = argc > 2 ? argv[2] : "all";
    const std::vector<Size> sizes = parse_sizes(argc > 3 ? argv[3] : "640x480,1920x1080,3840x2160");
    if (sizes.empty()) {
        std::fprintf(stderr, "bench_scenes: no frame size in \"%s\" (WxH, 16 to 8192, comma-separated)\n", argv[3]);
        return 2;
    }

    struct Summary {
        const char* name;
        Size size;
        Spread frame, cpu;
        const char* cpu_what;
        bool cpu_measured;
    };
    std::vector<Summary> summary;
    CountingSink sink;
    for (size_t size_index = 0; size_index < sizes.size(); ++size_index) {
        const Size size = sizes[size_index];
        if (!platform::offscreen_gl_open(size.width, size.height)) {
            std::fprintf(stderr, "bench_scenes: no GL context at %dx%d: %s\n", size.width, size.height,
                         platform::offscreen_gl_error());
            return 1;
        }
        int drawn_width = size.width, drawn_height = size.height;
        if (size.scaled) {
            scaled_size(size.width, size.height, &drawn_width, &drawn_height);
            if (drawn_width == size.width && drawn_height == size.height) {
                platform::offscreen_gl_close();
                continue;
            }
        }
        show::init_graphics();
        show::init_metaballs();
        show::init_trail_offsets();
        const bool bars = show::aim_at_picture(drawn_width, drawn_height);
        // Larger frames take longer: fewer of them, in proportion to their pixels, at least 30.
        const int frames_here = std::max<int>(
            std::min(frames, 30), static_cast<int>(int64_t{frames} * 640 * 480 / (int64_t{size.width} * size.height)));
        const show::PictureBox box = show::picture_box(drawn_width, drawn_height);
        test_support::PlayPosition position(0, 0);
        // The CPU parts do not depend on the size: timed once, at the first size.
        const bool time_cpu = size_index == 0;

        const SceneRun runs[] = {
            {"credits", 3, 40.0f, [](float) { show::fill_noise(); }, "grain fill"},
            {"metaballs", 7, 60.0f,
             [&sink](float t) {
                 show::place_blobs(t);
                 show::update_field();
                 show::polygonise_field_to(sink);
             },
             "field + marching cubes"},
            {"ribbons", 12, 80.0f,
             [](float t) {
                 show::RibbonHead heads[show::RIBBON_FAMILIES];
                 for (int32_t f = 0; f < show::RIBBON_FAMILIES; ++f) heads[f] = show::ribbon_head(t, f);
                 show::move_ribbons(heads);
             },
             "ribbon relaxation"},
            {"fountain", 22, 140.0f,
             [](float t) {
                 const show::FountainEmitters e = show::fountain_emitters(t);
                 show::emit_particle(show::particle_pool, e.first[0], e.first[1], e.first[2], 255, 255, 255, 255);
                 show::emit_particle(show::particle_pool, e.second[0], e.second[1], e.second[2], 255, 255, 255, 255);
                 show::update_particles(show::particle_pool, count_particle);
             },
             "particle pass"},
        };

        std::printf("%d frames per scene at %d x %d (picture %d x %d%s), 1/60 s apart (whole frame incl. glFinish)\n",
                    frames_here, size.width, size.height, box.width, box.height,
                    size.scaled ? ", scaled up to the window" : "");
        std::printf("%-10s %9s %9s %9s %9s   %-24s %9s %9s\n", "scene", "p50 ms", "p95 ms", "max ms", "fps p50",
                    "CPU part", "p50 ms", "p95 ms");
        for (const SceneRun& run : runs) {
            if (only != "all" && only != run.name) continue;
            position.set(run.order, 1);
            std::vector<double> frame_ms, cpu_ms, scale_ms;
            show::frame_time = run.start_time;
            for (int n = 0; n < frames_here; ++n) {
                const float t = run.start_time + static_cast<float>(n + 1) / 60.0f;
                show::frame_delta = t - show::frame_time;
                show::frame_time = t;
                const Clock::time_point start = Clock::now();
                if (bars) show::clear_bars();
                show::draw_frame();
                if (size.scaled) {
                    // The scaling on its own: the frame is finished first.
                    glFinish();
                    const Clock::time_point scaling = Clock::now();
                    scale_up_frame(drawn_width, drawn_height, size.width, size.height);
                    glFinish();
                    scale_ms.push_back(ms_since(scaling));
                }
                glFinish();
                frame_ms.push_back(ms_since(start));
            }
            for (int n = 0; time_cpu && n < frames; ++n) {
                const float t = run.start_time + static_cast<float>(frames + n + 1) / 60.0f;
                const Clock::time_point start = Clock::now();
                run.cpu_part(t);
                cpu_ms.push_back(ms_since(start));
            }
            const Spread f = spread(frame_ms), c = time_cpu ? spread(cpu_ms) : Spread{0, 0, 0};
            if (time_cpu)
                std::printf("%-10s %9.3f %9.3f %9.3f %9.0f   %-24s %9.3f %9.3f\n", run.name, f.p50, f.p95, f.max,
                            1000.0 / f.p50, run.cpu_what, c.p50, c.p95);
            else if (size.scaled)
                std::printf("%-10s %9.3f %9.3f %9.3f %9.0f   %-24s %9.3f %9.3f\n", run.name, f.p50, f.p95, f.max,
                            1000.0 / f.p50, "of which scaling up", spread(scale_ms).p50, spread(scale_ms).p95);
            else
                std::printf("%-10s %9.3f %9.3f %9.3f %9.0f\n", run.name, f.p50, f.p95, f.max, 1000.0 / f.p50);
            summary.push_back({run.name, size, f, c, run.cpu_what, time_cpu});
        }
        show::release_graphics();
        texture = 0;  // goes with the context
        platform::offscreen_gl_close();
    }
    for (const Summary& s : summary) {
        const bool small = s.size.width == 640 && s.size.height == 480;
        // 640 x 480 keeps its line and target; larger screens are measured against the display's 60 Hz.
        if (small)
            std::printf("= Scene %s, frame p50 / p95 | %.2f / %.2f ms (%.0f fps at p50) | >= 200 fps\n", s.name,
                        s.frame.p50, s.frame.p95, 1000.0 / s.frame.p50);
        else
            std::printf("= Scene %s at %dx%d%s, frame p50 / p95 | %.2f / %.2f ms (%.0f fps at p50) | >= 60 fps\n",
                        s.name, s.size.width, s.size.height, s.size.scaled ? " scaled up" : "", s.frame.p50,
                        s.frame.p95, 1000.0 / s.frame.p50);
    }
    for (const Summary& s : summary)
        if (s.cpu_measured)
            std::printf("= CPU part of %s: %s, p50 | %.3f ms | %s\n", s.name, s.cpu_what, s.cpu.p50,
                        std::string(s.name) == "metaballs" ? "<= 2 ms" : "-");
    std::printf("(checksums %g %d; target: every scene >= 200 fps at p50 at 640 x 480, field + cubes <= 2 ms)\n",
                static_cast<double>(sink.checksum), visible_particles);
    return 0;
}
