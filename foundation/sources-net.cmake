# Download and installer services, the update check and their shared HTTPS transport.
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
list(APPEND FOUNDATION_SOURCES
  curl_library.cpp
  https_transport.cpp
  download_manager.cpp
  update_check.cpp
  installer_manager.cpp
  installer_platform_linux.cpp
  packagekit_installer.cpp
)
list(APPEND FOUNDATION_TESTS download_manager update_check installer_manager packagekit_installer)
# libcurl is opened at its first use (curl_library.cpp): only its headers are needed to build.
list(APPEND FOUNDATION_INCLUDES ${CURL_INCLUDE_DIRS})
list(APPEND FOUNDATION_LIBS ${CMAKE_DL_LIBS} OpenSSL::Crypto)
# The download and update tests run their own TLS server and gzip its answers; the installer tests run a
# package service of their own on a private bus.
list(APPEND FOUNDATION_TEST_LIBS lumora_testing_net lumora_testing_dbus ZLIB::ZLIB)
