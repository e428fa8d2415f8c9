/*
 * Checks, in a real 640 x 480 offscreen GL context, what the metaball code hands to GL: the
 * textured, lit cube faces, the white triangles a cell emits, the state init_metaballs builds, and
 * a drawn blob that is lit and seen from its near side. SetUp opens a fresh context for each test
 * and TearDown closes it, so GL state never carries from one test to the next. feedback_polygons
 * captures vertices in GL feedback mode rather than reading pixels, so positions, colours and
 * texture coordinates can be compared one by one. to_window gives the window coordinates those
 * vertices should have when both matrices are identity.
 */
#include "platform/offscreen_gl.h"
#include "show/metaballs.h"
#include "show/noise.h"
#include "show/scenes/metaball_scene.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class MetaballGl : public ::testing::Test {
protected:
    void SetUp() override {
        // ASSERT inside SetUp ends the test when no context can be opened, and the message carries
        // the platform's reason.
        ASSERT_TRUE(platform::offscreen_gl_open(640, 480)) << platform::offscreen_gl_error();
    }
    void TearDown() override { platform::offscreen_gl_close(); }
};

// One vertex as GL_3D_COLOR_TEXTURE feedback reports it.
struct FedVertex {
    float window[3];
    float colour[4];
    float texture[4];
};

// Runs draw() in feedback mode and returns every vertex of every polygon, in order.
template <class Draw>
std::vector<std::vector<FedVertex>> feedback_polygons(Draw draw) {
    // Room for 65536 floats. In GL_3D_COLOR_TEXTURE each vertex takes 11 floats (3 window, 4
    // colour, 4 texture), and each polygon adds a token and a count, so one triangle uses 35
    // floats.
    std::vector<float> buffer(1 << 16);
    // The buffer has to be named before feedback mode is entered.
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    // Leaving feedback mode returns how many floats were written; GL returns a negative count on
    // overflow, and then the loop reads nothing.
    const GLint used = glRenderMode(GL_RENDER);
    std::vector<std::vector<FedVertex>> polygons;
    for (GLint k = 0; k < used;) {
        const GLint token = static_cast<GLint>(buffer[k++]);
        // Points, lines and pass-through tokens have other layouts, so parsing stops at the first
        // token that is not a polygon.
        if (token != GL_POLYGON_TOKEN) {
            ADD_FAILURE() << "unexpected feedback token " << token;
            break;
        }
        const GLint count = static_cast<GLint>(buffer[k++]);
        std::vector<FedVertex> polygon(count);
        // The fields are read in the order this feedback type writes them: window, colour,
        // texture.
        for (FedVertex& v : polygon) {
            for (float& f : v.window) f = buffer[k++];
            for (float& f : v.colour) f = buffer[k++];
            for (float& f : v.texture) f = buffer[k++];
        }
        polygons.push_back(polygon);
    }
    return polygons;
}

// Window position of an object point under identity matrices and the 640 x 480 viewport.
void to_window(float x, float y, float z, float out[3]) {
    // The viewport maps -1..1 onto 0..640 and 0..480, and depth onto 0..1. For example, x = 0.1
    // gives 352 and z = 0.55 gives 0.775.
    out[0] = (x + 1) * 320;
    out[1] = (y + 1) * 240;
    out[2] = (z + 1) / 2;
}

