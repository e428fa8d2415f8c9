/*
 * On a software renderer, picks a smaller drawing size when the window's 4:3 picture would be
 * taller than MAX_SOFTWARE_PICTURE_HEIGHT; after the show has drawn, copies that lower-left region
 * of the back buffer into a texture and draws it stretched over the whole viewport. The texture
 * name and its size live in file-level state across frames and are reallocated only when the
 * power-of-two size changes. forget_scaled_frame clears that state without a GL call, so it
 * belongs where the context holding the texture goes away.
 */
#include "platform/sdl/scaled_frame.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

GLuint texture = 0;
int texture_width = 0;
int texture_height = 0;

// Smallest power of two not below n: 1000 gives 1024, and any n of 1 or less gives 1.
int power_of_two_at_least(int n) {
    int p = 1;
    while (p < n) p *= 2;
    return p;
}

}  // namespace

bool software_renderer() {
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (!renderer) return false;
    // A substring match on the GL_RENDERER string; a context that returns no string counts as
    // hardware.
    for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR", "GDI Generic"})
        if (std::strstr(renderer, name)) return true;
    return false;
}

void drawing_size_for(int width, int height, int* drawn_width, int* drawn_height) {
    *drawn_width = width;
    *drawn_height = height;
    // The picture's height: the whole height, or less in a window taller than 4:3.
    const double picture_height = std::min<double>(height, width * 3.0 / 4.0);
    // For a 2560x1440 window the picture height is min(1440, 1920) = 1440, so the scale is 0.75
    // and the drawing size is 1920x1080; for 1920x1200 it is 1200, giving 1728x1080.
    if (picture_height <= MAX_SOFTWARE_PICTURE_HEIGHT || !software_renderer()) return;
    const double scale = MAX_SOFTWARE_PICTURE_HEIGHT / picture_height;
    *drawn_width = static_cast<int>(std::lrint(width * scale));
    *drawn_height = static_cast<int>(std::lrint(height * scale));
}

void scale_up_frame(int drawn_width, int drawn_height, int width, int height) {
    // Each matrix stack gets a pushed identity, so the quad's corners at -1 and 1 are clip
    // coordinates and fill the viewport.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    // OpenGL 1.1 textures have power-of-two sides: the frame takes the lower-left part of one.
    const int need_width = power_of_two_at_least(drawn_width), need_height = power_of_two_at_least(drawn_height);
    // Passing null pixels only allocates storage; its contents are undefined until the copy below
    // fills the corner in use.
    if (texture == 0 || texture_width != need_width || texture_height != need_height) {
        if (texture == 0) glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, need_width, need_height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        texture_width = need_width;
        texture_height = need_height;
    } else {
        glBindTexture(GL_TEXTURE_2D, texture);
    }
    // Copies from the current read buffer's origin into the texture's origin, which is why the
    // show draws at the lower-left.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, drawn_width, drawn_height);

    for (const GLenum cap : {GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_BLEND, GL_LIGHTING, GL_FOG, GL_CULL_FACE,
                             GL_ALPHA_TEST, GL_POLYGON_SMOOTH, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_DITHER})
        glDisable(cap);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glViewport(0, 0, width, height);
    // Only the copied part is sampled: a 1728-wide frame in a 2048-wide texture gives s of about
    // 0.84.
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

    glPopMatrix();  // modelview
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glPopAttrib();  // with the matrix mode the show had left
}

void forget_scaled_frame() {
    texture = 0;
    texture_width = texture_height = 0;
}

}  // namespace platform
