#include "platform/webview/acceleration.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace norvane::webview {

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool truthy(const char* value) {
  if (value == nullptr) return false;
  const std::string text = lower(value);
  return !text.empty() && text != "0" && text != "false" && text != "no";
}

bool render_node_opens() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (!entry.path().filename().string().starts_with("renderD")) continue;
    const int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
  }
  return false;
}

// The GL renderer's name through a surfaceless EGL context, or nothing.
std::optional<std::string> gl_renderer() {
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  using GetString = const unsigned char* (*)(unsigned int);
  auto get_string = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
  if (get_display == nullptr || get_string == nullptr) return std::nullopt;
  EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
    return std::nullopt;
  }
  std::optional<std::string> name;
  const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  if (eglBindAPI(EGL_OPENGL_ES_API) == EGL_TRUE) {
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context != EGL_NO_CONTEXT) {
      if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE) {
        constexpr unsigned int kRenderer = 0x1F01;  // GL_RENDERER
        if (const unsigned char* text = get_string(kRenderer)) {
          name = reinterpret_cast<const char*>(text);
        }
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      eglDestroyContext(display, context);
    }
  }
  eglTerminate(display);
  return name;
}

}  // namespace

bool compositing_wanted(const RenderingFacts& facts) {
  const std::string forced = lower(facts.forced);
  if (forced == "on") return true;
  if (forced == "off") return false;
  if (facts.software_forced || !facts.render_node) return false;
  if (!facts.renderer) return true;
  const std::string renderer = lower(*facts.renderer);
  for (const char* software : {"llvmpipe", "softpipe", "swrast", "software rasterizer"}) {
    if (renderer.find(software) != std::string::npos) return false;
  }
  return true;
}

RenderingFacts probe_rendering() {
  RenderingFacts facts;
  if (const char* forced = std::getenv("NORVANE_HARDWARE_ACCELERATION")) facts.forced = forced;
  facts.software_forced = truthy(std::getenv("LIBGL_ALWAYS_SOFTWARE"));
  const std::string forced = lower(facts.forced);
  if (forced == "on" || forced == "off" || facts.software_forced) return facts;
  facts.render_node = render_node_opens();
  if (facts.render_node) facts.renderer = gl_renderer();
  return facts;
}

}  // namespace norvane::webview
