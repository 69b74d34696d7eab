#include "api/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>

#include "base/utf8.h"

namespace velquor::api {
namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Most idle connection caches a transport keeps for later requests.
constexpr std::size_t kMaxIdle = 4;

struct Exchange {
  std::string body;
  std::size_t maxBody = 0;
  bool capped = false;
  // The final answer's header block has arrived: from here on a failure is a
  // failure to read the body, and what was read counts.
  bool answered = false;
  CURL* easy = nullptr;
  BodySource* source = nullptr;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::size_t len = size * n;
  std::size_t room = x->maxBody - std::min(x->maxBody, x->body.size());
  if (len > room) {
    x->body.append(data, room);
    x->capped = true;
    // Returning short makes libcurl stop reading; the bytes beyond the cap
    // are never taken from the connection.
    return room;
  }
  x->body.append(data, len);
  return len;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::size_t len = size * n;
  if (len == 2 && data[0] == '\r' && data[1] == '\n') {
    long status = 0;
    curl_easy_getinfo(x->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) x->answered = true;
  }
  return len;
}

std::size_t OnRead(char* buf, std::size_t size, std::size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  return x->source->Read(buf, size * n);
}

struct Headers {
  curl_slist* list = nullptr;
  ~Headers() { curl_slist_free_all(list); }
  bool Add(const std::string& line) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) return false;
    list = next;
    return true;
  }
};

bool HasHeader(const Request& req, std::string_view name) { return req.Header(name) != nullptr; }

// One transfer's handle, taken out of its multi handle and cleaned up on
// every way out, running out of memory half-way included.
struct Easy {
  CURL* h = curl_easy_init();
  CURLM* added = nullptr;
  Easy() = default;
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;
  ~Easy() {
    if (added != nullptr) curl_multi_remove_handle(added, h);
    if (h != nullptr) curl_easy_cleanup(h);
  }
};

// A line break would end the request line or a header line on the wire and
// let the rest of a value (a token, a locale, an address from the command
// line) start a line of its own choosing. A NUL would cut it short.
bool BreaksALine(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Refuses a request that the wire would not carry as it stands. The value is
// not shown: it may be the token.
Status CheckLines(const Request& req) {
  if (BreaksALine(req.URL)) return Fail("invalid request: the address holds a line break");
  for (const auto& [name, value] : req.Headers) {
    if (BreaksALine(name) || BreaksALine(value)) {
      return Fail("invalid request: header \"" + utf8::ToValid(name) + "\" holds a line break");
    }
  }
  return Ok();
}

}  // namespace

std::string MethodWord(std::string_view method) {
  std::string w(method);
  for (std::size_t i = 0; i < w.size(); ++i) {
    w[i] = static_cast<char>(i == 0 ? std::toupper(static_cast<unsigned char>(w[i]))
                                    : std::tolower(static_cast<unsigned char>(w[i])));
  }
  return w;
}

// One connection cache: a multi handle keeps the connections its transfers
// opened, so a later transfer through the same handle reuses them.
struct Transport::Slot {
  CURLM* multi = nullptr;
  Slot() : multi(curl_multi_init()) {}
  ~Slot() {
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
};

Transport::Transport(std::chrono::milliseconds timeout, bool reuse)
    : timeout_(timeout), reuse_(reuse) {
  GlobalInit();
}

Transport::~Transport() = default;

std::unique_ptr<Transport::Slot> Transport::Take() {
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      auto slot = std::move(idle_.back());
      idle_.pop_back();
      return slot;
    }
  }
  return std::make_unique<Slot>();
}

void Transport::Give(std::unique_ptr<Slot> slot) {
  if (!reuse_) return;
  std::lock_guard lock(mu_);
  if (idle_.size() < kMaxIdle) idle_.push_back(std::move(slot));
}

