// The frames of bench_device.cpp drawn through OpenGL ES on Mesa's llvmpipe,
// the software renderer the device is measured against, on one thread.
// Linked into one binary with the device's benchmarks, so that both are
// measured side by side in one run.
#include <benchmark/benchmark.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <cstdlib>
#include <vector>

#include "bench/BenchScenes.h"

namespace {

using namespace benchscene;

// Draws the device benchmarks' frames with OpenGL ES 2 on llvmpipe, through a surfaceless EGL
// context that renders into an offscreen framebuffer. llvmpipe() builds that context once, with
// the texture, both programs and the fixed states, and sets ready only if every step succeeded;
// otherwise the benchmarks skip with an error. Vertices are uploaded once, and each iteration
// times a clear, the draws and glFinish. The vertex shader reads RasterVertex unchanged: pixel x =
// 0 becomes 0.5 * 2 / 800 - 1 = -0.99875, and w is fixed at 1, so rhw goes unused.
const char* kVertexShader = R"(
attribute vec4 position;
attribute vec4 color;
attribute vec2 uv;
varying vec4 vColor;
varying vec2 vUv;
void main() {
  // Screen pixels (centres at whole coordinates, y down) to clip space.
  gl_Position = vec4((position.x + 0.5) * 2.0 / 800.0 - 1.0, 1.0 - (position.y + 0.5) * 2.0 / 600.0,
                     position.z * 2.0 - 1.0, 1.0);
  vColor = color.zyxw;  // the bytes of a D3DCOLOR are blue, green, red, alpha
  vUv = uv;
})";

// The texture's colour, its alpha times the vertex alpha.
const char* kTexturedShader = R"(
precision mediump float;
uniform sampler2D texture;
varying vec4 vColor;
varying vec2 vUv;
void main() {
  vec4 t = texture2D(texture, vUv);
  gl_FragColor = vec4(t.rgb, t.a * vColor.a);
})";

// Passes the vertex colour through, alpha included, so the lines blend with their own alpha.
const char* kDiffuseShader = R"(
precision mediump float;
varying vec4 vColor;
void main() { gl_FragColor = vColor; })";

// Attribute locations are bound before linking, which is when such bindings take effect, so
// position, color and uv land on 0, 1 and 2, as draw() expects.
GLuint program(const char* fragment) {
  auto shader = [](GLenum type, const char* source) {
    const GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    return s;
  };
  const GLuint p = glCreateProgram();
  glAttachShader(p, shader(GL_VERTEX_SHADER, kVertexShader));
  glAttachShader(p, shader(GL_FRAGMENT_SHADER, fragment));
  glBindAttribLocation(p, 0, "position");
  glBindAttribLocation(p, 1, "color");
  glBindAttribLocation(p, 2, "uv");
  glLinkProgram(p);
  return p;
}

// A surfaceless context on llvmpipe with one thread, drawing into an
// 800 x 600 colour and 16-bit depth target in the frames' states.
struct Llvmpipe {
  bool ready = false;
  GLuint textured = 0, diffuse = 0;

  Llvmpipe() {
    // Set before the first EGL call so that Mesa sees them when it loads its driver: llvmpipe is
    // forced, with one rasterising thread.
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("LP_NUM_THREADS", "1", 1);
    // The surfaceless platform is reached through an extension entry point fetched at run time;
    // this and every later failure return with ready still false.
    auto platformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (platformDisplay == nullptr) return;
    EGLDisplay display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) return;
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    // EGL_NO_CONFIG_KHR creates a context without a config, which works because the context is
    // made current with no draw or read surface.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) return;
    // With no window surface, all drawing goes to this framebuffer of two renderbuffers, colour
    // and 16-bit depth, at the device's 800 x 600.
    GLuint buffers[2], framebuffer;
    glGenRenderbuffers(2, buffers);
    glBindRenderbuffer(GL_RENDERBUFFER, buffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, 0x8058 /* GL_RGBA8 */, kWidth, kHeight);
    glBindRenderbuffer(GL_RENDERBUFFER, buffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, kWidth, kHeight);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return;
    glViewport(0, 0, kWidth, kHeight);

