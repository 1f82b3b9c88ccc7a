// wlroots compositors (sway and others): the outputs through wl_output and
// xdg-output, and their pixels through the screen-copy protocol into a
// shared-memory buffer.
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "capture/wayland_capture.hpp"
#include "screencopy-v1-client.h"
#include "xdg-output-v1-client.h"

namespace trovik::capture {
namespace {

// In milliseconds, and counted afresh for each wait: a capture waits once for the frame's layout
// and once for its pixels.
constexpr int kAnswerTimeoutMs = 5000;

// One monitor as the listeners fill it in. Its address is the listeners' user data, so it must not
// move while events can still arrive; that is why Connection keeps outputs behind unique_ptr and
// not by value.
struct Output {
  wl_output* output = nullptr;
  zxdg_output_v1* xdg = nullptr;
  std::int32_t x = 0, y = 0;                  // wl_output's own idea of the position
  std::int32_t mode_w = 0, mode_h = 0;        // current mode, physical pixels
  std::int32_t scale = 1;
  std::int32_t logical_x = 0, logical_y = 0;  // from xdg-output
  std::int32_t logical_w = 0, logical_h = 0;
  bool has_logical = false;

  // Prefers the logical size, since the ratio can then be fractional: a 2880-pixel mode shown 1920
  // wide gives 1.5, which wl_output's whole-number scale cannot express. Without it, the mode is
  // divided by that scale, so 3840 pixels at scale 2 give 1920.
  DisplayInfo display() const {
    DisplayInfo d;
    if (has_logical && logical_w > 0 && logical_h > 0) {
      d = {logical_x, logical_y, static_cast<std::uint32_t>(logical_w), static_cast<std::uint32_t>(logical_h),
           static_cast<float>(mode_w) / static_cast<float>(logical_w), false};
    } else {
      // A zero or negative factor counts as 1, which keeps the divisions below defined.
      std::int32_t s = scale > 0 ? scale : 1;
      d = {x, y, static_cast<std::uint32_t>(mode_w / s), static_cast<std::uint32_t>(mode_h / s),
           static_cast<float>(s), false};
    }
    return d;
  }
};

// Owns the display connection and every object bound on it. The registry listener gets `this` as
// its user data, so the object can be neither copied nor moved.
struct Connection {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_shm* shm = nullptr;
  zxdg_output_manager_v1* xdg_manager = nullptr;
  zwlr_screencopy_manager_v1* screencopy = nullptr;
  std::vector<std::unique_ptr<Output>> outputs;

