/*
 * Finds a newer release in a configured feed, fetches its package, checks it against a minisign
 * signature and renames it over the installed program. A check stores what it found under a
 * numeric id, and later calls pass that id to download, install or drop it. Downloading leaves a
 * verified file on disk that the stored update owns; installing needs that file and verifies it
 * again just before the swap. One mutex guards the table of updates, and a second one in each
 * update keeps two downloads or installations of it from overlapping. The plugin at the end maps
 * page commands onto these calls, runs them on blocking tasks and sends download progress through
 * a channel.
 */
#include "platform/plugins/updater.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "net/http_client.hpp"
#include "platform/channel.hpp"
#include "runtime/runtime.hpp"
#include "util/json_depth.hpp"

namespace trovik::platform {

namespace updater {
namespace {

using nlohmann::json;

// Takes a number only when the whole text is one. A leading zero is refused ("01", though "0"
// passes), as are signs, trailing characters and values that overflow 64 bits, which from_chars
// reports through ec.
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// False for empty text, so a caller may take true to mean at least one digit.
bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Empty text fails too; that is how a doubled or trailing dot, as in "1.0.0-beta..1", is caught
// after splitting.
bool identifier_chars(std::string_view s) {
  return !s.empty() &&
         s.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") == std::string_view::npos;
}

// Gives at least one part, and keeps empty ones: "1..2" becomes "1", "" and "2". The parts are
// views into the caller's text and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  while (true) {
    auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) break;
    s.remove_prefix(at + 1);
  }
  return parts;
}

}  // namespace

// Peels the text from the outside in. "v1.2.3-beta.1+build.5" loses the "v", then "build.5" is
// checked and dropped, then "beta" and "1" go to pre, and "1.2.3" is left for the three numbers.
std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  // The build part is cut before the search for a dash, because it may hold dashes itself: in
  // "1.0.0+a-b" there is no pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.'))
      if (!identifier_chars(part)) return std::nullopt;
    text = text.substr(0, plus);
  }
  Version v;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      // Numeric pre-release identifiers may not have leading zeros. compare() relies on this when
      // it ranks them by length.
      if (!identifier_chars(part) || (all_digits(part) && part.size() > 1 && part[0] == '0')) return std::nullopt;
      v.pre.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
      !parse_number(core[2], v.patch))
    return std::nullopt;
  return v;
}

int compare(const Version& a, const Version& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release ranks above its pre-releases.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  // Only the identifiers both sides have are compared here; the first difference decides. Numeric
  // ones are compared as text, without conversion, so they may be of any length: "beta.2" ranks
  // below "beta.10" because "2" is shorter than "10".
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const auto &x = a.pre[i], &y = b.pre[i];
    bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      if (int c = cmp(x.size(), y.size())) return c;  // no leading zeros, so longer is larger
      if (int c = cmp(x.compare(y), 0)) return c;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
    } else if (int c = cmp(x.compare(y), 0)) {
      return c;
    }
  }
  // With all shared identifiers equal, the longer list ranks higher: "alpha" is below "alpha.1".
  // Two releases both have empty lists and compare equal.
  return cmp(a.pre.size(), b.pre.size());
}

// Folds the spellings uname uses for one architecture into a single feed key, so "armv7l" gives
// "linux-armv7" and "i586" gives "linux-i686". If uname fails, x86_64 is assumed.
std::string target_name() {
  struct utsname u {};
  std::string arch = uname(&u) == 0 ? u.machine : "x86_64";
  if (arch == "amd64") arch = "x86_64";
  if (arch == "arm64") arch = "aarch64";
  if (arch.rfind("armv7", 0) == 0) arch = "armv7";
  if (arch == "i386" || arch == "i586") arch = "i686";
  return "linux-" + arch;
}

