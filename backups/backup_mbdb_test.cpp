/*
 * Tests TBackupMBDB by building manifests with the MbdbBuilder helpers, writing them into a
 * temporary folder and reading them through the photo or message reader. Before each test, the
 * fixture points BackupInfo at its own flags, so the flags a reading sets can be checked. Atom()
 * looks an atom up and records a failure when it is absent. The cases cover the linked trees,
 * media chains and flags, field encodings, broken manifests (which must leave nothing read),
 * writing records back and searching.
 */
#include "backups/backup_mbdb.h"

#include <gtest/gtest.h>

#include "testing/plist/mbdb_builder.h"
#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

using namespace testing;

// Builds expected hexadecimal strings, such as Repeat("AB", 20) for a 20-byte hash.
std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

class MBDBTest : public ::testing::Test {
 protected:
  // Set before any reading, so each reading in a test fills this fixture's flags.
  void SetUp() override { mbdb.BackupInfo = &flags; }

  // Places the bytes in the test's temporary folder under name and returns the full path, which
  // the readers take.
  std::string Write(const Bytes& bytes, const std::string& name = "Manifest.mbdb") {
    const std::string file = dir_ / name;
    WriteFileBytes(file, bytes);
    return file;
  }
  bool ReadPhoto(const std::vector<MbdbRecord>& records) { return mbdb.ReadMBDBForPhoto(Write(BuildMbdb(records))); }
  // Returns nullptr when the look-up fails, after recording the failure together with the name.
  PBackupMBDBAtom Atom(const std::string& name, TBackupAtomType type = atFile) {
    PBackupMBDBAtom atom = nullptr;
    EXPECT_TRUE(mbdb.GetAtom(name, type, atom)) << name;
    return atom;
  }
  Bytes FileBytes(const std::string& file) { return testsupport::ReadBytes(file); }

  testsupport::TempDir dir_{"lumora_mbdb"};
  TBackupMBDB mbdb;
  TBackupExistFlags flags;
};

// Seven files (four images, Photos.sqlite, top.plist and x.plist), four directories, one link and
// two domain roots: the counts the first test expects. Every parent is listed before its children.
std::vector<MbdbRecord> CameraRoll() {
  return {MbdbDomainRoot("CameraRollDomain"),
          MbdbDir("CameraRollDomain", "Media"),
          MbdbDir("CameraRollDomain", "Media/DCIM"),
          MbdbDir("CameraRollDomain", "Media/DCIM/100APPLE"),
          MbdbDir("CameraRollDomain", "Media/PhotoData"),
          MbdbFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.JPG", 100),
          MbdbFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0002.jpeg", 200),
          MbdbFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0003.HEIC", 300),
          MbdbFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0004.png", 400),
          MbdbFile("CameraRollDomain", "Media/PhotoData/Photos.sqlite", 5000),
          MbdbLink("CameraRollDomain", "Media/DCIM/latest", "100APPLE"),
          MbdbFile("CameraRollDomain", "top.plist"),
          MbdbDomainRoot("AppDomain-com.example.app"),
          MbdbFile("AppDomain-com.example.app", "Library/Prefs/x.plist")};
}