  // `display` stays null when there is no compositor to connect to.
  Connection() {
    display = wl_display_connect(nullptr);
    if (!display) return;
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, this);
    // Waits until the compositor has announced its globals and on_global has bound the wanted
    // ones. The xdg-output objects are requested only afterwards, because the manager may be
    // announced later than some of the outputs.
    wl_display_roundtrip(display);
    if (xdg_manager)
      for (auto& o : outputs) {
        o->xdg = zxdg_output_manager_v1_get_xdg_output(xdg_manager, o->output);
        zxdg_output_v1_add_listener(o->xdg, &kXdgOutputListener, o.get());
      }
    // The binds were sent during the first round trip, after its own sync request, so the outputs'
    // position, mode and scale are sure to be in only after this second one. It also brings the
    // logical layouts.
    wl_display_roundtrip(display);
  }
  // Objects go before the connection they live on: wl_display_disconnect frees the display, and no
  // proxy can be destroyed through it afterwards. Without a display the constructor stopped before
  // making anything.
  ~Connection() {
    if (!display) return;
    for (auto& o : outputs) {
      if (o->xdg) zxdg_output_v1_destroy(o->xdg);
      wl_output_destroy(o->output);
    }
    if (screencopy) zwlr_screencopy_manager_v1_destroy(screencopy);
    if (xdg_manager) zxdg_output_manager_v1_destroy(xdg_manager);
    if (shm) wl_shm_destroy(shm);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Dispatches until `done` holds; false after the time-out or a lost connection.
  template <class Done>
  bool dispatch_until(Done done) {
    // One deadline for the whole wait, so a stream of unrelated events cannot prolong it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    while (!done()) {
      // Preparing a read is refused while events are still queued, so these are dispatched first,
      // and their handlers may already satisfy `done`.
      while (wl_display_prepare_read(display) != 0)
        if (wl_display_dispatch_pending(display) < 0) return false;
      // Looks again before sleeping: if the queued events brought the answer, poll would wait for
      // something that has already come. A prepared read has to be either carried out or
      // cancelled.
      if (done()) {
        wl_display_cancel_read(display);
        break;
      }
      // Requests wait in a client-side buffer until flushed; the compositor could not answer one
      // it has not received.
      wl_display_flush(display);
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{wl_display_get_fd(display), POLLIN, 0};
      // The remaining time is tested before poll, because a negative time-out would make poll wait
      // without limit. A poll result of 0 (time is up) or below (error) ends the wait too.
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        wl_display_cancel_read(display);
        return false;
      }
      // Reading uses up the prepared read even when it fails, so no cancel is needed here.
      if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) return false;
    }
    return true;
  }

  // Called for each global during the constructor's round trips. Whatever is not bound here stays
  // null or absent, and the users of the connection test for that.
  static void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                        std::uint32_t version) {
    auto* c = static_cast<Connection*>(data);
    std::string_view iface(interface);
    if (iface == wl_shm_interface.name) {
      c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (iface == wl_output_interface.name) {
      auto o = std::make_unique<Output>();
      // Version 2 adds the scale event; a compositor offering only version 1 leaves the scale at
      // 1. The cap also keeps away the name and description events of version 4, for which
      // kOutputListener has no handlers.
      o->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
      // The pointer stays valid after the move below, since only the unique_ptr moves and not the
      // Output it owns.
      wl_output_add_listener(o->output, &kOutputListener, o.get());
      c->outputs.push_back(std::move(o));
    } else if (iface == zxdg_output_manager_v1_interface.name) {
      c->xdg_manager = static_cast<zxdg_output_manager_v1*>(
          wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, 2u)));
    } else if (iface == zwlr_screencopy_manager_v1_interface.name) {
      // At version 1 a frame gets a single buffer event and no closing buffer_done, so the copy
      // can start as soon as that event is in.
      c->screencopy = static_cast<zwlr_screencopy_manager_v1*>(
          wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, 1));
    }
  }
  // Empty handlers such as this one must exist: libwayland aborts when an event arrives for a null
  // slot.
  static void on_global_remove(void*, wl_registry*, std::uint32_t) {}
  static constexpr wl_registry_listener kRegistryListener = {on_global, on_global_remove};

  static void on_geometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
                          std::int32_t, const char*, const char*, std::int32_t) {
    auto* o = static_cast<Output*>(data);
    o->x = x;
    o->y = y;
  }
  // A compositor may list several modes for an output; only the one flagged as current has the
  // size of the picture.
  static void on_mode(void* data, wl_output*, std::uint32_t flags, std::int32_t w, std::int32_t h, std::int32_t) {
    auto* o = static_cast<Output*>(data);
    if (flags & WL_OUTPUT_MODE_CURRENT) {
      o->mode_w = w;
      o->mode_h = h;
    }
  }
  static void on_done(void*, wl_output*) {}
  static void on_scale(void* data, wl_output*, std::int32_t factor) { static_cast<Output*>(data)->scale = factor; }
  static constexpr wl_output_listener kOutputListener = {on_geometry, on_mode, on_done, on_scale, nullptr, nullptr};

  // Marks the logical layout as present, although the size comes in an event of its own; display()
  // therefore also demands a positive size.
  static void on_logical_position(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
    auto* o = static_cast<Output*>(data);
    o->logical_x = x;
    o->logical_y = y;
    o->has_logical = true;
  }
  static void on_logical_size(void* data, zxdg_output_v1*, std::int32_t w, std::int32_t h) {
    auto* o = static_cast<Output*>(data);
    o->logical_w = w;
    o->logical_h = h;
  }
  static void on_xdg_done(void*, zxdg_output_v1*) {}
  static void on_xdg_name(void*, zxdg_output_v1*, const char*) {}
  static void on_xdg_description(void*, zxdg_output_v1*, const char*) {}
  static constexpr zxdg_output_v1_listener kXdgOutputListener = {on_logical_position, on_logical_size, on_xdg_done,
                                                                 on_xdg_name, on_xdg_description};
};

