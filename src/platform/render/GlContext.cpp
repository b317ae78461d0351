/*
 * Creates and destroys OpenGL ES 3 contexts of two kinds: surfaceless EGL contexts on one display
 * shared by the process, and SDL windows. Whether window_ is set decides which kind an object is,
 * and MakeCurrent, Present and the destructor branch on it. Both factories fill the object step by
 * step, make the context current and then create the framebuffer, which needs a current context.
 * When a step fails, the destructor releases what had been made by then.
 */
#include "platform/render/GlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <SDL.h>

#include <cstring>
#include <mutex>
#include <thread>

namespace arstage {

namespace {

// One EGL display for the process. Terminating it unloads the driver, which costs
// a reload for the next renderer and hides the driver's own allocations from leak
// checkers (they then point into an unloaded library), so it stays up.
EGLDisplay SharedDisplay(std::string* error) {
  static std::mutex mutex;
  static EGLDisplay display = EGL_NO_DISPLAY;
  static std::string failure;
  static bool tried = false;
  // Held during the whole initialisation, so a second caller waits for the driver instead of
  // starting it again. The attempt is made once; after a failure, later callers get the stored
  // message.
  std::lock_guard lock(mutex);
  if (!tried) {
    tried = true;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLint major = 0, minor = 0;
    if (!getPlatformDisplay) {
      failure = "EGL has no eglGetPlatformDisplayEXT";
    } else {
      EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor))
        failure = "no surfaceless EGL display";
      else
        display = d;
    }
  }
  if (display == EGL_NO_DISPLAY && error) *error = failure;
  return display;
}

SDL_Window* Window(void* w) { return static_cast<SDL_Window*>(w); }

// The driver's loading (Mesa, and LLVM for llvmpipe: the larger part of a cold start) on
// its own thread; joined at exit so that it never outlives the libraries it uses.
struct DisplayPreparation {
  std::once_flag started;
  std::mutex mutex;
  std::thread thread;
  // Does nothing when no thread was started or it has already been joined, so each CreateOffscreen
  // can call it. The mutex keeps two callers from joining the same thread.
  void Join() {
    std::lock_guard lock(mutex);
    if (thread.joinable()) thread.join();
  }
  ~DisplayPreparation() { Join(); }
};

DisplayPreparation& Preparation() {
  static DisplayPreparation p;
  return p;
}

}  // namespace

void GlContext::PrepareOffscreen() {
  DisplayPreparation& p = Preparation();
  std::call_once(p.started, [&p] {
    std::lock_guard lock(p.mutex);
    // No error text is asked for here: SharedDisplay keeps it, and the CreateOffscreen that
    // follows reports it.
    p.thread = std::thread([] { SharedDisplay(nullptr); });
  });
}

std::unique_ptr<GlContext> GlContext::CreateOffscreen(int width, int height, std::string* error) {
  std::string local;
  std::string& err = error ? *error : local;
  Preparation().Join();
  std::unique_ptr<GlContext> c(new GlContext());
  EGLDisplay display = SharedDisplay(&err);
  if (display == EGL_NO_DISPLAY) return nullptr;
  c->display_ = display;
  if (!eglBindAPI(EGL_OPENGL_ES_API)) {
    err = "EGL cannot bind OpenGL ES";
    return nullptr;
  }
  // No surface is drawn to, so any surface type will do (the default asks for windows).
  const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
  EGLConfig config = EGL_NO_CONFIG_KHR;
  EGLint count = 0;
  // eglChooseConfig can succeed with zero matches, so the count is tested as well. A driver
  // without a matching config can still serve if it allows contexts made without one.
  if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) {
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!extensions || !std::strstr(extensions, "EGL_KHR_no_config_context")) {
      err = "no EGL config for OpenGL ES 3";
      return nullptr;
    }
    config = EGL_NO_CONFIG_KHR;
  }
  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
  if (context == EGL_NO_CONTEXT) {
    err = "cannot create an OpenGL ES 3 context";
    return nullptr;
  }
  c->context_ = context;
  if (!c->MakeCurrent()) {
    err = "cannot make the GL context current";
    return nullptr;
  }
  if (!c->CreateTargets(width, height, &err)) return nullptr;
  return c;
}

std::unique_ptr<GlContext> GlContext::CreateWindowed(const std::string& title, int width, int height,
                                                     std::string* error) {
  std::string local;
  std::string& err = error ? *error : local;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    err = std::string("SDL video: ") + SDL_GetError();
    return nullptr;
  }
  // SDL reads these attributes when it creates the window and context, so they have to be set
  // first.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  std::unique_ptr<GlContext> c(new GlContext());
  c->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (!c->window_) {
    err = std::string("SDL window: ") + SDL_GetError();
    // Undone by hand because the destructor quits the video subsystem just when a window exists.
    // From here on it does so itself.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  c->sdlContext_ = SDL_GL_CreateContext(Window(c->window_));
  if (!c->sdlContext_) {
    err = std::string("SDL GL context: ") + SDL_GetError();
    return nullptr;  // the destructor closes the window
  }
  if (!c->MakeCurrent()) {
    err = std::string("SDL GL context: ") + SDL_GetError();
    return nullptr;
  }
  if (!c->CreateTargets(width, height, &err)) return nullptr;
  return c;
}

GlContext::~GlContext() {
  // The framebuffer objects can be deleted only while their context is current. A half-built
  // object without a context fails MakeCurrent and skips this.
  if (MakeCurrent()) DestroyTargets();
  if (window_) {
    if (sdlContext_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(sdlContext_));
    SDL_DestroyWindow(Window(window_));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  } else if (display_) {
    // The context is released from this thread before it is destroyed, since EGL puts off
    // destroying a current one. The display is left alone because other contexts may share it.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_) eglDestroyContext(display_, context_);
  }
}

bool GlContext::MakeCurrent() {
  // SDL reports success as 0 and EGL as EGL_TRUE. A missing window context, display or EGL context
  // gives false without a call to either library.
  if (window_) return sdlContext_ && SDL_GL_MakeCurrent(Window(window_), static_cast<SDL_GLContext>(sdlContext_)) == 0;
  return display_ && context_ && eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

void GlContext::Present() {
  if (!window_ || !MakeCurrent()) return;
  int ww = 0, wh = 0;
  // The drawable size is asked for at each call, as it can differ from the frame's size after a
  // resize or on a high-density screen. The blit then scales: a 600-row frame in a 1200-row window
  // puts its row 0 at height 1200 and its last row at the bottom.
  SDL_GL_GetDrawableSize(Window(window_), &ww, &wh);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The framebuffer's row 0 is the frame's top; the window's is its bottom.
  glBlitFramebuffer(0, 0, width_, height_, 0, wh, ww, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  SDL_GL_SwapWindow(Window(window_));
}

}  // namespace arstage