TEST_F(MBDBTest, ReadsTreesChainsAndFlags) {
  ASSERT_TRUE(ReadPhoto(CameraRoll()));
  EXPECT_EQ(mbdb.FFilesCount, 7);
  EXPECT_EQ(mbdb.FDirsCount, 4);
  EXPECT_EQ(mbdb.FDomainsCount, 2);
  EXPECT_EQ(mbdb.FSymlinksCount, 1);
  // The folder keeps a trailing slash, and the file name is stored bare.
  EXPECT_EQ(mbdb.FBackupPath, dir_.Path() + "/");
  EXPECT_EQ(mbdb.FBackupMBDBFileName, "Manifest.mbdb");

  PBackupMBDBAtom photos = Atom("CameraRollDomain/Media/PhotoData/Photos.sqlite");
  // The stored file's name, computed as the header describes and written in lower case.
  EXPECT_EQ(photos->FbackupFileName, "12b144c0bd44f2b3dffd9186d3f9c05b917cee25");
  EXPECT_EQ(photos->FatomUFType, atufDBfile);
  EXPECT_EQ(photos->Fdisplayname, "Photos.sqlite");
  EXPECT_EQ(photos->Fdirnamelong, "Media/PhotoData");
  EXPECT_EQ(photos->Ffilelen, 5000u);
  // The builder's default hash, read back as upper-case hexadecimal with two digits per byte.
  EXPECT_EQ(photos->Fdatahash, Repeat("AB", 20));
  // Finding Photos.sqlite during a photo reading sets this flag.
  EXPECT_TRUE(flags.ExistPhotoSqlite);

  // Any letter case finds an atom.
  EXPECT_EQ(Atom("cameraROLLdomain/media/photodata/PHOTOS.SQLITE"), photos);
  // Starts non-null, so the test shows that a failed look-up resets the result to nullptr.
  PBackupMBDBAtom none = photos;
  EXPECT_FALSE(mbdb.GetAtom("CameraRollDomain/nothing", atFile, none));
  EXPECT_EQ(none, nullptr);
  // atUnknown matches no kind, even for a domain that exists.
  EXPECT_FALSE(mbdb.GetAtom("CameraRollDomain", atUnknown, none));

  // Parents: a file at the top of its domain hangs from the domain root, listed as domain + "/".
  PBackupMBDBAtom root = Atom("CameraRollDomain", atDomain);
  // The domain root is also listed among directories as domain + "/".
  EXPECT_EQ(Atom("CameraRollDomain/", atDir), root);
  EXPECT_EQ(Atom("CameraRollDomain/top.plist")->FparentAtom, root);
  EXPECT_EQ(root->FparentAtom, nullptr);
  EXPECT_EQ(root->Fdisplayname, "CameraRollDomain");
  PBackupMBDBAtom media = Atom("CameraRollDomain/Media", atDir);
  EXPECT_EQ(media->FparentAtom, root);
  EXPECT_EQ(Atom("CameraRollDomain/Media/DCIM/100APPLE", atDir)->FparentAtom,
            Atom("CameraRollDomain/Media/DCIM", atDir));
  EXPECT_EQ(Atom("CameraRollDomain/Media/DCIM/100APPLE", atDir)->Fdisplayname, "100APPLE");
  EXPECT_EQ(photos->FparentAtom, Atom("CameraRollDomain/Media/PhotoData", atDir));
  PBackupMBDBAtom link = Atom("CameraRollDomain/Media/DCIM/latest");
  EXPECT_EQ(link->FatomType, atSymlink);
  EXPECT_EQ(link->Flinktarget, "100APPLE");
  EXPECT_EQ(link->FparentAtom, Atom("CameraRollDomain/Media/DCIM", atDir));
  EXPECT_EQ(root->FchildAtoms.size(), 2u);  // top.plist, Media

  // Media chains: the newest file heads its kind's chain and alone carries the count.
  PBackupMBDBAtom third = mbdb.FTopAtomInUFTypePicture;
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->Fdisplayname, "IMG_0004.png");
  EXPECT_EQ(third->FTopAtomInUFTypeCounter, 3u);
  // Pictures are pushed onto the head as they are read, so the chain runs newest first. With three
  // pictures, the head holds the count 3 and every later link holds 0.
  EXPECT_EQ(third->FnextatomInSameUFType->Fdisplayname, "IMG_0002.jpeg");
  EXPECT_EQ(third->FnextatomInSameUFType->FTopAtomInUFTypeCounter, 0u);
  EXPECT_EQ(third->FnextatomInSameUFType->FnextatomInSameUFType->FTopAtomInUFTypeCounter, 0u);
  // The chain ends after three links because the HEIC file is not counted as a picture.
  EXPECT_EQ(third->FnextatomInSameUFType->FnextatomInSameUFType->FnextatomInSameUFType, nullptr);
  PBackupMBDBAtom heic = Atom("CameraRollDomain/Media/DCIM/100APPLE/IMG_0003.HEIC");
  // This reader does not give HEIC the picture kind, so the file falls into the unknown kind,
  // shown as "Others".
  EXPECT_EQ(heic->FatomUFType, atufUnknown);
  EXPECT_EQ(heic->GetAtomUFTypeString(), "Others");
  EXPECT_EQ(third->GetAtomUFTypeString(), "Picture");

  // The app domain enters the list without its "AppDomain-" prefix; CameraRollDomain does not
  // enter it.
  ASSERT_EQ(mbdb.AtomAppsList().Count(), 1);
  EXPECT_EQ(mbdb.AtomAppsList().Strings(0), "com.example.app");
}