std::optional<Release> pick_release(const json& feed, std::string_view current_version, std::string_view target,
                                    bool allow_downgrades) {
  if (!feed.is_object()) throw UpdateError("the release feed is not a JSON object");
  // Absent and null both count as missing. A value of another type is an error rather than
  // missing, so a malformed feed is reported and not half used.
  auto text_of = [&](const json& obj, const char* key) -> std::optional<std::string> {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw UpdateError(std::string("the release feed's `") + key + "` is not a text");
    return it->get<std::string>();
  };
  auto version_text = text_of(feed, "version");
  if (!version_text) throw UpdateError("the release feed names no version");
  auto offered = parse_version(*version_text);
  if (!offered) throw UpdateError("the release feed's version \"" + *version_text + "\" is not a semantic version");
  auto current = parse_version(current_version);
  if (!current) throw UpdateError("the running version \"" + std::string(current_version) + "\" is not a semantic version");
  // With 1.4.0 running and 1.3.9 offered, order is -1: nothing is on offer unless downgrades are
  // allowed. An equal version is not offered either way. This is settled before the platforms are
  // looked at, so an up-to-date program gets no error from a feed without its package.
  int order = compare(*offered, *current);
  if (allow_downgrades ? order == 0 : order <= 0) return std::nullopt;

  auto platforms = feed.find("platforms");
  if (platforms == feed.end() || !platforms->is_object()) throw UpdateError("the release feed lists no platforms");
  auto entry = platforms->find(std::string(target));
  if (entry == platforms->end() || !entry->is_object())
    throw UpdateError("the release feed has no package for " + std::string(target));
  Release r;
  r.version = *version_text;
  // The text parsed as a version above, so it isn't empty and index 0 exists.
  if (r.version[0] == 'v' || r.version[0] == 'V') r.version.erase(0, 1);
  r.notes = text_of(feed, "notes").value_or("");
  r.date = text_of(feed, "pub_date");
  auto url = text_of(*entry, "url");
  if (!url || url->empty()) throw UpdateError("the release feed gives no package url for " + std::string(target));
  r.url = *url;
  // A missing signature is let through here as an empty text; download() refuses it, so the page
  // can still show that the release exists.
  r.signature = text_of(*entry, "signature").value_or("");
  r.raw = feed;
  return r;
}

// Arguments that are no object, and fields that are absent or null, leave the defaults.
RequestOptions RequestOptions::from_args(const json& args) {
  RequestOptions o;
  if (!args.is_object()) return o;
  if (auto h = args.find("headers"); h != args.end() && !h->is_null()) {
    auto add = [&](const json& name, const json& value) {
      if (!name.is_string() || !value.is_string()) throw UpdateError("headers must be texts");
      auto n = name.get<std::string>(), v = value.get<std::string>();
      // A line break in a name or value would end the header early and begin another one, and a
      // colon would end the name early, so these are refused rather than escaped.
      if (n.find_first_of(":\r\n") != std::string::npos || v.find_first_of("\r\n") != std::string::npos)
        throw UpdateError("invalid header " + n);
      o.headers.emplace_back(n, v);
    };
    if (h->is_object()) {
      for (auto& [k, v] : h->items()) add(k, v);
    } else if (h->is_array()) {
      // Unlike an object, the list form can repeat a name and keeps the caller's order.
      for (auto& pair : *h) {
        if (!pair.is_array() || pair.size() != 2) throw UpdateError("headers must be [name, value] pairs");
        add(pair[0], pair[1]);
      }
    } else {
      throw UpdateError("headers must be an object or a list of pairs");
    }
  }
  if (auto t = args.find("timeout"); t != args.end() && !t->is_null()) {
    if (!t->is_number() || t->get<double>() <= 0) throw UpdateError("timeout must be a positive number of ms");
    // The fraction is cut off: 1500.7 becomes 1500 ms.
    o.timeout_ms = static_cast<long>(t->get<double>());
  }
  return o;
}

// ---- HTTP ----------------------------------------------------------------

