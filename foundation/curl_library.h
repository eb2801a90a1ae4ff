#pragma once
// libcurl, opened when the first transfer needs it instead of at start: the library and those it needs in turn
// (TLS, Kerberos, LDAP, SSH, IDN) took about 5 ms of every start, and the window is up long before the first
// request goes out. Only the functions the program calls are looked up.
#include <curl/curl.h>

#include <string>

namespace lumora {

struct TCurlLibrary {
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLHcode (*easy_header)(CURL*, const char*, size_t, unsigned int, int, curl_header**);
  void (*easy_cleanup)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
};

// The library, opened and set up (curl_global_init) once, whatever thread asks first; null when it cannot be
// opened or lacks a function, with the reason in *error. It stays open until the program ends.
const TCurlLibrary* CurlLibrary(std::string* error = nullptr);

}  // namespace lumora
