# Base64 and memory streams, byte/digest/key-derivation helpers, AES-CBC, cached file streams, MIME, log.
find_package(OpenSSL 3 REQUIRED)
list(APPEND FOUNDATION_SOURCES
  debug_log.cpp
  process_messages.cpp
  byte_helpers.cpp
  byte_helpers_pbkdf2.cpp
  byte_helpers_sha_x86.cpp
  buffered_file_stream.cpp
  new_encd_decd.cpp
  aes_decrypt.cpp
  mime.cpp
  log_class.cpp
  pc_info.cpp
)
list(APPEND FOUNDATION_TESTS debug_log byte_helpers buffered_file_stream new_encd_decd aes_decrypt mime log_class pc_info)
list(APPEND FOUNDATION_LIBS OpenSSL::Crypto)
