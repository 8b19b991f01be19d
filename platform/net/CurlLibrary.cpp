// The HTTP and FTP clients' libcurl, loaded when the first transfer needs it rather than at
// program start: linked in, libcurl and its TLS, Kerberos and LDAP libraries are mapped and
// relocated before the first window can show. These are the libcurl functions the clients
// call; each hands over to the library's own.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace {

struct CurlLibrary {
  CURLcode (*globalInit)(long) = nullptr;
  CURL* (*easyInit)() = nullptr;
  void (*easyCleanup)(CURL*) = nullptr;
  void (*easyReset)(CURL*) = nullptr;
  CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easyPerform)(CURL*) = nullptr;
  CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
  const char* (*easyStrerror)(CURLcode) = nullptr;
  curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
  void (*slistFreeAll)(curl_slist*) = nullptr;
  bool loaded = false;
};

template <class F>
bool Take(void* handle, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(handle, name));
  return f != nullptr;
}

const CurlLibrary& Curl() {
  static CurlLibrary curl;
  static std::once_flag once;
  std::call_once(once, [] {
    void* h = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!h) return;
    CurlLibrary c;
    c.loaded = Take(h, "curl_global_init", c.globalInit) && Take(h, "curl_easy_init", c.easyInit) &&
               Take(h, "curl_easy_cleanup", c.easyCleanup) && Take(h, "curl_easy_reset", c.easyReset) &&
               Take(h, "curl_easy_setopt", c.easySetopt) && Take(h, "curl_easy_perform", c.easyPerform) &&
               Take(h, "curl_easy_getinfo", c.easyGetinfo) && Take(h, "curl_easy_strerror", c.easyStrerror) &&
               Take(h, "curl_slist_append", c.slistAppend) && Take(h, "curl_slist_free_all", c.slistFreeAll);
    if (c.loaded) curl = c;  // the library stays loaded for the process's life
  });
  return curl;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  const CurlLibrary& c = Curl();
  return c.loaded ? c.globalInit(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  const CurlLibrary& c = Curl();
  return c.loaded ? c.easyInit() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
  if (handle) Curl().easyCleanup(handle);
}

void curl_easy_reset(CURL* handle) {
  if (handle) Curl().easyReset(handle);
}

// Every option takes one value, whose type its number gives (the ranges of curl.h): a long,
// an object or function pointer, or a 64-bit offset.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  if (!handle) return CURLE_BAD_FUNCTION_ARGUMENT;
  const CurlLibrary& c = Curl();
  va_list args;
  va_start(args, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = c.easySetopt(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_OFF_T) {
    code = c.easySetopt(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_BLOB) {
    code = c.easySetopt(handle, option, va_arg(args, curl_off_t));
  } else {
    code = c.easySetopt(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return code;
}

CURLcode curl_easy_perform(CURL* handle) {
  return handle ? Curl().easyPerform(handle) : CURLE_BAD_FUNCTION_ARGUMENT;
}

// Every item is read into the one pointer given.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  if (!handle) return CURLE_BAD_FUNCTION_ARGUMENT;
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return Curl().easyGetinfo(handle, info, out);
}

const char* curl_easy_strerror(CURLcode code) {
  const CurlLibrary& c = Curl();
  return c.loaded ? c.easyStrerror(code) : "libcurl (libcurl.so.4) could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const CurlLibrary& c = Curl();
  return c.loaded ? c.slistAppend(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (list) Curl().slistFreeAll(list);
}

}  // extern "C"