namespace {

const net::HttpClient& update_client() {
  // One client for all requests, built on first use. Its total limit suits the small feed;
  // update_request() sets other limits per request where needed.
  static const net::HttpClient client({.connect_timeout = std::chrono::seconds(30),
                                       .total_timeout = std::chrono::seconds(30)});
  return client;
}

// A GET for the updater. A package may take long, a stalled one may not.
net::HttpRequest update_request(const std::string& url, const RequestOptions& options, bool long_transfer) {
  net::HttpRequest request;
  request.url = url;
  request.accept_compressed = false;  // the bytes counted are the package's own
  bool named_agent = false;
  for (const auto& [k, v] : options.headers) {
    request.headers.emplace_back(k, v);
    // Header names ignore case, so a caller's "user-agent" counts as well and no second one is
    // added.
    named_agent = named_agent || g_ascii_strcasecmp(k.c_str(), "User-Agent") == 0;
  }
  if (!named_agent) request.headers.emplace_back("User-Agent", "trovik-desktop-updater");
  // A timeout from the caller bounds the whole transfer, a package's too, and then the stall limit
  // below is not set.
  if (options.timeout_ms) {
    request.total_timeout = std::chrono::milliseconds(*options.timeout_ms);
  } else if (long_transfer) {
    // The client's 30 seconds in total would cut off a large package on a slow line. The total is
    // replaced here and a transfer is judged by whether it stalls for 60 seconds.
    request.total_timeout = std::chrono::milliseconds(0);
    request.stall_limit = std::chrono::seconds(60);
  }
  return request;
}

// Runs the download; returns the answer. Throws UpdateError on transport errors.
net::Download fetch(const net::HttpRequest& request, const net::DownloadHandlers& handlers) {
  auto result = update_client().download(request, handlers);
  if (auto* e = std::get_if<net::TransportError>(&result)) throw UpdateError(e->message);
  return std::get<net::Download>(std::move(result));
}

// The search goes on after the inserted text, so a replacement that contains `from` is not
// expanded again. `from` must not be empty, or the search would match at every position.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

// ---- files -------------------------------------------------------------

std::string errno_text() { return std::strerror(errno); }

// Closes the descriptor on every way out, exceptions included. A negative one, from a failed open,
// is left alone, so callers can wrap first and test afterwards.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// A new empty file in `folder`, removed again unless keep() is called.
struct TempFile {
  // path is valid once the constructor returns, and fd is -1 after close_synced(). Setting kept
  // passes the duty to delete the file to someone else.
  std::filesystem::path path;
  int fd = -1;
  bool kept = false;
  TempFile(const std::filesystem::path& folder, const std::string& stem) {
    // mkostemp writes the chosen name over the X's in this string, so path is taken from it only
    // afterwards. It creates the file readable and writable by its owner alone.
    std::string pattern = (folder / ("." + stem + ".update-XXXXXX")).string();
    fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) throw UpdateError("cannot write in " + folder.string() + ": " + errno_text());
    path = pattern;
  }
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!kept) ::unlink(path.c_str());
  }
  void write_all(std::string_view data) {
    // write may take only part of the data, so the loop goes on with the rest. A call interrupted
    // by a signal is simply repeated.
    while (!data.empty()) {
      ssize_t n = ::write(fd, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw UpdateError("cannot write " + path.string() + ": " + errno_text());
      data.remove_prefix(static_cast<size_t>(n));
    }
  }
  void close_synced() {
    // The sync brings out write errors the kernel had put off and gets the data to disk before a
    // rename can make the file the installed program.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
      fd = -1;
      throw UpdateError("cannot write " + path.string() + ": " + errno_text());
    }
    // Marks the descriptor as closed so that the destructor doesn't close the number again, which
    // by then could belong to another file.
    fd = -1;
  }
};

// Reads a whole file through a read-only mapping.
std::string verify_file(const std::filesystem::path& file, const minisign::Signature& sig,
                        const minisign::PublicKey& key) {
  // The result is the reason for refusal, and an empty text means the signature holds. Callers
  // must test for empty, not for a true value.
  Fd f(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return "cannot read " + file.string() + ": " + errno_text();
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return "cannot read " + file.string() + ": " + errno_text();
  // mmap refuses a length of zero, so an empty file is checked as empty data without a mapping.
  if (st.st_size == 0) return minisign::verify({}, sig, key);
  void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, f.fd, 0);
  if (map == MAP_FAILED) return "cannot read " + file.string() + ": " + errno_text();
  // The verifier reads straight from the mapping, so its result has to be complete before the
  // memory is unmapped.
  auto result = minisign::verify(std::string_view(static_cast<const char*>(map), static_cast<size_t>(st.st_size)), sig,
                                 key);
  ::munmap(map, static_cast<size_t>(st.st_size));
  return result;
}

// Appends the whole of `from` in pieces of up to 64 KiB, so memory use doesn't grow with the
// package. The caller still has to call close_synced().
void copy_into(const std::filesystem::path& from, TempFile& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) throw UpdateError("cannot read " + from.string() + ": " + errno_text());
  char buf[1 << 16];
  while (true) {
    ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw UpdateError("cannot read " + from.string() + ": " + errno_text());
    if (n == 0) break;
    to.write_all(std::string_view(buf, static_cast<size_t>(n)));
  }
}

}  // namespace

