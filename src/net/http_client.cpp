/*
 * Performs blocking HTTP requests with libcurl. send, stream and download all go through perform,
 * which builds the header list, sets the options on a fresh easy handle and drives it through a
 * private multi handle so that a cancel can interrupt the wait. While it runs, the curl callbacks
 * work on one Transfer: the header callback collects headers and starts a download, and the body
 * callback passes 2xx data to the download handlers or sink and gathers other bodies in the
 * response. perform then returns either the answer, including one cut short by a handler, or a
 * TransportError. A share handle gives the requests of one client common caches.
 */
#include "net/http_client.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <stdexcept>

#include "runtime/runtime.hpp"
#include "util/blocking_call.hpp"

namespace trovik::net {
namespace {

// The size test keeps std::equal from reading past the end of b, and the casts are needed because
// tolower is undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A header text holding a line break would let one value add headers of its own.
bool safe_header_text(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) == s.npos; }

// The static runs curl's set-up once per process, even with several threads arriving together; a
// failed result is kept and thrown again for each later client.
void global_init() {
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) throw std::runtime_error(curl_easy_strerror(rc));
}

// Owns the header list. curl keeps just the pointer it is given, so the list has to live until the
// transfer is over.
struct CurlList {
  curl_slist* head = nullptr;
  ~CurlList() { curl_slist_free_all(head); }
  bool add(const std::string& line) {
    // On failure curl returns null and leaves the old list intact; head is replaced only on
    // success so that the list can still be freed.
    curl_slist* next = curl_slist_append(head, line.c_str());
    if (!next) return false;
    head = next;
    return true;
  }
};

// The state of one transfer, reached by the callbacks through their user pointer. The status
// fields belong to the current answer and are renewed after a redirect, whereas `started` holds
// for the whole transfer.
struct Transfer {
  CURL* easy = nullptr;
  const BodySink* sink = nullptr;
  const DownloadHandlers* download = nullptr;
  const std::optional<runtime::CancelToken>* cancel = nullptr;
  std::optional<std::size_t> body_cap;
  std::size_t body_bytes = 0;
  bool too_large = false;
  Download result;
  bool sink_stopped = false;
  bool status_known = false;
  bool success_status = false;
  bool started = false;

  void learn_status() {
    if (status_known) return;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    status_known = true;
    success_status = code >= 200 && code <= 299;
  }

  // sink_stopped marks the coming curl write error as intended, so perform returns the partial
  // answer instead of a TransportError.
  void stop(DownloadStop why) {
    result.stop = why;
    sink_stopped = true;
  }

  // The end of a 2xx answer's headers; false ends the transfer.
  bool start_download() {
    // Set before the checks, so on_start is asked at most once.
    started = true;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    // Stays negative when the server announces no length; content_length is then left empty and
    // the cap is enforced by download_chunk alone.
    curl_off_t announced = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    // The headers pointer leads into this Transfer, so on_start must copy whatever it wants to
    // keep.
    DownloadStart start{static_cast<std::uint16_t>(code), &result.response.headers, std::nullopt};
    if (announced >= 0) start.content_length = static_cast<std::uint64_t>(announced);
    if (download->size_cap && start.content_length && *start.content_length > *download->size_cap) {
      stop(DownloadStop::AnnouncedOverCap);
      return false;
    }
    if (download->on_start && !download->on_start(start)) {
      stop(DownloadStop::ByHandler);
      return false;
    }
    return true;
  }

  // The count is raised before the cap is tested. With a cap of 1000 and 900 bytes received, a
  // chunk of 200 ends the transfer with received at 1100, and on_body does not see that chunk.
  bool download_chunk(std::string_view chunk) {
    if (!started && !start_download()) return false;
    result.received += chunk.size();
    if (download->size_cap && result.received > *download->size_cap) {
      stop(DownloadStop::OverCap);
      return false;
    }
    if (download->on_body && !download->on_body(chunk, result.received)) {
      stop(DownloadStop::ByHandler);
      return false;
    }
    return true;
  }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view chunk(data, n);
  t->learn_status();
  // Counts bodies of any status, ahead of the sink and the handlers, so the chunk that passes the
  // cap is not delivered.
  if (t->body_cap && (t->body_bytes += n) > *t->body_cap) {
    t->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (t->success_status && t->download) return t->download_chunk(chunk) ? n : CURL_WRITEFUNC_ERROR;
  if (t->success_status && t->sink) {
    if ((*t->sink)(chunk)) return n;
    t->sink_stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // Reached by answers outside 2xx as well, so an error body can be read from the response even
  // when a sink or download handlers were given.
  t->result.response.body.append(data, n);
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after a redirect or an interim answer) starts over.
    t->result.response.headers.clear();
    // Makes learn_status read the new answer's code; otherwise the 302 of a redirect would still
    // stand when the final 200 body arrives.
    t->status_known = false;
    return n;
  }
  if (line.empty()) {  // the end of one answer's headers
    t->learn_status();
    // Returning a count other than n makes curl end the transfer with a write error, before any
    // body is read.
    if (t->download && t->success_status && !t->started && !t->start_download()) return 0;
    return n;
  }
  auto colon = line.find(':');
  if (colon == line.npos) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  t->result.response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return n;
}