TEST_F(MBDBTest, MessageFlags) {
  TBackupExistFlags before;
  before.ExistPhotoSqlite = true;
  // The photo flag starts set, to show that a message reading leaves other uses' flags alone.
  flags = before;
  ASSERT_TRUE(mbdb.ReadMBDBForMessage(Write(
      BuildMbdb({MbdbDomainRoot("HomeDomain"), MbdbDir("HomeDomain", "Library"), MbdbDir("HomeDomain", "Library/SMS"),
                 MbdbFile("HomeDomain", "Library/SMS/sms.db"), MbdbDomainRoot("AppDomain-com.tencent.xin"),
                 MbdbFile("AppDomain-com.tencent.xin", "Documents/MM.sqlite")}))));
  EXPECT_TRUE(flags.ExistSMSiOS);
  EXPECT_FALSE(flags.ExistWeChat);
  EXPECT_FALSE(flags.ExistWhatsAppiOS);
  EXPECT_TRUE(flags.ExistPhotoSqlite);  // not this use's flag
  // A missing parent is traced and leaves the atom outside every tree.
  EXPECT_EQ(Atom("AppDomain-com.tencent.xin/Documents/MM.sqlite")->FparentAtom, nullptr);
}

TEST_F(MBDBTest, FieldEncodings) {
  // A length of 2^40 needs more than 32 bits, so this checks the full 64-bit length field.
  MbdbRecord file = MbdbFile("D", "a/long.bin", 1ULL << 40);
  file.dataHash = Bytes(300, 0x0F);  // longer than 255 bytes: read whole
  file.wrappedKey = Bytes(60, 0x11);
  file.protectionClass = 3;
  file.properties = {{"com.apple.assetsd.UUID", Bytes{1, 2, 3}}, {"x", Bytes(0)}};
  MbdbRecord emptyHash = MbdbFile("D", "a/zero");
  emptyHash.dataHash = Bytes();
  emptyHash.linkTarget = "";  // a length of 0, not the mark
  MbdbRecord unknown = MbdbFile("D", "a/socket");
  // 0xC000 in the type bits marks a socket, a kind the reader drops, as checked below.
  unknown.mode = 0xC1A4;
  // The directory is stored with a trailing slash, and the last file name holds raw non-ASCII
  // bytes, including a lone 0xFF. That file still counts, so there are 3 files with long.bin and
  // zero, while the socket is dropped.
  ASSERT_TRUE(ReadPhoto({MbdbDomainRoot("D"), MbdbDir("D", "a/"), file, unknown, emptyHash,
                         MbdbFile("D", "a/\xC3\xA9t\xC3\xA9\xFF.txt")}));
  PBackupMBDBAtom atom = Atom("D/a/long.bin");
  EXPECT_EQ(atom->Fdatahash, Repeat("0F", 300));
  // 60 key bytes make 80 base64 characters, broken into lines of 76 with CR LF.
  EXPECT_EQ(atom->Funknown1_Base64.substr(76, 2), "\r\n");
  EXPECT_EQ(atom->Ffilelen, 1ULL << 40);
  EXPECT_EQ(atom->Fflag, 3);
  ASSERT_EQ(atom->Fproperties.size(), 2u);
  EXPECT_EQ(atom->Fproperties[0].propname, "com.apple.assetsd.UUID");
  // The property's value, the bytes 1, 2 and 3, in base64.
  EXPECT_EQ(atom->Fproperties[0].propval_Base64, "AQID");
  EXPECT_EQ(atom->FparentAtom, Atom("D/a", atDir));  // the directory's trailing "/" is dropped
  PBackupMBDBAtom zero = Atom("D/a/zero");
  EXPECT_EQ(zero->Fdatahash, "");
  // An empty link target is stored as a two-byte length of 0.
  EXPECT_EQ(zero->FlinktargetBytes, (Bytes{0, 0}));
  // An empty data hash is likewise a zero length rather than the empty mark.
  EXPECT_EQ(Atom("D/a/zero")->FdatahashBytes, (Bytes{0, 0}));
  // The builder's default file has no link target, stored as FF FF, the empty mark.
  EXPECT_EQ(atom->FlinktargetBytes, (Bytes{0xFF, 0xFF}));
  PBackupMBDBAtom gone = nullptr;
  EXPECT_FALSE(mbdb.GetAtom("D/a/socket", atFile, gone));  // unknown kinds are dropped
  EXPECT_EQ(mbdb.FFilesCount, 3);
}

TEST_F(MBDBTest, PathOfFFFFIsALength) {
  // In the path, FF FF is a length of 65535, not the empty mark.
  Bytes bytes = BuildMbdb({MbdbDomainRoot("D")});
  // The record's bytes are appended after a manifest that holds only the domain root.
  const Bytes record = MbdbRecordBytes(MbdbFile("D", std::string(65535, 'p')));
  bytes.insert(bytes.end(), record.begin(), record.end());
  ASSERT_TRUE(mbdb.ReadMBDBForPhoto(Write(bytes)));
  EXPECT_EQ(mbdb.FFilesCount, 1);
  // 65535 path bytes plus the two-byte length make a raw field of 65537 bytes.
  EXPECT_EQ(Atom("D/" + std::string(65535, 'p'))->FfilenameBytes.size(), 65537u);
}