Result<Response> Transport::Send(const Context& ctx, const Request& req, std::size_t maxBody,
                                 BodySource* source) {
  auto transportError = [&](std::string cause) {
    return Fail(MethodWord(req.Method) + " \"" + req.URL + "\": " + cause);
  };

  if (Status s = CheckLines(req); !s) return Fail(s.error());
  // An address that does not parse is refused before anything is sent.
  {
    CURLU* u = curl_url();
    CURLUcode uc = curl_url_set(u, CURLUPART_URL, req.URL.c_str(), CURLU_NON_SUPPORT_SCHEME);
    curl_url_cleanup(u);
    if (uc != CURLUE_OK) {
      return Fail("parse \"" + req.URL + "\": " + curl_url_strerror(uc));
    }
  }
  if (ctx.Done()) return Fail(ctx.Err());

  std::unique_ptr<Slot> slot = Take();
  if (slot->multi == nullptr) return transportError("could not start a transfer");
  Easy handle;
  CURL* easy = handle.h;
  if (easy == nullptr) return transportError("could not start a transfer");

  Exchange x;
  x.easy = easy;
  x.maxBody = maxBody;
  x.source = source;
  char errbuf[CURL_ERROR_SIZE] = {0};

  Headers headers;
  bool ok = true;
  for (const auto& [name, value] : req.Headers) ok = ok && headers.Add(name + ": " + value);
  // libcurl's own defaults that this client never wants on the wire: a
  // catch-all Accept, a form content type for bodies, and the extra round trip
  // of "Expect: 100-continue" before a body.
  if (!HasHeader(req, "Accept")) ok = ok && headers.Add("Accept:");
  if (!HasHeader(req, "Content-Type")) ok = ok && headers.Add("Content-Type:");
  ok = ok && headers.Add("Expect:");
  if (!ok) return transportError("out of memory");

  curl_easy_setopt(easy, CURLOPT_URL, req.URL.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &x);

  if (source != nullptr) {
    // Exact length announced up front: never chunked.
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(source->Size()));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(easy, CURLOPT_READDATA, &x);
    if (req.Method != "PUT") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.Method.c_str());
  } else if (req.HasBody || req.Method == "POST" || req.Method == "PUT" || req.Method == "PATCH") {
    // Methods that carry a body announce an empty one as "Content-Length: 0".
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, req.Body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.Body.size()));
    if (req.Method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.Method.c_str());
  } else if (req.Method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.Method.c_str());
  }

  curl_multi_add_handle(slot->multi, easy);
  handle.added = slot->multi;

  // The context's end wakes the transfer loop at once, wherever it waits.
  std::atomic<bool> canceled{false};
  CURLM* multi = slot->multi;
  Context::Registration reg = ctx.OnCancel([&canceled, multi] {
    canceled.store(true);
    curl_multi_wakeup(multi);
  });

  CURLcode result = CURLE_OK;
  bool finished = false;
  std::string multiFailure;
  while (!canceled.load()) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      multiFailure = curl_multi_strerror(mc);
      break;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        result = msg->data.result;
        finished = true;
      }
    }
    if (finished) break;
    mc = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    if (mc != CURLM_OK) {
      multiFailure = curl_multi_strerror(mc);
      break;
    }
  }
  reg = Context::Registration();

  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_multi_remove_handle(multi, easy);
  handle.added = nullptr;
  // Done with before the slot may go to another request.
  curl_easy_cleanup(easy);
  handle.h = nullptr;

  if (!finished) {
    // An aborted transfer may leave a half-used connection behind; the slot
    // is dropped with it rather than offered to the next request.
    if (canceled.load()) return Fail(ctx.Err());
    return transportError(multiFailure);
  }
  Give(std::move(slot));

  if (result != CURLE_OK && !(x.answered || (x.capped && result == CURLE_WRITE_ERROR))) {
    std::string cause = errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(result);
    return transportError(cause);
  }
  return Response{static_cast<int>(status), std::move(x.body)};
}

}  // namespace velquor::api
