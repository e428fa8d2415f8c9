/*
 * Declares the GL 1.1 surface the browser build calls, with GL's standard constant values. Each
 * state entry point checks its arguments against the constants listed here. A bad value records
 * the first error in shared state, and glGetError hands that error back. The state calls either
 * update the layer's copy of the state, which WebGL receives when the batch is drawn, or draw the
 * pending batch first before calling WebGL directly.
 */
#pragma once
// The part of OpenGL 1.1 the show draws with, for the browser build: the types, the constants
// and the entry points that platform/web/gl/ implements on WebGL 1. Nothing else is declared,
// so a call the layer does not cover fails to compile instead of failing at run time.

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned int GLenum;
// glDepthMask takes any nonzero value as true, so 2 works like GL_TRUE.
typedef unsigned char GLboolean;
typedef unsigned int GLbitfield;
typedef void GLvoid;
typedef signed char GLbyte;
typedef short GLshort;
typedef int GLint;
// GLsizei is signed, so glViewport and glScissor can catch a negative width or height and record
// GL_INVALID_VALUE.
typedef int GLsizei;
typedef unsigned char GLubyte;
typedef unsigned short GLushort;
typedef unsigned int GLuint;
typedef float GLfloat;
typedef float GLclampf;
typedef double GLdouble;
typedef double GLclampd;

#define GL_FALSE 0
#define GL_TRUE 1

// Primitives.
#define GL_POINTS 0x0000
#define GL_LINES 0x0001
#define GL_LINE_LOOP 0x0002
#define GL_LINE_STRIP 0x0003
#define GL_TRIANGLES 0x0004
#define GL_TRIANGLE_STRIP 0x0005
#define GL_TRIANGLE_FAN 0x0006
#define GL_QUADS 0x0007

// Data types.
#define GL_BYTE 0x1400
#define GL_UNSIGNED_BYTE 0x1401
#define GL_FLOAT 0x1406

// Buffers to clear.
#define GL_DEPTH_BUFFER_BIT 0x00000100
// glClear accepts only these two bits. A mask of 0x4100 clears both buffers, while 0x4400 leaves
// 0x0400 outside them, so it records GL_INVALID_VALUE and clears nothing.
#define GL_COLOR_BUFFER_BIT 0x00004000

// Capabilities.
#define GL_LINE_SMOOTH 0x0B20
// Depth test, blend, 2D texture, cull face and scissor test are sent to WebGL, and the scissor
// test is sent the moment it changes. Lighting, light 0, colour material, normalize and line
// smoothing stay in the layer. glEnable or glDisable of any other value records GL_INVALID_ENUM.
#define GL_CULL_FACE 0x0B44
#define GL_LIGHTING 0x0B50
#define GL_COLOR_MATERIAL 0x0B57
#define GL_DEPTH_TEST 0x0B71
#define GL_NORMALIZE 0x0BA1
#define GL_BLEND 0x0BE2
#define GL_TEXTURE_2D 0x0DE1
#define GL_SCISSOR_TEST 0x0C11
#define GL_LIGHT0 0x4000

// Depth functions.
#define GL_NEVER 0x0200
// glDepthFunc checks only that its argument lies between GL_NEVER and GL_ALWAYS, so these eight
// values must stay contiguous.
#define GL_LESS 0x0201
#define GL_EQUAL 0x0202
#define GL_LEQUAL 0x0203
#define GL_GREATER 0x0204
#define GL_NOTEQUAL 0x0205
#define GL_GEQUAL 0x0206
#define GL_ALWAYS 0x0207

// Blend factors.
#define GL_ZERO 0
// glBlendFunc accepts only these ten factors for either argument; any other value records
// GL_INVALID_ENUM and keeps the old pair.
#define GL_ONE 1
#define GL_SRC_COLOR 0x0300
#define GL_ONE_MINUS_SRC_COLOR 0x0301
#define GL_SRC_ALPHA 0x0302
#define GL_ONE_MINUS_SRC_ALPHA 0x0303
#define GL_DST_ALPHA 0x0304
#define GL_ONE_MINUS_DST_ALPHA 0x0305
#define GL_DST_COLOR 0x0306
#define GL_ONE_MINUS_DST_COLOR 0x0307

// Faces and polygon modes.
#define GL_FRONT 0x0404
// glCullFace accepts GL_FRONT, GL_BACK and GL_FRONT_AND_BACK and nothing else.
#define GL_BACK 0x0405
#define GL_FRONT_AND_BACK 0x0408
#define GL_POINT 0x1B00
#define GL_LINE 0x1B01
#define GL_FILL 0x1B02

// Matrices.
#define GL_MODELVIEW 0x1700
#define GL_PROJECTION 0x1701
// glGetFloatv reads only these two names and copies 16 floats into params, so the caller's buffer
// must hold 16.
#define GL_MODELVIEW_MATRIX 0x0BA6
#define GL_PROJECTION_MATRIX 0x0BA7