TEST_F(MBDBTest, BrokenManifestsFail) {
  const Bytes good = BuildMbdb(CameraRoll());
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases = {
      {"wrong magic", BuildMbdb(CameraRoll(), "mbdx")}, {"magic only", Bytes{'m', 'b', 'd', 'b'}}, {"empty", Bytes{}}};
  // Cuts one byte short, twenty bytes short, and after 7 bytes. Each cut leaves something
  // incomplete, so each must fail the whole reading.
  for (size_t cut : {good.size() - 1, good.size() - 20, size_t{7}}) {
    cases.push_back({"truncated", Bytes(good.begin(), good.begin() + static_cast<long>(cut))});
  }
  // The same mbdb is reused: after each failure, no atom, count or flag is left, even when most
  // records, Photos.sqlite among them, came before the cut.
  for (const Case& c : cases) {
    EXPECT_FALSE(mbdb.ReadMBDBForPhoto(Write(c.bytes))) << c.name;
    EXPECT_EQ(mbdb.FAtomFilesList.Count(), 0) << c.name;
    EXPECT_EQ(mbdb.FFilesCount, 0) << c.name;
    EXPECT_FALSE(flags.ExistPhotoSqlite);
  }
  EXPECT_FALSE(mbdb.ReadMBDBForPhoto(dir_ / "missing.mbdb"));
  // A manifest with no records is fine.
  EXPECT_TRUE(mbdb.ReadMBDBForPhoto(Write(BuildMbdb({}))));
}

TEST_F(MBDBTest, WriteBackAndSearch) {
  // In tree order (parents before children) the written file equals the one read.
  std::vector<MbdbRecord> records = {MbdbDomainRoot("A"), MbdbFile("A", "one.jpg"),
                                     MbdbDir("A", "sub"), MbdbFile("A", "sub/two.jpg"),
                                     MbdbDomainRoot("B"), MbdbFile("B", "three.mov")};
  // A property on one record checks that properties are written back byte for byte.
  records[1].properties = {{"p", Bytes{9}}};
  const Bytes original = BuildMbdb(records);
  ASSERT_TRUE(mbdb.ReadMBDBForPhoto(Write(original)));
  const std::string all = dir_ / "all.mbdb";
  // A null domain list writes every domain, and in tree order the output equals the input.
  EXPECT_EQ(mbdb.WriteMBDB(all, nullptr), 0);
  EXPECT_EQ(FileBytes(all), original);

  rtl::TStringList domains;
  // Lower-case "b" still selects domain B, because domain matching ignores case.
  domains.Add("b");
  const std::string onlyB = dir_ / "b.mbdb";
  EXPECT_EQ(mbdb.WriteMBDB(onlyB, &domains), 0);
  EXPECT_EQ(FileBytes(onlyB), BuildMbdb({records[4], records[5]}));
  // A folder that does not exist cannot be written, so the call returns -1.
  EXPECT_EQ(mbdb.WriteMBDB(dir_ / "no/such/dir/x.mbdb", nullptr), -1);

  rtl::THashedStringList names;
  names.Add("two.jpg");
  names.Add("sub");
  names.Add("three.mov");
  // Searches files in every domain. two.jpg is name 0 and three.mov is name 2, while sub is a
  // directory and is left out, so the texts are "0" and "2".
  mbdb.Search(names, nullptr, msoFiles);
  ASSERT_EQ(mbdb.FSearchAtoms.Count(), 2);
  EXPECT_EQ(mbdb.FSearchAtoms.Strings(0), "0");
  EXPECT_EQ(mbdb.FSearchAtoms.Strings(1), "2");
  // Searching from A's root for directories only finds sub alone, and the entry's object is that
  // atom.
  mbdb.Search(names, Atom("A", atDomain), msoDirs);
  ASSERT_EQ(mbdb.FSearchAtoms.Count(), 1);
  EXPECT_EQ(static_cast<TBackupMBDBAtom*>(mbdb.FSearchAtoms.Objects(0)), Atom("A/sub", atDir));
  EXPECT_FALSE(mbdb.CreateNewBackup(dir_.Path()));
}

}  // namespace
}  // namespace lumora
