/*
 * Table-driven tests of the toolkit-free device rules. Each case feeds a payload or kind to one
 * function and checks every output field, so a case also pins what stays untouched when input is
 * refused. Arrival reports are built from the separator kSep and file lists from '#' tokens. Each
 * flag is read back by its token to show that only the named ones were set.
 */
#include "mainwindow/device_states.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

// The separator between the fields of an arrival report.
const std::string kSep = "-#*##*#-";

// The cases pin how splitting works: fewer than four fields is ignored, while a fifth field is
// kept inside the name together with its separator, as in "a" + kSep + "b".
TEST(DeviceStates, ArrivalReportTable) {
  struct Case {
    const char* name;
    std::string payload;
    TArrival want;
    TiDeviceType kind;
    std::string udid, displayName;
  } cases[] = {
      {"no separator", "00008110-ABC iPhone14,2 17.1 Anna", TArrival::arIgnored, itNone, "", ""},
      {"empty", "", TArrival::arIgnored, itNone, "", ""},
      {"two fields only", "U1" + kSep + "iPhone14,2", TArrival::arIgnored, itNone, "", ""},
      {"iPhone", "U1" + kSep + "iPhone14,2" + kSep + "17.1" + kSep + "Anna's iPhone", TArrival::arDevice, itiPhone,
       "U1", "Anna's iPhone"},
      {"iPad", "U2" + kSep + "iPad13,1" + kSep + "16.0" + kSep + "Tab", TArrival::arDevice, itiPad, "U2", "Tab"},
      {"iPod touch", "U3" + kSep + "iPod9,1" + kSep + "15.7" + kSep + "Pod", TArrival::arDevice, itiPodTouch, "U3",
       "Pod"},
      {"unknown product type", "U4" + kSep + "Watch6,1" + kSep + "9.0" + kSep + "Watch", TArrival::arUnknownType,
       itNone, "", ""},
      {"letter case of the type matters", "U5" + kSep + "IPHONE" + kSep + "1" + kSep + "x", TArrival::arUnknownType,
       itNone, "", ""},
      {"empty name: the kind's", "U6" + kSep + "iPad8,1" + kSep + "17.0" + kSep, TArrival::arDevice, itiPad, "U6",
       "iPad"},
      {"blank name: the kind's", "U7" + kSep + "iPhone9,1" + kSep + "15.0" + kSep + "  \t", TArrival::arDevice,
       itiPhone, "U7", "iPhone"},
      {"a fifth field stays in the name", "U8" + kSep + "iPhone1,1" + kSep + "3" + kSep + "a" + kSep + "b",
       TArrival::arDevice, itiPhone, "U8", "a" + kSep + "b"},
  };
  // A fresh TArrivedDevice per case, so refused payloads must leave Kind at itNone and the strings
  // empty.
  for (const Case& c : cases) {
    TArrivedDevice d;
    EXPECT_EQ(ParseDeviceArrival(c.payload, d), c.want) << c.name;
    EXPECT_EQ(d.Kind, c.kind) << c.name;
    EXPECT_EQ(d.Identity.udid, c.udid) << c.name;
    EXPECT_EQ(d.DisplayName, c.displayName) << c.name;
  }
}

TEST(DeviceStates, FileListSetsOnlyItsFlags) {
  struct Case {
    const char* name;
    std::string payload;
    bool accepted;
    std::vector<std::string> set;  // names of the flags expected set
  } cases[] = {
      {"library, photo database, 4531", "filelist1#3#12#", true, {"1", "3", "12"}},
      {"nothing copied", "filelist", true, {}},
      {"every token", "filelist1#8#2#11#10#9#12#3#5#7#", true, {"1", "2", "3", "5", "7", "8", "9", "10", "11", "12"}},
      {"unknown and empty tokens ignored", "filelist4#6#13##01#1", true, {"1"}},
      {"another word of any case removed", "filelist1#FileList3#", true, {"1", "3"}},
      {"not a file list", "list1#3#", false, {}},
      {"upper-case start is not one", "FILELIST1#", false, {}},
  };
  // Tokens must match whole: in "filelist4#6#13##01#1" neither "13" nor "01" sets token 1's flag;
  // only the final "1" does.
  for (const Case& c : cases) {
    TiDevice d;
    EXPECT_EQ(ApplyFileList(c.payload, d), c.accepted) << c.name;
    // Each flag is paired with its token, so a case lists only the tokens it expects set and every
    // other flag must stay false.
    const std::pair<std::string, bool> flags[] = {
        {"1", d.F_PhotossqliteCopied},   {"2", d.F_120x120ithmbCopied},
        {"3", d.F_PhotoDatabaseCopied},  {"5", d.F_BTH_5Copied},
        {"7", d.F_BTH_7Copied},          {"8", d.F_158x158ithmbCopied},
        {"9", d.F_iOS7_4031ithmbCopied}, {"10", d.F_iOS7_4132ithmbCopied},
        {"11", d.F_240x240ithmbCopied},  {"12", d.F_iOS15_4531ithmbCopied},
    };
    for (const auto& [token, value] : flags) {
      const bool want = std::find(c.set.begin(), c.set.end(), token) != c.set.end();
      EXPECT_EQ(value, want) << c.name << " token " << token;
    }
  }
  // An earlier-set flag must survive a new list that does not name its token.
  TiDevice kept;
  kept.F_BTH_5Copied = true;
  ApplyFileList("filelist1#", kept);
  EXPECT_TRUE(kept.F_BTH_5Copied) << "flags are only ever set";
}

