# The backup folder half of the subsystem: keybag and decryption, Manifest.db, one backup folder, the
# backups manager and its root links. Included from CMakeLists.txt after lumora_backups is declared.
find_package(OpenSSL 3 REQUIRED)
target_sources(lumora_backups PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rfc3394.cpp
  ${CMAKE_CURRENT_LIST_DIR}/curve25519.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backup_keybag.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backup_db.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backup_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/backup_info_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/itunes_backups_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ntfs_links.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stored_file_decrypt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pumped_worker.cpp
)
target_link_libraries(lumora_backups PUBLIC lumora_sqlite lumora_win OpenSSL::Crypto)

lumora_add_test(backups_keybag_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_keybag_test.cpp
  LIBS lumora_backups lumora_testing_backup)
lumora_add_test(backups_backup_info_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_info_test.cpp
  LIBS lumora_backups lumora_testing_backup)
lumora_add_test(backups_backup_manifest_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_manifest_test.cpp
  LIBS lumora_backups lumora_testing_backup)
lumora_add_test(backups_backup_info_message_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_info_message_test.cpp
  LIBS lumora_backups lumora_testing_backup)
lumora_add_test(backups_backup_unlock_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_unlock_test.cpp
  LIBS lumora_backups lumora_testing_backup)
lumora_add_test(backups_itunes_backups_manager_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/itunes_backups_manager_test.cpp
  LIBS lumora_backups lumora_testing_backup)
lumora_add_test(backups_backup_samples_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_samples_test.cpp
  LIBS lumora_backups nlohmann_json::nlohmann_json LABELS samples)