TEST_F(MetaballGl, CubeQuadsCarryTheFaceTableAndPositionsAsNormals) {
    // Identity matrices make feedback window positions follow to_window directly.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Default light 0 shines along +z: a vertex lights as 0.04 + 0.8 * max(0, n.z / |n|).
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // Normals equal to the corner positions are not unit length; GL_NORMALIZE makes the lighting
    // use n / |n|, which is why the expectation below divides by the length.
    glEnable(GL_NORMALIZE);
    // The cube spans centre ± h on each axis.
    const float h = 0.25f, cx = 0.1f, cy = -0.2f, cz = 0.3f;
    const auto polygons = feedback_polygons([&] { show::draw_cube(h, cx, cy, cz); });
    // GL may hand each quad back whole or as two triangles; either way the faces come in
    // table order, so group the vertices per face.
    std::vector<std::vector<FedVertex>> faces;
    for (size_t k = 0; k < polygons.size(); ++k) {
        if (polygons[k].size() == 4) {
            faces.push_back(polygons[k]);
        } else if (polygons[k].size() == 3 && k + 1 < polygons.size() && polygons[k + 1].size() == 3) {
            std::vector<FedVertex> face = polygons[k];
            face.insert(face.end(), polygons[k + 1].begin(), polygons[k + 1].end());
            faces.push_back(face);
            // Skips the second triangle, which is already part of this face.
            ++k;
        } else {
            ADD_FAILURE() << "polygon " << k << " has " << polygons[k].size() << " vertices";
        }
    }
    // Further checks index faces[0..5], so a wrong count stops the test here.
    ASSERT_EQ(faces.size(), 6u);

    const float lo = -1, hi = 1;  // which end of each axis, as in the face table
    struct TableVertex {
        float s, t, x, y, z;
    };
    // Four rows per face in drawing order: texture s and t, then the cube corner as -1 or +1 on
    // each axis.
    const TableVertex table[24] = {
        {0, 0, lo, lo, hi}, {1, 0, hi, lo, hi}, {1, 1, hi, hi, hi}, {0, 1, lo, hi, hi},
        {1, 0, lo, lo, lo}, {1, 1, lo, hi, lo}, {0, 1, hi, hi, lo}, {0, 0, hi, lo, lo},
        {0, 1, lo, hi, lo}, {0, 0, lo, hi, hi}, {1, 0, hi, hi, hi}, {1, 1, hi, hi, lo},
        {1, 1, lo, lo, lo}, {0, 1, hi, lo, lo}, {0, 0, hi, lo, hi}, {1, 0, lo, lo, hi},
        {1, 0, hi, lo, lo}, {1, 1, hi, hi, lo}, {0, 1, hi, hi, hi}, {0, 0, hi, lo, hi},
        {0, 0, lo, lo, lo}, {1, 0, lo, lo, hi}, {1, 1, lo, hi, hi}, {0, 1, lo, hi, lo},
    };
    for (int32_t f = 0; f < 6; ++f) {
        // Marks which fed vertices some table row accounts for; a split quad repeats two corners,
        // and one row matches both copies.
        std::vector<bool> matched(faces[f].size(), false);
        for (int32_t k = 4 * f; k < 4 * f + 4; ++k) {
            const TableVertex& row = table[k];
            const float x = cx + row.x * h, y = cy + row.y * h, z = cz + row.z * h;
            float window[3];
            to_window(x, y, z, window);
            // Row 0 gives x = -0.15, y = -0.45, z = 0.55 and length sqrt(0.5275) ≈ 0.7263, so lit
            // ≈ 0.04 + 0.8 × 0.7573 ≈ 0.646.
            const float lit = 0.04f + 0.8f * std::fmax(0.0f, z / std::sqrt(x * x + y * y + z * z));
            bool found = false;
            for (size_t m = 0; m < faces[f].size(); ++m) {
                const FedVertex& v = faces[f][m];
                const bool same_place = std::fabs(v.window[0] - window[0]) < 1e-3f &&
                                        std::fabs(v.window[1] - window[1]) < 1e-3f &&
                                        std::fabs(v.window[2] - window[2]) < 1e-4f;
                // Texture coordinates are compared exactly because they pass through feedback
                // unchanged; only the red channel of the colour is checked.
                if (same_place && v.texture[0] == row.s && v.texture[1] == row.t) {
                    found = matched[m] = true;
                    EXPECT_NEAR(v.colour[0], lit, 0.01f) << "table vertex " << k;
                }
            }
            EXPECT_TRUE(found) << "table vertex " << k << " is not on face " << f;
        }
        // Every fed vertex of the face, duplicates included, must come from one of its four rows.
        for (size_t m = 0; m < matched.size(); ++m) {
            EXPECT_TRUE(matched[m]) << "face " << f << " has a vertex from elsewhere";
        }
    }
}

TEST_F(MetaballGl, CellTrianglesAreWhiteWithPointXyAsTextureCoordinates) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // A colour far from white, so the test catches cell output that does not set its own colour.
    glColor4ub(10, 20, 30, 40);
    // Corner 0 inside: one triangle on edges 0, 8, 3, a quarter of the way along each.
    show::FieldPoint points[8] = {};
    show::FieldPoint* corners[8];
    for (int32_t k = 0; k < 8; ++k) {
        // Corners sit at 0 or 0.8 on each axis.
        for (int32_t d = 0; d < 3; ++d) points[k].position[d] = 0.8f * static_cast<float>(show::CORNER_OFFSETS[k][d]);
        // With the surface level at 1, the crossing lies (1 - 0) / (4 - 0) = 0.25 of the way along
        // each edge, which is 0.2 in position.
        points[k].value = k == 0 ? 0.0f : 4.0f;
        corners[k] = &points[k];
    }
    const auto polygons = feedback_polygons([&] {
        // polygonise_cube only emits vertices; the caller opens and closes the primitive.
        glBegin(GL_TRIANGLES);
        show::polygonise_cube(corners);
        glEnd();
    });
    ASSERT_EQ(polygons.size(), 1u);
    ASSERT_EQ(polygons[0].size(), 3u);
    const float expected[3][3] = {{0.2f, 0, 0}, {0, 0.2f, 0}, {0, 0, 0.2f}};  // edges 0, 8, 3
    for (int32_t v = 0; v < 3; ++v) {
        const FedVertex& fed = polygons[0][v];
        float window[3];
        to_window(expected[v][0], expected[v][1], expected[v][2], window);
        for (int32_t d = 0; d < 3; ++d) EXPECT_NEAR(fed.window[d], window[d], 1e-3f) << v;
        // The fed colour is exactly 1.0 in every channel, whatever colour was current before.
        for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(fed.colour[c], 1.0f) << v;
        // s and t are the object-space x and y of the vertex, for example (0.2, 0) on edge 0.
        EXPECT_FLOAT_EQ(fed.texture[0], expected[v][0]) << v;
        EXPECT_FLOAT_EQ(fed.texture[1], expected[v][1]) << v;
    }
}

