#pragma once
// Enumerations shared by the backup readers (Manifest.mbdb, Manifest.db, the backup folder) and the flags
// a manifest reader sets on the backup it reads for.

namespace lumora {

// The name a backup stores the photo library's Photos.sqlite under: the SHA-1 of its domain and path,
// "CameraRollDomain-Media/PhotoData/Photos.sqlite".
inline constexpr const char* kPhotosSqliteID = "12b144c0bd44f2b3dffd9186d3f9c05b917cee25";

enum TBackupEncryptStatus { besNotEncrtped, besEncrypted, besDecrypted };

enum TBackupAtomType { atDomain, atDir, atFile, atSymlink, atUnknown };

enum TBackupAtomUFType { atufPicture, atufVideo, atufAudio, atufDBfile, atufConfig, atufUnknown };

// What a manifest reader learns about the files a backup holds. The backup folder object derives from it,
// so a manifest can set the flags without knowing that class.
struct TBackupExistFlags {
  bool ExistPhotoSqlite = false;
  bool ExistSMSiOS = false;
  bool ExistWhatsAppiOS = false;
  bool ExistWABusinessiOS = false;
  bool ExistMessengeriOS = false;
  bool ExistWeChat = false;
};

}  // namespace lumora
