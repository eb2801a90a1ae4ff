# Base64 and memory streams, byte/digest/key-derivation helpers, AES-CBC, cached file streams, MIME, log.
list(APPEND FOUNDATION_SOURCES debug_log.cpp)
list(APPEND FOUNDATION_TESTS debug_log)