// A non-zero return aborts the transfer. give_up has no wake-up of its own, so during the transfer
// it is noticed only when curl makes this call.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if ((*t->cancel && (*t->cancel)->cancelled()) || runtime::quitting().cancelled()) return 1;
  return t->download && t->download->give_up && t->download->give_up() ? 1 : 0;
}

// Adds the extra CA file to the store curl has already filled from the system.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
  const auto* file = static_cast<const std::string*>(user);
  return SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(ssl_ctx), file->c_str(), nullptr) == 1
             ? CURLE_OK
             : CURLE_SSL_CACERT_BADFILE;
}

// The multi handle a cancel wakes; cleared before the handle goes away.
struct Waker {
  std::mutex mutex;
  CURLM* multi = nullptr;
};

// curl_easy_perform, except that a cancel (of the request, or quitting)
// ends the wait at once rather than at curl's next progress call (up to a
// second apart while the peer is silent).
CURLcode perform_cancellable(CURL* easy, const std::optional<runtime::CancelToken>& own) {
  util::note_blocking_call("http request", "");
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
  if (!multi) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_FAILED_INIT;
  auto waker = std::make_shared<Waker>();
  waker->multi = multi.get();
  // Runs on whichever thread cancels. The captured shared_ptr keeps the Waker alive even if this
  // function has returned by then.
  auto wake = [waker] {
    std::lock_guard lock(waker->mutex);
    if (waker->multi) curl_multi_wakeup(waker->multi);
  };
  const runtime::CancelToken& quitting = runtime::quitting();
  // Registered before the first cancelled() test: an earlier cancel is seen by the test, and a
  // later one wakes the poll. curl remembers a wake-up that comes before the poll, so none is lost
  // between the two.
  auto quit_wake_id = quitting.on_cancel(wake);
  auto own_wake_id = own ? own->on_cancel(wake) : 0;
  auto cancelled = [&] { return quitting.cancelled() || (own && own->cancelled()); };
  CURLcode rc = CURLE_OK;
  for (bool done = false; !done;) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi.get(), &running);
    if (mc == CURLM_OK && running > 0 && !cancelled()) mc = curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    if (mc != CURLM_OK) {
      rc = CURLE_FAILED_INIT;
      break;
    }
    // Tested before the finished messages are read, so a cancel wins over a transfer that
    // completed in the same round.
    if (cancelled()) {
      rc = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
      if (msg->msg == CURLMSG_DONE) {
        rc = msg->data.result;
        done = true;
      }
  }
  quitting.forget(quit_wake_id);
  if (own) own->forget(own_wake_id);
  {
    // Waits for a wake-up in progress and turns later ones into no-ops, which has to happen before
    // `multi` is cleaned up on return.
    std::lock_guard lock(waker->mutex);
    waker->multi = nullptr;
  }
  // Detaches the easy handle before the multi handle goes away; perform still reads the status and
  // sizes from it.
  curl_multi_remove_handle(multi.get(), easy);
  return rc;
}

TransportError build_error(std::string message) { return TransportError{false, false, false, std::move(message)}; }

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

// Connections, name lookups and TLS sessions are shared by all requests of
// one client, as a browser would.
struct HttpClient::Shared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  // The access mode is ignored, so readers exclude each other too. There is one mutex for each
  // kind of shared data, indexed by curl's own constant.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Shared*>(user)->locks[data].unlock(); }

  Shared() {
    share = curl_share_init();
    if (!share) throw std::runtime_error("curl_share_init failed");
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    // curl keeps this address for the lock callbacks, so a Shared must not move; the client holds
    // it by unique_ptr.
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  }
  // curl refuses to free a share that a transfer still uses, so the client must outlive its
  // requests.
  ~Shared() { curl_share_cleanup(share); }
};

HttpClient::HttpClient(ClientOptions options) : options_(options) {
  // Has to precede Shared, whose constructor already calls into curl.
  global_init();
  shared_ = std::make_unique<Shared>();
}

HttpClient::~HttpClient() = default;

// At most one of the two is set; with neither, as in send, the body is collected in the response.
struct HttpClient::Sinks {
  const BodySink* body = nullptr;
  const DownloadHandlers* download = nullptr;
};

namespace {
// Drops the stop reason and the byte count, so a stream ended early by its sink looks like an
// ordinary response.
HttpResult as_http_result(std::variant<Download, TransportError> r) {
  if (auto* e = std::get_if<TransportError>(&r)) return std::move(*e);
  return std::move(std::get<Download>(r).response);
}
}  // namespace

HttpResult HttpClient::send(const HttpRequest& request) const { return as_http_result(perform(request, {})); }