// Checks the texts produced for each kind, including itNone, whose name is empty but still counts
// as a name.
TEST(DeviceStates, NamesCaptionsRowsAndTexts) {
  struct Case {
    TiDeviceType kind;
    const char* name;
    const char* gone;
    const char* comes;
    TStatusRow row;
  } cases[] = {
      {itiPodTouch, "iPod Touch", "iPod Touch Disconnected", "iPod Touch Connected, Reading Data ...",
       TStatusRow::srPhone},
      {itiPhone, "iPhone", "iPhone Disconnected", "iPhone Connected, Reading Data ...", TStatusRow::srPhone},
      {itiPad, "iPad", "iPad Disconnected", "iPad Connected, Reading Data ...", TStatusRow::srPhone},
      {itiPodMAC, "Mac Formatted iPod", "Mac Formatted iPod Disconnected",
       "Mac Formatted iPod Connected, Reading Data ...", TStatusRow::srMac},
      {itiPodWindows, "iPod", "iPod Disconnected", "iPod Connected, Reading Data ...", TStatusRow::srPod},
      {itNone, "", "", "", TStatusRow::srNone},
  };
  for (const Case& c : cases) {
    // Starting from "kept" shows that DeviceTypeName overwrites the name, even with "" for itNone.
    std::string name = "kept";
    EXPECT_TRUE(DeviceTypeName(c.kind, name));
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(DeviceGoneCaption(c.kind), c.gone);
    EXPECT_EQ(DeviceComesCaption(c.kind), c.comes);
    EXPECT_EQ(StatusRowOf(c.kind), c.row);
  }
  // The iTunes kinds get no name, so the string keeps "kept" and the caption is empty, while their
  // status row is still srPhone.
  for (TiDeviceType kind : {itiTunes, itiTunesCache}) {
    std::string name = "kept";
    EXPECT_FALSE(DeviceTypeName(kind, name));
    EXPECT_EQ(name, "kept");
    EXPECT_EQ(DeviceGoneCaption(kind), "");
    EXPECT_EQ(StatusRowOf(kind), TStatusRow::srPhone);  // every other kind shows on the iPhone row
  }

  // icNone shares "Not Connected" with icDetecting; only the action text tells them apart.
  struct Texts {
    TiDeviceConnectType state;
    const char* status;
    const char* action;
  } texts[] = {{icConnected, "Connected", "Disconnect It"},
               {icDetecting, "Not Connected", "Skip Detect"},
               {icDisconnected, "Disconnected", "Redetect Now"},
               {icNone, "Not Connected", "Detect Now"}};
  for (const Texts& t : texts) {
    EXPECT_EQ(ConnectionStatusTexts(t.state).Status, t.status);
    EXPECT_EQ(ConnectionStatusTexts(t.state).Action, t.action);
  }
}

// The same kind gives the "unplug" wording with "An" and "new"; different kinds name the old one
// for 'Disconnect It'.
TEST(DeviceStates, SecondDeviceNotice) {
  EXPECT_EQ(MoreThanOneDeviceNote(itiPhone, itiPhone),
            (std::vector<std::string>{
                "More Than One iDevice Detected", "1. An iPhone detected while a connection with iPhone already exists",
                "2. If you would like read this new iPhone", "3. Please unplug the old one from computer",
                "4. Then click 'Redetect Now' on iPhone"}));
  // itiPodWindows is named "iPod" here, not "iPod Touch", which belongs to itiPodTouch.
  EXPECT_EQ(MoreThanOneDeviceNote(itiPad, itiPodWindows),
            (std::vector<std::string>{"More Than One iDevice Detected",
                                      "1. iPod detected while a connection with iPad already exists",
                                      "2. If you would like read this iPod", "3. Please click 'Disconnect It' on iPad",
                                      "4. Then click 'Redetect Now' on iPod"}));
}

}  // namespace
}  // namespace lumora
