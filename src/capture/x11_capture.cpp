/*
 * Reads a rectangle of the X root window and passes the raw pixels to a converter while the
 * server's buffer is still alive. Each capture opens its own connection, clips the rectangle to
 * the screen, and tries shared memory before the plain image request. The converter is a parameter
 * so that a fitted capture can scale straight from the buffer, where a plain one makes a full-size
 * RGBA copy. The capture_physical functions choose between this path and the Wayland one. The
 * transfer method last used is remembered per thread.
 */
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/shm.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "capture/facility.hpp"
#include "capture/row_slices.hpp"
#include "capture/wayland_capture.hpp"
#include "capture/x11_connection.hpp"

namespace trovik::capture {
namespace {

// Ask for it on the thread that made the capture; other threads have their own copy. A capture
// that fails before any transfer is tried leaves the earlier value.
thread_local std::string last_method = "GetImage";

// xcb hands out replies allocated with malloc, so they go back through std::free and not delete.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Takes over the error and frees it, so the caller must not use it again. Null is allowed and
// means that no reply came.
std::string x_error_text(xcb_generic_error_t* error) {
  std::string text = error ? "X error " + std::to_string(error->error_code) : "no reply";
  std::free(error);
  return text;
}

// The screen names its root visual only by id; the colour masks are in the visual's record, found
// by walking each depth's list. Null when no record has that id.
xcb_visualtype_t* root_visual(xcb_screen_t* screen) {
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == screen->root_visual) return v.data;
  return nullptr;
}

// Widens or narrows a channel of any bit width to 0..255. A ten-bit mask 0x3ff00000 has shift 20
// and max 1023, so a raw 512 becomes 512 * 255 / 1023 = 127. An eight-bit channel comes out
// unchanged.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
  // Counting the trailing zeros of 0 is undefined, and `max` would be a zero divisor.
  if (!mask) return 0;
  int shift = __builtin_ctz(mask);
  std::uint32_t max = mask >> shift;
  return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255u / max);
}

// What the server sent: Z-pixmap rows of 32-bit pixels (depth 24 or 32).
struct ServerPixels {
  // Borrowed memory: it belongs to the segment or the reply and is valid only during the converter
  // call, so a converter must copy what it keeps.
  const std::uint8_t* data;
  std::size_t length;
  std::uint8_t depth;
  std::uint16_t width, height;
  const xcb_visualtype_t& visual;
  bool lsb_first;

  // To be called before reading any pixels. The length test also turns away depth 24 packed in
  // three bytes, as the readers step four bytes per pixel: 1920 by 1080 needs 8,294,400.
  util::Result<> check() const {
    if (depth < 24 || length < std::size_t{width} * height * 4)
      return util::fail("unsupported pixel format (depth " + std::to_string(depth) + ")");
    return {};
  }
  // Derived from what was sent, so padding at the row ends is included. The height is not zero,
  // since capture_x11_with refuses empty areas.
  std::size_t stride() const { return length / height; }
  // B, G, R, X in memory, as nearly every X server keeps them.
  bool blue_first() const {
    // The masks describe the pixel as a number, the byte order how that number lies in memory;
    // only together do they fix the layout. The host must be little-endian too, because the fast
    // loop loads whole words.
    return std::endian::native == std::endian::little && lsb_first && visual.red_mask == 0xff0000 &&
           visual.green_mask == 0xff00 && visual.blue_mask == 0xff;
  }
};

using Convert = std::function<util::Result<Image>(const ServerPixels&)>;

util::Result<Image> to_rgba(const ServerPixels& pixels) {
  if (auto usable = pixels.check(); !usable) return std::unexpected(std::move(usable.error()));
  const std::uint8_t* data = pixels.data;
  const std::uint16_t width = pixels.width, height = pixels.height;
  const xcb_visualtype_t& visual = pixels.visual;
  const bool lsb_first = pixels.lsb_first;
  const std::size_t stride = pixels.stride();
  Image image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  const bool common = pixels.blue_first();
  // Each row reads and writes its own range only, so slices share no output and need no lock.
  for_row_slices(height, image.rgba.size(), [&](std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t row = first; row < last; ++row) {
      const std::uint8_t* src = data + row * stride;
      std::uint8_t* out = image.rgba.data() + std::size_t{row} * width * 4;
      if (common) {  // B, G, R, X in memory: whole words, which vectorises
        for (std::uint16_t col = 0; col < width; ++col, src += 4, out += 4) {
          std::uint32_t v;
          // memcpy makes the word access independent of alignment and aliasing rules, and compiles
          // to a plain load.
          std::memcpy(&v, src, 4);
          // Swaps red and blue, keeps green and sets alpha: 0x00112233 becomes 0xff332211, which
          // lies in memory as 11 22 33 ff, that is R, G, B, A.
          v = ((v >> 16) & 0xffu) | (v & 0xff00u) | ((v & 0xffu) << 16) | 0xff000000u;
          std::memcpy(out, &v, 4);
        }
        continue;
      }
      for (std::uint16_t col = 0; col < width; ++col, src += 4) {
        // Rebuilds the number in the server's byte order, so that the masks apply. The top byte is
        // widened to unsigned first, as shifting it as an int could reach the sign bit.
        std::uint32_t pixel = lsb_first ? (src[0] | (src[1] << 8) | (src[2] << 16) | (std::uint32_t{src[3]} << 24))
                                        : ((std::uint32_t{src[0]} << 24) | (src[1] << 16) | (src[2] << 8) | src[3]);
        *out++ = channel(pixel, visual.red_mask);
        *out++ = channel(pixel, visual.green_mask);
        *out++ = channel(pixel, visual.blue_mask);
        *out++ = 255;
      }
    }
  });
  return image;
}