HttpResult HttpClient::stream(const HttpRequest& request, const BodySink& sink) const {
  return as_http_result(perform(request, {&sink, nullptr}));
}

DownloadResult HttpClient::download(const HttpRequest& request, const DownloadHandlers& handlers) const {
  return perform(request, {nullptr, &handlers});
}

namespace {

// The request's headers, plus the empty ones that stop curl from adding a
// form content type to bodies and a 100-continue wait to large ones.
std::optional<std::string> add_headers(const HttpRequest& request, CurlList& headers) {
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    // A colon would end the name early on the wire and turn the rest into part of the value.
    if (name.empty() || !safe_header_text(name) || !safe_header_text(value) || name.find(':') != std::string::npos)
      return "invalid header " + name;
    if (iequals(name, "Content-Type")) has_content_type = true;
    if (!headers.add(name + ": " + value)) return "out of memory";
  }
  if (!has_content_type && !headers.add("Content-Type:")) return "out of memory";
  if (!headers.add("Expect:")) return "out of memory";
  return std::nullopt;
}

void set_method_and_body(CURL* h, const HttpRequest& request) {
  const std::string& method = request.method;
  if (method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (request.body) {
    // The explicit size lets a body contain zero bytes. curl does not copy the data, so
    // request.body must stay unchanged until the transfer ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
  } else if (method == "POST") {
    // Without this curl would try to read the body of a POST through its read callback.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
  }
}

TransportError transport_error(CURL* h, CURLcode rc, const char* errbuf, bool aborted_by_us, bool too_large) {
  TransportError error;
  // The buffer holds curl's detailed text when there is one; the generic text for the code is the
  // fallback.
  error.message = errbuf[0] ? errbuf : curl_easy_strerror(rc);
  error.too_large = rc == CURLE_WRITE_ERROR && too_large;
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      error.connect = true;
      break;
    case CURLE_OPERATION_TIMEDOUT: {
      error.timeout = true;
      // No request bytes went out: the connection (TCP and TLS) never became ready.
      long sent = 0;
      curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &sent);
      // A time-out with 0 bytes sent sets both connect and timeout; with 300 bytes sent, only
      // timeout is set.
      error.connect = sent == 0;
      break;
    }
    case CURLE_ABORTED_BY_CALLBACK:
      error.cancelled = aborted_by_us;
      break;
    default:
      break;
  }
  return error;
}

// Every option of one transfer: where, how long, which callbacks, what it sends.
void set_options(CURL* h, CURLSH* share, const ClientOptions& options, const HttpRequest& request, Transfer& t,
                 CurlList& headers, char* errbuf) {
  curl_easy_setopt(h, CURLOPT_SHARE, share);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for time-outs, which does not work with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  auto connect = request.connect_timeout.value_or(options.connect_timeout);
  auto total = request.total_timeout.value_or(options.total_timeout);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
  if (request.stall_limit) {
    // Less than one byte a second over the whole limit counts as a stall; curl reports it as a
    // time-out, so the error has `timeout` set.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_limit->count()));
  }
  if (!request.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
  if (!request.extra_ca_file.empty()) {
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &add_extra_ca);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &request.extra_ca_file);
  }
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // curl then decodes the body before on_body sees it, so the caps and `received` count decoded
  // bytes, while an announced length refers to the encoded ones.
  if (request.accept_compressed) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.head);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  // Progress calls are off by default; without this line on_progress would not run and give_up
  // would not be asked during the transfer.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  set_method_and_body(h, request);
}

}  // namespace

std::variant<Download, TransportError> HttpClient::perform(const HttpRequest& request, const Sinks& sinks) const {
  // Declared before the easy handle, and so freed after it.
  CurlList headers;
  if (auto error = add_headers(request, headers)) return build_error(*error);

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return build_error("could not create a transfer");
  CURL* h = easy.get();
  Transfer t;
  t.easy = h;
  t.sink = sinks.body;
  t.download = sinks.download;
  t.cancel = &request.cancel;
  t.body_cap = request.body_cap;
  char errbuf[CURL_ERROR_SIZE] = {};
  set_options(h, shared_->share, options_, request, t, headers, errbuf);

  CURLcode rc = perform_cancellable(h, request.cancel);
  // A write error that a sink, a handler or the size cap caused on purpose is still an answer; one
  // from body_cap leaves sink_stopped false and becomes an error.
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.sink_stopped)) {
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    t.result.response.status = static_cast<std::uint16_t>(code);
    return std::move(t.result);
  }
  // give_up is asked once more here, so it must go on returning true after it first did, or the
  // abort is not marked as cancelled.
  const bool aborted_by_us = (request.cancel && request.cancel->cancelled()) || runtime::quitting().cancelled() ||
                             (sinks.download && sinks.download->give_up && sinks.download->give_up());
  return transport_error(h, rc, errbuf, aborted_by_us, t.too_large);
}

}  // namespace trovik::net