// What the compositor has told about one frame. `announced` comes first and gives the layout for
// the buffer; after the copy request either `ready` or `failed` ends the exchange.
struct Frame {
  std::uint32_t format = 0, width = 0, height = 0, stride = 0, flags = 0;
  bool announced = false, ready = false, failed = false;

  // Overwrites the whole frame, yet carries over the flags, which arrive in a separate event.
  static void on_buffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t w,
                        std::uint32_t h, std::uint32_t stride) {
    auto* f = static_cast<Frame*>(data);
    *f = {format, w, h, stride, f->flags, true, false, false};
  }
  static void on_flags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
    static_cast<Frame*>(data)->flags = flags;
  }
  static void on_ready(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
    static_cast<Frame*>(data)->ready = true;
  }
  static void on_failed(void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->failed = true; }
  static constexpr zwlr_screencopy_frame_v1_listener kListener = {on_buffer, on_flags, on_ready, on_failed};
};

// A memory file the compositor writes the frame into.
struct ShmBuffer {
  // Each member keeps its empty value until its step succeeds. An early return still leaves a
  // constructed object, so the destructor runs and releases just what was obtained.
  int fd = -1;
  std::size_t size = 0;
  std::uint8_t* data = nullptr;
  wl_shm_pool* pool = nullptr;
  wl_buffer* buffer = nullptr;

  // `buffer` stays null when no shared memory could be had.
  ShmBuffer(wl_shm* shm, const Frame& f) {
    // Uses the announced stride, which may include padding: 7680 bytes by 1080 rows make 8,294,400
    // bytes.
    size = std::size_t{f.stride} * f.height;
    fd = ::memfd_create("trovik-screencopy", MFD_CLOEXEC);
    // A new memory file has length zero, and touching a mapping beyond the file's end raises
    // SIGBUS, so it is given its size before it is mapped.
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) return;
    void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) return;
    data = static_cast<std::uint8_t*>(at);
    pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
    // Size, stride and format repeat the frame's announcement exactly; the protocol treats a
    // buffer that differs as an error.
    buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(f.width), static_cast<std::int32_t>(f.height),
                                       static_cast<std::int32_t>(f.stride), f.format);
  }
  ~ShmBuffer() {
    if (buffer) wl_buffer_destroy(buffer);
    if (pool) wl_shm_pool_destroy(pool);
    if (data) ::munmap(data, size);
    if (fd >= 0) ::close(fd);
  }
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;
};

// Reorders each pixel to R, G, B, A and drops row padding. An XRGB8888 pixel stored as bytes 10,
// 20, 30, x comes out as 30, 20, 10, 255.
util::Result<Image> to_rgba(const ShmBuffer& buffer, const Frame& f) {
  // Byte positions of red, green and blue in a little-endian pixel.
  int r, g, b;
  switch (f.format) {
    case WL_SHM_FORMAT_XRGB8888:
    case WL_SHM_FORMAT_ARGB8888:
      r = 2, g = 1, b = 0;
      break;
    case WL_SHM_FORMAT_XBGR8888:
    case WL_SHM_FORMAT_ABGR8888:
      r = 0, g = 1, b = 2;
      break;
    default:
      return util::fail("wlroots screen copy: unsupported pixel format " + std::to_string(f.format));
  }
  // A shorter stride would make the inner loop read past its row, and past the mapping on the last
  // one.
  if (f.stride < f.width * 4) return util::fail("wlroots screen copy: bad stride");
  Image image{f.width, f.height, std::vector<std::uint8_t>(std::size_t{f.width} * f.height * 4)};
  const bool flipped = f.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
  for (std::uint32_t y = 0; y < f.height; ++y) {
    // With the invert flag the rows arrive bottom first: for a height of 1080, output row 0 reads
    // source row 1079. Starting from the stride at each row also skips any padding.
    const std::uint8_t* src = buffer.data + std::size_t{flipped ? f.height - 1 - y : y} * f.stride;
    std::uint8_t* out = image.rgba.data() + std::size_t{y} * f.width * 4;
    for (std::uint32_t x = 0; x < f.width; ++x, src += 4, out += 4) {
      out[0] = src[r];
      out[1] = src[g];
      out[2] = src[b];
      // The fourth byte is undefined in the X formats, so the picture is made opaque whatever the
      // source holds.
      out[3] = 255;
    }
  }
  return image;
}

}  // namespace

