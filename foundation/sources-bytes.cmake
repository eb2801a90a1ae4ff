# Base64 and memory streams, byte/digest/key-derivation helpers, AES-CBC, cached file streams, MIME, log.
find_package(OpenSSL 3 REQUIRED)
list(APPEND FOUNDATION_SOURCES debug_log.cpp process_messages.cpp byte_helpers.cpp)
list(APPEND FOUNDATION_TESTS debug_log byte_helpers)
list(APPEND FOUNDATION_LIBS OpenSSL::Crypto)