void install_verified(const std::filesystem::path& file, const std::filesystem::path& target_in,
                      const minisign::Signature& sig, const minisign::PublicKey& key) {
  std::error_code ec;
  // A symlinked AppImage has its real file replaced, not the link.
  auto target = std::filesystem::canonical(target_in, ec);
  if (ec) throw UpdateError("cannot find the installed program " + target_in.string() + ": " + ec.message());
  // Filled by the check below and used again later: the new file gets the mode read here.
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw UpdateError("the installed program " + target.string() + " is not a regular file");

  // Lives until the function returns, so every throw below also removes the copy.
  std::optional<TempFile> copy;
  std::filesystem::path staged = file;
  // A rename works only within one file system. A package already in the target's folder is
  // renamed itself, and so is gone from its old path afterwards; one from elsewhere is copied
  // beside the target first and stays where it was.
  if (std::filesystem::weakly_canonical(file).parent_path() != target.parent_path()) {
    copy.emplace(target.parent_path(), target.filename().string());
    copy_into(file, *copy);
    copy->close_synced();
    staged = copy->path;
  }
  // What gets renamed is what was checked.
  if (auto why = verify_file(staged, sig, key); !why.empty())
    throw UpdateError("Refusing to install the update: " + why);
  // The temporary file has no execute bit, so without this the replaced program could not be
  // started. The mask keeps the permission bits and drops the file type. It comes before the
  // rename so that the target's path never names a file with the wrong mode.
  if (::chmod(staged.c_str(), st.st_mode & 07777) != 0)
    throw UpdateError("cannot set the mode of " + staged.string() + ": " + errno_text());
  // rename swaps the name in one step: the path leads either to the old file or to the complete
  // new one. A running program keeps the old file open.
  if (::rename(staged.c_str(), target.c_str()) != 0)
    throw UpdateError("cannot replace " + target.string() + ": " + errno_text());
  if (copy) copy->kept = true;
  // Syncing the folder makes the rename itself last through a power cut. A failure is ignored
  // because the replacement has already happened.
  Fd dir(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd >= 0) ::fsync(dir.fd);
}

// ---- the updater ---------------------------------------------------------

struct Updater::Update {
  Release release;
  std::mutex busy;  // one download or installation at a time
  // Set only after the package passed verification. The file belongs to this object and is deleted
  // with it unless install() has used it up.
  std::optional<std::filesystem::path> downloaded;
  ~Update() {
    if (downloaded) ::unlink(downloaded->c_str());
  }
};

Updater::Updater(Settings settings) : settings_(std::move(settings)) {}
Updater::~Updater() = default;

// Hands out a shared pointer, so the table's lock is held only for the lookup, and an update
// dropped from the table in the meantime lives on until the running work ends.
std::shared_ptr<Updater::Update> Updater::find(std::uint32_t rid) {
  std::lock_guard lock(lock_);
  auto it = updates_.find(rid);
  if (it == updates_.end()) throw UpdateError("no update with id " + std::to_string(rid) + " (check again)");
  return it->second;
}

// True when the id was still known. The package on disk goes with the last holder of the update,
// which may be a download still running.
bool Updater::release(std::uint32_t rid) {
  std::lock_guard lock(lock_);
  return updates_.erase(rid) > 0;
}

// Asks the callback anew at each call. An unset callback and one that returns nothing are both
// treated as a build that can't be updated in place.
std::filesystem::path Updater::require_install_path() const {
  auto path = settings_.install_path ? settings_.install_path() : std::nullopt;
  if (!path) throw UpdateError("Updates can only be installed for the AppImage build (APPIMAGE is not set)");
  return *path;
}