// A memory file the server writes into, handed over as a descriptor: reading
// it back faults in several times faster than a System V segment. The
// server's mapping goes with the detach and ours with this object, so
// nothing outlives the call.
class SharedSegment {
 public:
  // Any failure leaves addr_ null, so test ok() before use. Our mapping is read-only because only
  // the server writes the pixels.
  explicit SharedSegment(std::size_t size) : size_(size) {
    fd_ = ::memfd_create("trovik-capture", MFD_CLOEXEC);
    if (fd_ < 0) return;
    void* at = ::ftruncate(fd_, static_cast<off_t>(size)) == 0
                   ? ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd_, 0)
                   : MAP_FAILED;
    if (at == MAP_FAILED) {
      ::close(fd_);
      // Marks the descriptor as closed; the destructor would otherwise close the same number
      // again, which might by then belong to another file.
      fd_ = -1;
      return;
    }
    addr_ = static_cast<std::uint8_t*>(at);
  }
  ~SharedSegment() {
    if (addr_) ::munmap(addr_, size_);
    if (fd_ >= 0) ::close(fd_);
  }
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;
  bool ok() const { return addr_ != nullptr; }

  // The descriptor for the attach request, which closes it once sent.
  int release_fd() { return std::exchange(fd_, -1); }
  const std::uint8_t* data() const { return addr_; }

 private:
  std::size_t size_;
  int fd_ = -1;
  std::uint8_t* addr_ = nullptr;
};

// Looks at the socket's address family: a display reached over TCP reports an internet family, and
// descriptors can only travel over AF_UNIX.
bool local_socket(xcb_connection_t* conn) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  return ::getsockname(xcb_get_file_descriptor(conn), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
         address.ss_family == AF_UNIX;
}

// Nothing when shared memory cannot be used here.
std::optional<util::Result<Image>> capture_shm(X11Connection& x, const xcb_visualtype_t& visual,
                                               std::int16_t left, std::int16_t top, std::uint16_t width,
                                               std::uint16_t height, bool lsb, const Convert& convert) {
  // Asking a server that lacks the extension would close the connection, and
  // so would a descriptor sent over anything but a local socket.
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(x.conn, &xcb_shm_id);
  if (!extension || !extension->present || !local_socket(x.conn)) return std::nullopt;
  Reply<xcb_shm_query_version_reply_t> version(
      xcb_shm_query_version_reply(x.conn, xcb_shm_query_version(x.conn), nullptr), &std::free);
  // Segments passed as descriptors came with version 1.2.
  if (!version || version->major_version * 100 + version->minor_version < 102) return std::nullopt;
  SharedSegment segment(std::size_t{width} * height * 4);
  if (!segment.ok()) return std::nullopt;
  xcb_shm_seg_t seg = xcb_generate_id(x.conn);
  // The checked form waits for the server's verdict, so a refused attach is noticed before an
  // image is requested into the segment. The final 0 means not read-only, as the server has to
  // write. The descriptor now belongs to the request, while our mapping stays valid without it.
  if (xcb_generic_error_t* e =
          xcb_request_check(x.conn, xcb_shm_attach_fd_checked(x.conn, seg, segment.release_fd(), 0))) {
    std::free(e);  // a server that cannot map it: read plainly
    return std::nullopt;
  }
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_shm_get_image_reply_t> reply(
      xcb_shm_get_image_reply(x.conn,
                              xcb_shm_get_image(x.conn, x.screen->root, left, top, width, height, ~0u,
                                                XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
                              &error),
      &std::free);
  // The reply comes after the pixels are written, so the server's mapping can go now; ours lives
  // until the conversion below is done.
  xcb_shm_detach(x.conn, seg);
  // A detach has no reply to wait for, so it is pushed out explicitly.
  xcb_flush(x.conn);
  if (!reply) {
    // The cause is dropped, because the plain request that follows reports its own error if it
    // fails as well.
    std::free(error);
    return std::nullopt;
  }
  // The length is capped at the segment's size, so a converter trusting it cannot read beyond the
  // mapping. A smaller size is passed on as it is and fails check().
  return convert({segment.data(), std::min<std::size_t>(reply->size, std::size_t{width} * height * 4), reply->depth,
                  width, height, visual, lsb});
}

util::Result<Image> capture_get_image(X11Connection& x, const xcb_visualtype_t& visual, std::int16_t left,
                                      std::int16_t top, std::uint16_t width, std::uint16_t height, bool lsb,
                                      const Convert& convert) {
  xcb_generic_error_t* error = nullptr;
  auto cookie = xcb_get_image(x.conn, XCB_IMAGE_FORMAT_Z_PIXMAP, x.screen->root, left, top, width, height, ~0u);
  Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(x.conn, cookie, &error), &std::free);
  // Unlike the shared-memory path this is the last resort, so the server's error is reported.
  if (!reply) return util::fail(x_error_text(error));
  // The pixels lie inside the reply, which is freed on return, after the converter has finished.
  return convert({xcb_get_image_data(reply.get()), static_cast<std::size_t>(xcb_get_image_data_length(reply.get())),
                  reply->depth, width, height, visual, lsb});
}

