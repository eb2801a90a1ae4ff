# Download and installer services.
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
list(APPEND FOUNDATION_SOURCES
  download_manager.cpp
  installer_manager.cpp
  installer_platform_linux.cpp
)
list(APPEND FOUNDATION_TESTS download_manager installer_manager)
list(APPEND FOUNDATION_LIBS CURL::libcurl OpenSSL::Crypto)
# The download tests run their own TLS server and gzip its answers.
list(APPEND FOUNDATION_TEST_LIBS OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB)