// Tries the endpoints in order. Transport errors, oversized feeds and HTTP errors move on to the
// next one; the first endpoint with a 2xx answer settles the result, even if its feed then turns
// out to be invalid.
json Updater::check(const json& args) {
  if (settings_.endpoints.empty()) throw UpdateError("the updater has no release endpoint configured");
  auto options = RequestOptions::from_args(args);
  std::string target = settings_.target;
  if (auto t = args.is_object() ? args.find("target") : args.end(); t != args.end() && t->is_string())
    target = t->get<std::string>();
  bool downgrades = args.is_object() && args.value("allowDowngrades", false);

  std::string last_error;
  for (const auto& endpoint : settings_.endpoints) {
    // The target is split at its first dash: "linux-x86_64" fills {{target}} with "linux" and
    // {{arch}} with "x86_64". Without a dash the arch is empty.
    auto pos = target.find('-');
    std::string url = replace_all(endpoint, "{{current_version}}", settings_.current_version);
    url = replace_all(url, "{{target}}", target.substr(0, pos));
    url = replace_all(url, "{{arch}}", pos == std::string::npos ? "" : target.substr(pos + 1));
    // Declared inside the loop so that part of a failed endpoint's answer can't end up in front of
    // the next one's.
    std::string body;
    net::DownloadHandlers handlers;
    handlers.size_cap = 4u << 20;
    handlers.on_body = [&](std::string_view data, std::uint64_t) {
      body += data;
      return true;
    };
    long status;
    try {
      auto answer = fetch(update_request(url, options, false), handlers);
      // Thrown inside the try, so an oversized feed also leads to the next endpoint.
      if (answer.stop != net::DownloadStop::None) throw UpdateError("the release feed is larger than 4 MiB");
      status = answer.response.status;
    } catch (const UpdateError& e) {
      last_error = std::string("could not fetch the release feed: ") + e.what();
      continue;  // the next endpoint may answer
    }
    // 204 is the server's way to say there is no update, so the remaining endpoints are not asked.
    if (status == 204) return nullptr;
    if (status < 200 || status >= 300) {
      last_error = "the release feed answered HTTP " + std::to_string(status);
      continue;
    }
    auto feed = util::parse_bounded_json(body);
    if (feed.is_discarded()) throw UpdateError("the release feed is not valid JSON");
    auto release = pick_release(feed, settings_.current_version, target, downgrades);
    if (!release) return nullptr;
    auto update = std::make_shared<Update>();
    update->release = *release;
    // Taken only now, so other calls aren't held up while the feed is fetched.
    std::lock_guard lock(lock_);
    std::uint32_t rid = next_rid_++;
    updates_[rid] = update;
    // Pages release the updates they drop; a page that doesn't still can't pile them up.
    while (updates_.size() > 8) updates_.erase(updates_.begin());
    return {{"rid", rid},
            {"currentVersion", settings_.current_version},
            {"version", release->version},
            {"date", release->date ? json(*release->date) : json(nullptr)},
            {"body", release->notes},
            {"rawJson", release->raw}};
  }
  // Reached when every endpoint failed; the error is that of the last one tried. The list isn't
  // empty, so there is one.
  throw UpdateError(last_error);
}