util::Result<Image> capture_x11_with(const PixelRect& rect, const Convert& convert) {
  auto opened = open_x11();
  if (!opened) return std::unexpected(std::move(opened.error()));
  X11Connection& x = **opened;
  // Clips in 64 bits, so x + width cannot wrap. On a 1920-wide screen, x = 1900 with width 100
  // leaves 20 columns. The X server refuses an image request that reaches outside the root window.
  const std::int64_t left = std::max<std::int64_t>(rect.x, 0), top = std::max<std::int64_t>(rect.y, 0);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{rect.x} + rect.width, x.screen->width_in_pixels);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{rect.y} + rect.height, x.screen->height_in_pixels);
  if (right <= left || bottom <= top) return util::fail("the area lies outside the X screen");
  const auto l = static_cast<std::int16_t>(left), t = static_cast<std::int16_t>(top);
  const auto w = static_cast<std::uint16_t>(right - left), h = static_cast<std::uint16_t>(bottom - top);
  xcb_visualtype_t* visual = root_visual(x.screen);
  if (!visual) return util::fail("unknown root visual");
  const bool lsb = xcb_get_setup(x.conn)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  // An empty optional means that shared memory was unusable and the plain request should run. A
  // filled one may still hold a converter's error, which is returned as it is: the same pixels
  // would fail again.
  if (auto image = capture_shm(x, *visual, l, t, w, h, lsb, convert)) {
    last_method = "MIT-SHM";
    return std::move(*image);
  }
  last_method = "GetImage";
  return capture_get_image(x, *visual, l, t, w, h, lsb, convert);
}

}  // namespace

util::Result<Image> capture_x11(const PixelRect& rect) { return capture_x11_with(rect, to_rgba); }

// Reports the size actually captured, after clipping, beside the scaled picture. The converter
// fills in both numbers and runs before capture_x11_with returns, so capturing the locals by
// reference is sound.
util::Result<FittedCapture> capture_x11_fitted(const PixelRect& rect, std::uint32_t longest) {
  std::uint32_t source_width = 0, source_height = 0;
  auto image = capture_x11_with(rect, [&](const ServerPixels& pixels) -> util::Result<Image> {
    source_width = pixels.width;
    source_height = pixels.height;
    auto [width, height] = fitted_size(pixels.width, pixels.height, longest);
    // Rarer layouts take the longer way: full-size RGBA first, then scaling. to_rgba makes the
    // usability check itself.
    if (!pixels.blue_first()) {
      auto full = to_rgba(pixels);
      if (!full) return full;
      return fit_image(*full, longest);
    }
    // The direct path skips to_rgba, so it has to check the length before resampling reads the
    // rows.
    if (auto usable = pixels.check(); !usable) return std::unexpected(std::move(usable.error()));
    // Scaled straight out of the server's buffer: no full-size copy.
    return resample(PixelRows{pixels.data, pixels.stride(), pixels.width, pixels.height, true}, width, height);
  });
  if (!image) return std::unexpected(std::move(image.error()));
  return FittedCapture{std::move(*image), source_width, source_height};
}

std::string last_x11_method() { return last_method; }

util::Result<Image> capture_physical(const PixelRect& rect) {
  if (is_wayland_session()) return capture_wayland(rect);
  return capture_x11(rect);
}

// The Wayland facilities give back a finished image, so scaling is a second step there; the size
// reported is the one before scaling.
util::Result<FittedCapture> capture_physical_fitted(const PixelRect& rect, std::uint32_t longest) {
  if (!is_wayland_session()) return capture_x11_fitted(rect, longest);
  auto full = capture_wayland(rect);
  if (!full) return std::unexpected(std::move(full.error()));
  return FittedCapture{fit_image(*full, longest), full->width, full->height};
}

}  // namespace trovik::capture