// Hints.
#define GL_PERSPECTIVE_CORRECTION_HINT 0x0C50
// glHint checks the target and mode against these values but changes nothing.
#define GL_LINE_SMOOTH_HINT 0x0C52
#define GL_DONT_CARE 0x1100
#define GL_FASTEST 0x1101
#define GL_NICEST 0x1102

// Display lists.
#define GL_COMPILE 0x1300
#define GL_COMPILE_AND_EXECUTE 0x1301

// Textures and pixel transfer.
#define GL_UNPACK_ALIGNMENT 0x0CF5
#define GL_PACK_ALIGNMENT 0x0D05
#define GL_RGB 0x1907
#define GL_RGBA 0x1908
#define GL_BGR_EXT 0x80E0
#define GL_BGRA_EXT 0x80E1
#define GL_NEAREST 0x2600
#define GL_LINEAR 0x2601
#define GL_NEAREST_MIPMAP_NEAREST 0x2700
#define GL_LINEAR_MIPMAP_NEAREST 0x2701
#define GL_NEAREST_MIPMAP_LINEAR 0x2702
#define GL_LINEAR_MIPMAP_LINEAR 0x2703
#define GL_TEXTURE_MAG_FILTER 0x2800
#define GL_TEXTURE_MIN_FILTER 0x2801
#define GL_TEXTURE_WRAP_S 0x2802
#define GL_TEXTURE_WRAP_T 0x2803
#define GL_CLAMP 0x2900
#define GL_REPEAT 0x2901

// Errors.
#define GL_NO_ERROR 0
// glGetError returns the first error recorded since the previous call and then resets to
// GL_NO_ERROR; any error raised while one is pending is dropped.
#define GL_INVALID_ENUM 0x0500
#define GL_INVALID_VALUE 0x0501
#define GL_INVALID_OPERATION 0x0502
#define GL_STACK_OVERFLOW 0x0503
#define GL_STACK_UNDERFLOW 0x0504
#define GL_OUT_OF_MEMORY 0x0505

// State (gl_state.cpp).
void glEnable(GLenum cap);
void glDisable(GLenum cap);
void glBlendFunc(GLenum sfactor, GLenum dfactor);
void glDepthFunc(GLenum func);
void glDepthMask(GLboolean flag);
void glCullFace(GLenum mode);
void glHint(GLenum target, GLenum mode);
void glClear(GLbitfield mask);
void glViewport(GLint x, GLint y, GLsizei width, GLsizei height);
void glScissor(GLint x, GLint y, GLsizei width, GLsizei height);
// glFinish returns at once without waiting.
void glFinish(void);
void glGetFloatv(GLenum pname, GLfloat* params);
GLenum glGetError(void);

// Matrices (gl_matrices.cpp).
void glMatrixMode(GLenum mode);
void glLoadIdentity(void);
void glPushMatrix(void);
void glPopMatrix(void);
void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
void glTranslatef(GLfloat x, GLfloat y, GLfloat z);
void glTranslated(GLdouble x, GLdouble y, GLdouble z);
void glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble near_value, GLdouble far_value);

// Immediate mode (gl_immediate.cpp).
void glBegin(GLenum mode);
void glEnd(void);
void glVertex2f(GLfloat x, GLfloat y);
void glVertex2i(GLint x, GLint y);
void glVertex3f(GLfloat x, GLfloat y, GLfloat z);
void glVertex3fv(const GLfloat* v);
void glColor3ub(GLubyte red, GLubyte green, GLubyte blue);
void glColor4ub(GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha);
void glColor4f(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
void glNormal3f(GLfloat x, GLfloat y, GLfloat z);
void glNormal3fv(const GLfloat* v);
void glTexCoord2f(GLfloat s, GLfloat t);
void glTexCoord2fv(const GLfloat* v);

// Wide and smooth lines, polygons drawn as outlines (gl_lines.cpp).
void glLineWidth(GLfloat width);
void glPolygonMode(GLenum face, GLenum mode);

// Textures (gl_textures.cpp).
void glGenTextures(GLsizei n, GLuint* textures);
void glBindTexture(GLenum target, GLuint texture);
void glTexParameteri(GLenum target, GLenum pname, GLint param);
void glPixelStorei(GLenum pname, GLint param);
void glTexImage2D(GLenum target, GLint level, GLint internal_format, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const GLvoid* pixels);
void glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                     GLenum format, GLenum type, const GLvoid* pixels);

// Display lists (gl_lists.cpp).
GLuint glGenLists(GLsizei range);
void glNewList(GLuint list, GLenum mode);
void glEndList(void);
void glListBase(GLuint base);
void glCallLists(GLsizei n, GLenum type, const GLvoid* lists);

#ifdef __cplusplus
}
#endif