TEST_F(MetaballGl, InitSetsTheBlobStrengthsAndBuildsTheGrid) {
    // Junk blob values and a moved grid point that init_metaballs has to overwrite.
    for (show::Blob& b : show::blobs) b = {1, 2, 3, 4};
    // Index 123 = (0 × 41 + 3) × 41 + 0, so j = 0, where the rebuilt grid puts z at +1; a z of 7
    // can survive only if the grid is not rebuilt.
    show::field_grid[123].position[2] = 7.0f;
    show::init_metaballs();
    const float strengths[4] = {0.0081f, 0.0075f, 0.0055f, 0.0064f};
    for (int32_t b = 0; b < 4; ++b) {
        EXPECT_EQ(show::blobs[b].strength, strengths[b]) << b;
        EXPECT_EQ(show::blobs[b].x, 0.0f) << b;
        EXPECT_EQ(show::blobs[b].y, 0.0f) << b;
        EXPECT_EQ(show::blobs[b].z, 0.0f) << b;
    }
    EXPECT_EQ(show::field_grid[123].position[2], 1.0f);  // grid point (0, 3, 0)
    // The last point has j = 40, which puts z at -1.
    EXPECT_EQ(show::field_grid[show::FIELD_POINTS - 1].position[2], -1.0f);
    // The grain image and texture are made afresh, replacing any earlier ones.
    const uint32_t first_texture = show::noise_texture;
    EXPECT_NE(show::noise_pixels, nullptr);
    EXPECT_TRUE(glIsTexture(first_texture));
    show::init_metaballs();
    EXPECT_NE(show::noise_texture, first_texture);
    EXPECT_TRUE(glIsTexture(show::noise_texture));
}

TEST_F(MetaballGl, BlobSurfaceFacesTheViewerAndIsLit) {
    // The scene's view, with back faces culled as the scene draws the surface.
    show::begin_metaball_view();
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    show::init_metaballs();
    glDisable(GL_TEXTURE_2D);  // making the grain texture turned it on; the scene draws untextured
    // All four blobs at one point add up to a single round blob.
    for (show::Blob& b : show::blobs) b.x = b.y = b.z = 0.013f;  // one round blob in the middle
    // Each frame keeps two thirds of the old value and adds the blobs' sum, so after 20 frames
    // values are close to their limit of 3 × one frame's sum.
    for (int32_t frame = 0; frame < 20; ++frame) show::update_field();
    glBegin(GL_TRIANGLES);
    // polygonise_field emits triangle vertices only, so it runs inside this glBegin and glEnd.
    show::polygonise_field();
    glEnd();

    unsigned char centre[4] = {};
    // The pixel at the centre of the 640 x 480 surface.
    glReadPixels(320, 240, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
    EXPECT_GT(centre[0], 200) << "the side facing the light is bright";
    // The visible side is the near one: its depth lies in front of the blob's centre.
    float depth = 1, centre_depth = 1;
    glReadPixels(320, 240, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    GLdouble model[16], projection[16], wx, wy, wz;
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Projects the blob centre through the same matrices to get its window depth.
    gluProject(0.013, 0.013, 0.013, model, projection, viewport, &wx, &wy, &wz);
    centre_depth = static_cast<float>(wz);
    // With back faces culled only the near side is drawn, so its depth at the centre is smaller
    // than the centre's.
    EXPECT_LT(depth, centre_depth);
    unsigned char corner[4] = {};
    glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
    // A corner pixel keeps the black clear colour.
    EXPECT_EQ(corner[0], 0) << "the surface stays inside the cube";
}

}  // namespace