    // Repacks each A8R8G8B8 texel into R, G, B, A bytes: texel(1, 2) = 0xC0010203 becomes 0x01,
    // 0x02, 0x03, 0xC0.
    std::vector<uint8_t> rgba;
    for (int y = 0; y < kTextureSize; ++y)
      for (int x = 0; x < kTextureSize; ++x) {
        const uint32_t t = texel(x, y);
        rgba.insert(rgba.end(), {static_cast<uint8_t>(t >> 16), static_cast<uint8_t>(t >> 8),
                                 static_cast<uint8_t>(t), static_cast<uint8_t>(t >> 24)});
      }
    GLuint texture;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTextureSize, kTextureSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The small triangles' coordinates run from 0 to 4.04, so repeating tiles the texture across
    // that range.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);

    textured = program(kTexturedShader);
    diffuse = program(kDiffuseShader);
    // Set once, because every llvmpipe benchmark shares this context and nothing in the shown code
    // changes these states afterwards.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // The device culls what is counter-clockwise on the screen; y points up
    // in clip space, which turns the screen's clockwise into GL's.
    glFrontFace(GL_CW);
    glEnable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 1);
    ready = true;
  }

  // Vertices in a buffer of their own, in the device's layout.
  static GLuint upload(const std::vector<RasterVertex>& vertices) {
    GLuint buffer;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(RasterVertex)), vertices.data(),
                 GL_STATIC_DRAW);
    return buffer;
  }
  // The three attribute pointers are set again on every call, because each pointer records the
  // buffer bound when it was set, and a frame alternates two buffers.
  static void draw(GLuint buffer, GLenum mode, size_t count) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const auto stride = static_cast<GLsizei>(sizeof(RasterVertex));
    // The offsets follow RasterVertex's fields as the scenes initialise them: x, y, z and rhw as
    // floats at 0, the colour as four normalised bytes at 16, u and v at 20.
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(0));
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<const void*>(16));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(20));
    for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
    glDrawArrays(mode, 0, static_cast<GLsizei>(count));
  }
};

Llvmpipe& llvmpipe() {
  // Built on the first call from any llvmpipe benchmark, then shared by all of them for the rest
  // of the run.
  static Llvmpipe instance;
  return instance;
}

void texturedFrames(benchmark::State& state, int triangles) {
  Llvmpipe& gl = llvmpipe();
  if (!gl.ready) {
    state.SkipWithError("no OpenGL ES context on llvmpipe");
    return;
  }
  const std::vector<RasterVertex> background = backgroundQuad(), small = smallTriangles(triangles);
  const GLuint backgroundBuffer = Llvmpipe::upload(background), smallBuffer = Llvmpipe::upload(small);
  glUseProgram(gl.textured);
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Llvmpipe::draw(backgroundBuffer, GL_TRIANGLES, background.size());
    Llvmpipe::draw(smallBuffer, GL_TRIANGLES, small.size());
    // GL calls only queue work; glFinish waits until the frame is drawn, so each iteration times a
    // complete frame.
    glFinish();
  }
  state.SetLabel("llvmpipe, 1 thread");
}

void BM_Llvmpipe_TexturedTriangleFrame(benchmark::State& state) { texturedFrames(state, kTriangles); }
BENCHMARK(BM_Llvmpipe_TexturedTriangleFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Llvmpipe_TexturedTriangleFrame60k(benchmark::State& state) { texturedFrames(state, kLargeWorldTriangles); }
BENCHMARK(BM_Llvmpipe_TexturedTriangleFrame60k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Llvmpipe_LineFrame(benchmark::State& state) {
  Llvmpipe& gl = llvmpipe();
  if (!gl.ready) {
    state.SkipWithError("no OpenGL ES context on llvmpipe");
    return;
  }
  const std::vector<RasterVertex> vertices = lines();
  const GLuint buffer = Llvmpipe::upload(vertices);
  glUseProgram(gl.diffuse);
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Counts vertices: 10,000 for 5,000 lines, whereas the device's drawList takes the line count.
    Llvmpipe::draw(buffer, GL_LINES, vertices.size());
    glFinish();
  }
  state.SetLabel("llvmpipe, 1 thread");
}
BENCHMARK(BM_Llvmpipe_LineFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
