// Whether this program is built with the address sanitizer, as GCC and clang each say it: for the few tests
// that measure memory, which the sanitizer's quarantine keeps from going back.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define LUMORA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMORA_ADDRESS_SANITIZER 1
#endif
#endif