std::vector<DisplayInfo> wayland_displays() {
  std::vector<DisplayInfo> out;
  // No compositor to ask: none, and the caller falls back to XWayland.
  Connection c;
  for (const auto& o : c.outputs) out.push_back(o->display());
  return out;
}

namespace {

// Captures one whole output and cuts the rectangle from it. A rectangle reaching onto a second
// output is clipped at the edge of the one that holds its top left corner.
util::Result<Image> screencopy(const PixelRect& rect) {
  Connection c;
  if (!c.display) return util::fail("no Wayland connection");
  if (!c.screencopy) return util::fail("not offered by the compositor");
  if (!c.shm) return util::fail("no wl_shm");
  // The output holding the rectangle's corner, in physical desktop pixels.
  const Output* chosen = nullptr;
  PixelRect area;
  // Right and bottom edges are exclusive, so outputs side by side do not both claim a corner: with
  // the first covering x 0 to 1919, x = 1920 belongs to its neighbour.
  for (const auto& o : c.outputs) {
    PixelRect r = physical_rect(o->display());
    if (std::int64_t{rect.x} >= r.x && std::int64_t{rect.x} < std::int64_t{r.x} + r.width &&
        std::int64_t{rect.y} >= r.y && std::int64_t{rect.y} < std::int64_t{r.y} + r.height) {
      chosen = o.get();
      area = r;
      break;
    }
  }
  if (!chosen) return util::fail("no output holds the area");
  Frame frame;
  // The 0 leaves the pointer out of the picture.
  auto* handle = zwlr_screencopy_manager_v1_capture_output(c.screencopy, 0, chosen->output);
  // Declared after the connection, so it is destroyed before it, while the display is still open.
  std::unique_ptr<zwlr_screencopy_frame_v1, decltype(&zwlr_screencopy_frame_v1_destroy)> owned(
      handle, &zwlr_screencopy_frame_v1_destroy);
  zwlr_screencopy_frame_v1_add_listener(handle, &Frame::kListener, &frame);
  // The buffer cannot be made earlier: its size and format are known only from this event. A
  // failure also ends the wait, which saves sitting out the time-out.
  if (!c.dispatch_until([&] { return frame.announced || frame.failed; }) || frame.failed)
    return util::fail("the compositor offered no frame");
  ShmBuffer buffer(c.shm, frame);
  if (!buffer.buffer) return util::fail("no shared memory");
  zwlr_screencopy_frame_v1_copy(handle, buffer.buffer);
  // The mapping holds the complete picture only once `ready` is in, so nothing reads it before.
  if (!c.dispatch_until([&] { return frame.ready || frame.failed; })) return util::fail("no answer");
  if (frame.failed) return util::fail("the copy failed");
  // From desktop to output coordinates: x = 2000 on an output starting at 1920 becomes 80.
  PixelRect within{static_cast<std::int32_t>(std::int64_t{rect.x} - area.x),
                   static_cast<std::int32_t>(std::int64_t{rect.y} - area.y), rect.width, rect.height};
  auto image = to_rgba(buffer, frame);
  if (!image) return image;
  return crop(*image, within);
}

}  // namespace

util::Result<Image> capture_wlr_screencopy(const PixelRect& rect) {
  auto image = screencopy(rect);
  if (!image) image.error().message = "wlroots screen copy: " + image.error().message;
  return image;
}

}  // namespace trovik::capture