void Updater::download(std::uint32_t rid, const RequestOptions& options, const OnEvent& on_event) {
  auto update = find(rid);
  // Doesn't wait: a second call for the same update fails at once instead of fetching the package
  // again afterwards. The lock is let go on every way out.
  std::unique_lock busy(update->busy, std::try_to_lock);
  if (!busy) throw UpdateError("this update is already being downloaded or installed");
  auto key = minisign::parse_public_key(settings_.pubkey);
  if (update->release.signature.empty())
    throw UpdateError("Refusing to install the update: version " + update->release.version + " is not signed");
  minisign::Signature sig;
  try {
    sig = minisign::parse_signature(update->release.signature);
  } catch (const minisign::FormatError& e) {
    throw UpdateError(std::string("Refusing to install the update: ") + e.what());
  }
  // A package signed with another key is refused before it is fetched.
  if (sig.key_id != key.key_id) throw UpdateError("Refusing to install the update: " + minisign::verify({}, sig, key));

  // Links are resolved as install_verified() does it, so the package lands in the real file's
  // folder. Without an installed file the system's temporary folder is used.
  auto install = settings_.install_path ? settings_.install_path() : std::nullopt;
  if (install) {
    std::error_code ec;
    if (auto real = std::filesystem::canonical(*install, ec); !ec) install = real;
  }
  // Beside the installed program, so installing is a rename.
  std::filesystem::path folder = install ? install->parent_path() : std::filesystem::path(g_get_tmp_dir());
  // A bare file name has no parent path; the current folder is meant then.
  if (folder.empty()) folder = ".";
  // Every throw from here on deletes the partial file.
  TempFile file(folder, install ? install->filename().string() : "trovik-desktop");

  std::uint64_t pending = 0;
  auto last_flush = std::chrono::steady_clock::now();
  // Reports the bytes since the last event, not a running total, so the page has to add them up.
  // Nothing is sent when nothing is pending.
  auto flush = [&] {
    if (pending == 0) return;
    on_event({{"event", "Progress"}, {"data", {{"chunkLength", pending}}}});
    pending = 0;
    last_flush = std::chrono::steady_clock::now();
  };
  // The body handler stores its error here and returns false to stop the transfer, so no exception
  // has to pass through the HTTP client.
  std::string failure;
  net::DownloadHandlers handlers;
  handlers.on_start = [&](const net::DownloadStart& start) {
    on_event({{"event", "Started"},
              {"data", {{"contentLength", start.content_length ? json(*start.content_length) : json(nullptr)}}}});
    return true;
  };
  handlers.on_body = [&](std::string_view data, std::uint64_t) {
    try {
      file.write_all(data);
    } catch (const UpdateError& e) {
      failure = e.what();
      return false;
    }
    // With 64 KiB pieces arriving quickly, the fourth brings pending to 262144 and sends one event
    // for all of them. On a slow line the 100 ms limit sends smaller ones.
    pending += data.size();
    // Chunks are batched so a large package doesn't flood the page.
    if (pending >= (256u << 10) || std::chrono::steady_clock::now() - last_flush > std::chrono::milliseconds(100))
      flush();
    return true;
  };
  net::Download answer;
  try {
    answer = fetch(update_request(update->release.url, options, true), handlers);
    // A transfer stopped by the handler may come back as an ordinary answer, so the stored write
    // error is raised here, before the status is judged.
    if (!failure.empty()) throw UpdateError(failure);
  } catch (const UpdateError& e) {
    throw UpdateError(std::string("could not download the update: ") + e.what());
  }
  auto status = answer.response.status;
  if (status < 200 || status >= 300)
    throw UpdateError("could not download the update: the server answered HTTP " + std::to_string(status));
  // Sends the remainder below the batch size, so the reported lengths add up to the whole package
  // before "Finished".
  flush();
  // verify_file() opens the file again by its path, so all data has to be written by now.
  file.close_synced();
  on_event({{"event", "Finished"}});

  if (auto why = verify_file(file.path, sig, key); !why.empty())
    throw UpdateError("Refusing to install the update: " + why);
  // An earlier download of the same update is deleted only once the new one has passed, so a
  // failed repeat leaves the old package installable.
  if (update->downloaded) ::unlink(update->downloaded->c_str());
  update->downloaded = file.path;
  // From here the update object owns the file.
  file.kept = true;
}

// If the installation fails, the downloaded package is kept and install can be tried again without
// fetching it.
void Updater::install(std::uint32_t rid) {
  auto target = require_install_path();
  auto update = find(rid);
  std::unique_lock busy(update->busy, std::try_to_lock);
  if (!busy) throw UpdateError("this update is already being downloaded or installed");
  if (!update->downloaded) throw UpdateError("the update has not been downloaded yet");
  auto key = minisign::parse_public_key(settings_.pubkey);
  auto sig = minisign::parse_signature(update->release.signature);
  // Checks the signature again, since the file may have changed on disk after the download.
  install_verified(*update->downloaded, target, sig, key);
  // Gone already when it was renamed into place; a copy's source is left.
  ::unlink(update->downloaded->c_str());
  // The file is used up: another install needs a new download, and the destructor has nothing left
  // to delete.
  update->downloaded.reset();
}

void Updater::download_and_install(std::uint32_t rid, const RequestOptions& options, const OnEvent& on_event) {
  require_install_path();  // nothing is fetched for a build that can't install it
  // Each step takes the update's busy lock itself. It can't be held across both here, because the
  // second attempt would then fail.
  download(rid, options, on_event);
  install(rid);
}

}  // namespace updater

// ---- the plugin ------------------------------------------------------------

namespace {

using nlohmann::json;

std::optional<std::filesystem::path> appimage_path() {
  const char* path = std::getenv("APPIMAGE");
  if (!path || !*path) return std::nullopt;
  return std::filesystem::path(path);
}

// Negative numbers, fractions and texts are refused: -1, 1.5 and "3" all count as a missing id.
std::uint32_t rid_of(const json& args) {
  auto it = args.is_object() ? args.find("rid") : args.end();
  if (it == args.end() || !it->is_number_unsigned()) throw updater::UpdateError("missing update id `rid`");
  return it->get<std::uint32_t>();
}

class UpdaterPlugin : public Plugin {
 public:
  std::string name() const override { return "updater"; }

