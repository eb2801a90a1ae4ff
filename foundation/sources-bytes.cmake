# Base64 and memory streams, byte/digest/key-derivation helpers, AES-CBC, cached file streams, MIME, log.
# list(APPEND FOUNDATION_SOURCES x.cpp)   list(APPEND FOUNDATION_TESTS x)   list(APPEND FOUNDATION_LIBS ...)