  void init(App& app) override {
    updater::Settings s;
    // Without a section of its own the plugin still starts; the lack of an endpoint is reported by
    // the first check.
    const json& config = app.context().plugins.is_object() && app.context().plugins.contains("updater")
                             ? app.context().plugins["updater"]
                             : json::object();
    if (auto e = config.find("endpoints"); e != config.end() && e->is_array())
      for (auto& url : *e)
        if (url.is_string()) s.endpoints.push_back(url.get<std::string>());
    if (auto k = config.find("pubkey"); k != config.end() && k->is_string()) s.pubkey = k->get<std::string>();
    s.current_version = app.context().version;
    // The function itself is stored, so APPIMAGE is read when a path is needed, not at start-up.
    s.install_path = appimage_path;
    updater_ = std::make_shared<updater::Updater>(std::move(s));
  }

  // Returns false only for a command it doesn't know. Otherwise it returns true and answers
  // through the responder, with failures as rejections.
  bool handle(App& app, const std::string& command, InvokeCall& call) override {
    using Body = std::function<json(updater::Updater&, const json& args, const std::shared_ptr<Channel>& channel)>;
    // The flag says whether the command reports progress and so needs a channel from the page.
    static const std::map<std::string, std::pair<bool, Body>> commands = {
        {"check", {false, [](updater::Updater& u, const json& args, auto&) { return u.check(args); }}},
        {"download",
         {true,
          [](updater::Updater& u, const json& args, const std::shared_ptr<Channel>& ch) -> json {
            u.download(rid_of(args), updater::RequestOptions::from_args(args), send_to(ch));
            return nullptr;
          }}},
        {"download_and_install",
         {true,
          [](updater::Updater& u, const json& args, const std::shared_ptr<Channel>& ch) -> json {
            u.download_and_install(rid_of(args), updater::RequestOptions::from_args(args), send_to(ch));
            return nullptr;
          }}},
        {"install", {false, [](updater::Updater& u, const json& args, auto&) -> json {
                       u.install(rid_of(args));
                       return nullptr;
                     }}},
    };
    auto it = commands.find(command);
    if (it == commands.end()) return false;
    std::shared_ptr<Channel> channel;
    if (it->second.first) {
      auto field = call.payload.is_object() ? call.payload.find("onEvent") : call.payload.end();
      auto id = field == call.payload.end() ? std::nullopt : Channel::id_from_arg(*field);
      if (!id) {
        call.responder->reject("missing progress channel `onEvent`");
        return true;
      }
      channel = std::make_shared<Channel>(app, call.window_label, *id);
    }
    // Network and disk work stays off the GUI thread.
    runtime::spawn_blocking([u = updater_, body = it->second.second, args = call.payload, channel,
                             responder = call.responder] {
      // Errors are turned into a rejection here, as otherwise the page's call would stay
      // unanswered.
      try {
        auto result = body(*u, args, channel);
        // The channel is ended before the call is answered, on success and on failure alike, so no
        // progress event follows the result.
        if (channel) channel->end();
        responder->resolve(result);
      } catch (const std::exception& e) {
        if (channel) channel->end();
        responder->reject(std::string(e.what()));
      }
    });
    return true;
  }

  // Until init() has run there is no updater, and nothing to release.
  bool release(std::uint32_t rid) { return updater_ && updater_->release(rid); }

 private:
  // The returned function shares ownership of the channel, so it stays usable for as long as the
  // download holds it.
  static updater::OnEvent send_to(const std::shared_ptr<Channel>& channel) {
    return [channel](const json& event) { channel->send(event); };
  }
  std::shared_ptr<updater::Updater> updater_;
};

}  // namespace

std::unique_ptr<Plugin> updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

bool release_update(App& app, std::uint32_t rid) {
  // The cast gives null when the plugin is absent or of another class, and the answer is then
  // false.
  auto* p = dynamic_cast<UpdaterPlugin*>(app.plugin("updater"));
  return p && p->release(rid);
}

}  // namespace trovik::platform
