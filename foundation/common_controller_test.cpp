/*
 * Tests the controller's stores through its public calls only. Each test starts and ends with no
 * instance, so C() reaches a fresh controller, and FreeInstance runs the destructor that several
 * tests check. Objects and timers handed to the controller count their own destruction in tallies
 * the test owns, so a test can tell when, and how often, each is freed. TearDown also resets the
 * GUI hooks and the format settings that some tests change, so the next test sees the invariant
 * settings and no timer factory.
 */
#include "foundation/common_controller.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/format_settings.h"

namespace lumora {
namespace {

class ControllerTest : public ::testing::Test {
 protected:
  // Frees any controller left behind, so values from an earlier test cannot reach this one.
  void SetUp() override { TCommonController::FreeInstance(); }
  // The controller is freed first, while the hooks that made its timers are still set; the hooks
  // and the invariant format settings are restored after that.
  void TearDown() override {
    TCommonController::FreeInstance();
    GuiHooks() = TGuiHooks{};
    rtl::SetFormatSettings(rtl::InvariantFormatSettings());
  }
  // Goes through GetInstance on every call, so after a FreeInstance inside a test it reaches a
  // new, empty controller.
  TCommonController& C() { return *TCommonController::GetInstance(); }
};

// Counts its destruction in a shared tally.
class Tracked : public rtl::TObject {
 public:
  // Keeps a reference, so the tally must outlive every Tracked, including those the controller
  // frees during FreeInstance.
  explicit Tracked(int& freed) : freed_(freed) {}
  ~Tracked() override { ++freed_; }

 private:
  int& freed_;
};

TEST_F(ControllerTest, GetInstanceIsOneObjectUntilFreed) {
  TCommonController* first = TCommonController::GetInstance();
  EXPECT_EQ(first, TCommonController::GetInstance());
  first->SetString("k", "v");
  TCommonController::FreeInstance();
  // The value set before FreeInstance is gone and the default comes back, which shows the second
  // instance is a new one.
  EXPECT_EQ(TCommonController::GetInstance()->GetString("k", "fresh"), "fresh");
}

// Each row: what the name holds before (nothing or a text), the getter called with a default, what it
// must return, the text left stored, and what a second call with another default returns.
struct TypedCase {
  const char* what;
  std::optional<std::string> before;
  // Returns the getter's result as text ("T"/"F" for Booleans), so one row type covers every
  // getter; second selects the row's second default.
  std::function<std::string(TCommonController&, bool second)> get;
  std::string result;
  std::string stored;
  std::string secondResult;
};

TEST_F(ControllerTest, TypedVariablesParseOrStickTheirDefault) {
  auto boolGet = [](bool d1, bool d2) {
    return [=](TCommonController& c, bool second) { return c.GetBool("v", second ? d2 : d1) ? "T" : "F"; };
  };
  auto intGet = [](int32_t d1, int32_t d2) {
    return [=](TCommonController& c, bool second) { return std::to_string(c.GetInteger("v", second ? d2 : d1)); };
  };
  auto int64Get = [](int64_t d1, int64_t d2) {
    return [=](TCommonController& c, bool second) { return std::to_string(c.GetInt64("v", second ? d2 : d1)); };
  };
  auto floatGet = [](double d1, double d2) {
    return [=](TCommonController& c, bool second) {
      return rtl::FloatToStr(c.GetExtended("v", second ? d2 : d1), rtl::InvariantFormatSettings());
    };
  };
  auto strGet = [](std::string d1, std::string d2) {
    return [=](TCommonController& c, bool second) { return c.GetString("v", second ? d2 : d1); };
  };
  // For example, in "bool yes, default true" the text "yes" is no Boolean, so true is stored as
  // "-1", and the second call with default false still reads true; in "int plus sign" "+12" parses
  // to 12 and its text stays as it is, because only a failing read rewrites the text.
  const std::vector<TypedCase> cases = {
      {"bool missing", std::nullopt, boolGet(true, false), "T", "-1", "T"},
      {"bool missing false", std::nullopt, boolGet(false, true), "F", "0", "F"},
      {"bool yes is no Boolean", "yes", boolGet(false, true), "F", "0", "F"},
      {"bool yes, default true", "yes", boolGet(true, false), "T", "-1", "T"},
      {"bool TRUE", "TRUE", boolGet(false, false), "T", "TRUE", "T"},
      {"bool fAlSe", "fAlSe", boolGet(true, true), "F", "fAlSe", "F"},
      {"bool number", "5", boolGet(false, false), "T", "5", "T"},
      {"bool zero", "0", boolGet(true, true), "F", "0", "F"},
      {"bool empty", "", boolGet(true, false), "T", "-1", "T"},
      {"int missing", std::nullopt, intGet(5, 7), "5", "5", "5"},
      {"int stored", "-42", intGet(5, 7), "-42", "-42", "-42"},
      {"int too big", "2147483648", intGet(1, 2), "1", "1", "1"},
      {"int trailing text", "12abc", intGet(3, 4), "3", "3", "3"},
      // Only decimal text is an integer here; the runtime's hexadecimal forms are not.
      {"int dollar hex", "$1F", intGet(3, 4), "3", "3", "3"},
      {"int 0x hex", "0x10", intGet(3, 4), "3", "3", "3"},
      {"int x hex", "x10", intGet(3, 4), "3", "3", "3"},
      {"int signed hex", "-$1", intGet(3, 4), "3", "3", "3"},
      {"int plus sign", "+12", intGet(3, 4), "12", "+12", "12"},
      {"int64 dollar hex", "$7FFFFFFFFFFFFFFF", int64Get(8, 9), "8", "8", "8"},
      {"int64 0X hex", "0X10", int64Get(8, 9), "8", "8", "8"},
      {"int64 max", "9223372036854775807", int64Get(1, 2), "9223372036854775807", "9223372036854775807",
       "9223372036854775807"},
      {"int64 overflow", "9223372036854775808", int64Get(-1, 2), "-1", "-1", "-1"},
      {"int64 missing", std::nullopt, int64Get(6000000000, 1), "6000000000", "6000000000", "6000000000"},
      {"float stored", "2.25", floatGet(1, 2), "2.25", "2.25", "2.25"},
      {"float junk", "abc", floatGet(1.5, 2), "1.5", "1.5", "1.5"},
      {"float whole", std::nullopt, floatGet(2.0, 3), "2", "2", "2"},
      {"string missing", std::nullopt, strGet("x", "y"), "x", "x", "x"},
      {"string stored empty", "", strGet("x", "y"), "", "", ""},
  };
  for (const TypedCase& tc : cases) {
    SCOPED_TRACE(tc.what);
    // A new controller for each row, so "v" is either missing or holds only the row's text.
    TCommonController::FreeInstance();
    if (tc.before) C().SetString("v", *tc.before);
    EXPECT_EQ(tc.get(C(), false), tc.result);
    EXPECT_EQ(C().GetString("v", "<none>"), tc.stored);
    // The second default differs from the first, so a matching second result shows that the first
    // call's value stuck.
    EXPECT_EQ(tc.get(C(), true), tc.secondResult);
  }
}

TEST_F(ControllerTest, SettersWriteTheTextForms) {
  C().SetBool("b1", true);
  C().SetBool("b0", false);
  C().SetInteger("i", -7);
  C().SetInt64("l", INT64_MIN);
  C().SetExtended("f", 0.1);
  C().SetExtended("g", 1.0 / 3.0);
  EXPECT_EQ(C().GetString("b1", ""), "-1");
  EXPECT_EQ(C().GetString("b0", ""), "0");
  EXPECT_EQ(C().GetString("i", ""), "-7");
  EXPECT_EQ(C().GetString("l", ""), "-9223372036854775808");
  EXPECT_EQ(C().GetString("f", ""), "0.1");
  // 1/3 is written with 15 significant digits, so every digit after the fifteenth three is cut.
  EXPECT_EQ(C().GetString("g", ""), "0.333333333333333");
  C().SetString("i", "replaced");
  // SetString and the typed getters share one store; "replaced" does not parse, so 9 is returned
  // and stored.
  EXPECT_EQ(C().GetInteger("i", 9), 9);
}

TEST_F(ControllerTest, ExtendedUsesTheUserDecimalSeparator) {
  rtl::TFormatSettings comma = rtl::InvariantFormatSettings();
  comma.DecimalSeparator = ',';
  // Switches the user settings to a comma separator; TearDown puts the invariant ones back.
  rtl::SetFormatSettings(comma);
  C().SetExtended("f", 1.5);
  EXPECT_EQ(C().GetString("f", ""), "1,5");
  EXPECT_DOUBLE_EQ(C().GetExtended("f", 0), 1.5);
  // A point is not this locale's separator: the default replaces the text.
  C().SetString("p", "1.5");
  EXPECT_DOUBLE_EQ(C().GetExtended("p", 3), 3);
  EXPECT_EQ(C().GetString("p", ""), "3");
}

TEST_F(ControllerTest, AddIntegerCountsFromItsDefault) {
  // Missing name: the default 1 is stored and returned without adding IncValue.
  EXPECT_EQ(C().AddInteger("ErrorInt", 1, 1), 1);
  EXPECT_EQ(C().AddInteger("ErrorInt", 1, 1), 2);
  // 2 + 5 = 7.
  EXPECT_EQ(C().AddInteger("ErrorInt", 5, 1), 7);
  C().SetString("bad", "x");
  EXPECT_EQ(C().AddInteger("bad", 10, 4), 4);
  EXPECT_EQ(C().GetString("bad", ""), "4");
  C().SetInteger("top", INT32_MAX);
  // INT32_MAX + 1 wraps to INT32_MIN instead of falling back to the default.
  EXPECT_EQ(C().AddInteger("top", 1, 0), INT32_MIN);
  C().SetString("hex", "$10");
  // "$10" is no decimal integer, so the default 1 is stored and returned with no increment.
  EXPECT_EQ(C().AddInteger("hex", 1, 1), 1);
}

TEST_F(ControllerTest, DataTravelsAsBase64) {
  const std::string foobar = "foobar";
  C().SetData("d", foobar.data(), static_cast<int64_t>(foobar.size()));
  // Standard base64: the six bytes of "foobar" form two three-byte groups, which give eight
  // characters and no padding.
  EXPECT_EQ(C().GetString("d", ""), "Zm9vYmFy");

  // A fixed seed gives the same bytes on every run; 1000 bytes make a text long enough that a
  // line-wrapping encoder would have broken it.
  std::mt19937 rng(7);
  rtl::TBytes random(1000);
  for (auto& b : random) b = static_cast<uint8_t>(rng());
  C().SetData("r", random.data(), static_cast<int64_t>(random.size()));
  EXPECT_EQ(C().GetString("r", "").find_first_of("\r\n"), std::string::npos);
  // Starts non-empty to show that GetData empties Value before it decodes.
  rtl::TBytes back{1, 2, 3};
  ASSERT_TRUE(C().GetData("r", back));
  EXPECT_EQ(back, random);

  // The decoder skips the line break, the blank and the '*' and still yields "foobar".
  C().SetString("noisy", "Zm9v\r\n Ym*Fy");
  ASSERT_TRUE(C().GetData("noisy", back));
  EXPECT_EQ(std::string(back.begin(), back.end()), "foobar");

  // A missing name reads as an empty text, which is then stored.
  EXPECT_FALSE(C().GetData("missing", back));
  // Value is emptied even though GetData returns false.
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(C().GetString("missing", "<none>"), "");
  // DelVariable removes the empty text that the read stored, so the default is visible again.
  C().DelVariable("missing");
  EXPECT_EQ(C().GetString("missing", "<none>"), "<none>");
}

TEST_F(ControllerTest, ReplacedObjectStaysAliveUntilTheControllerGoes) {
  int freed = 0;
  auto* first = new Tracked(freed);
  auto* second = new Tracked(freed);
  C().SetObject("OBJECT_X", first);
  C().SetObject("OBJECT_X", second);
  EXPECT_EQ(freed, 0);  // a caller may still hold the first
  EXPECT_EQ(C().GetObject("OBJECT_X", nullptr), second);
  // The first object sits on the retired list until the controller is freed.
  EXPECT_EQ(C().RetiredObjectCount(), 1);
  // Setting the same object again retires nothing; taking a retired one back un-retires it.
  C().SetObject("OBJECT_X", second);
  C().SetObject("OBJECT_Y", first);
  EXPECT_EQ(C().RetiredObjectCount(), 0);
  TCommonController::FreeInstance();
  // Each object is freed exactly once: second under OBJECT_X, first under OBJECT_Y.
  EXPECT_EQ(freed, 2);
}

// One object under two keys: replacing it under one key must not retire it while the other still holds it,
// and freeing it through the other key must take it off the retired list, or the controller frees it twice.
TEST_F(ControllerTest, ObjectHeldUnderTwoKeysIsFreedOnce) {
  int freed = 0;
  auto* a = new Tracked(freed);
  auto* b = new Tracked(freed);
  C().SetObject("k1", a);
  C().SetObject("k2", a);
  C().SetObject("k1", b);
  ASSERT_EQ(C().RetiredObjectCount(), 0);  // k2 still holds a
  EXPECT_EQ(C().GetObject("k2"), a);
  C().DelObject("k2");
  // a is freed at once, since no key holds it any more.
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(C().RetiredObjectCount(), 0);
  TCommonController::FreeInstance();
  // Only b remains, under k1, and it is freed with the controller.
  EXPECT_EQ(freed, 2);
}

TEST_F(ControllerTest, DeletingOneOfTwoKeysKeepsTheSharedObject) {
  int freed = 0;
  auto* a = new Tracked(freed);
  C().SetObject("k1", a);
  C().SetObject("k2", a);
  C().DelObject("k1");
  ASSERT_EQ(freed, 0);  // k2 still hands it out
  EXPECT_EQ(C().GetObject("k1"), nullptr);
  EXPECT_EQ(C().GetObject("k2"), a);
  C().ReleaseObject("k2");
  EXPECT_EQ(freed, 1);
  // An object retired, taken back and retired again is freed once, with the controller.
  auto* c = new Tracked(freed);
  C().SetObject("k3", c);
  // Replacing c under k3 retires it, since no other key holds it.
  C().SetObject("k3", new Tracked(freed));
  // Taking c back under k4 takes it off the retired list; replacing it again retires it once more,
  // so it appears on the list only once.
  C().SetObject("k4", c);
  C().SetObject("k4", new Tracked(freed));
  EXPECT_EQ(C().RetiredObjectCount(), 1);
  TCommonController::FreeInstance();
  // a, c and the two replacements: four objects, each freed once.
  EXPECT_EQ(freed, 4);
}

TEST_F(ControllerTest, DelAndReleaseFreeTheObject) {
  int freed = 0;
  // A stack object that is never handed to the controller; it serves only as the default GetObject
  // returns.
  Tracked fallback(freed);
  C().SetObject("a", new Tracked(freed));
  C().SetObject("b", new Tracked(freed));
  C().DelObject("a");
  EXPECT_EQ(freed, 1);
  C().ReleaseObject("b");
  EXPECT_EQ(freed, 2);
  C().DelObject("a");  // missing: nothing
  EXPECT_EQ(C().GetObject("a", &fallback), &fallback);
  EXPECT_EQ(C().ObjectCount(), 0);  // the default was not stored
}

// Frees another entry of the controller from its own destructor.
class Meddler : public rtl::TObject {
 public:
  // Reaches the controller while FreeInstance is running and deletes another of its keys; the test
  // expects the Tracked object under that key to be freed exactly once.
  ~Meddler() override { TCommonController::GetInstance()->DelObject("zzz"); }
};

TEST_F(ControllerTest, FreeingSurvivesObjectsThatCallBack) {
  int freed = 0;
  // In the map's order "aaa" sorts before "zzz", so a walk in key order reaches the Meddler while
  // "zzz" is still stored.
  C().SetObject("aaa", new Meddler());
  C().SetObject("zzz", new Tracked(freed));
  TCommonController::FreeInstance();
  EXPECT_EQ(freed, 1);
}

TEST_F(ControllerTest, SharedSplitterListsAreRefilled) {
  rtl::TStringList* list = C().GetStringList("a, b", ',');
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->Strings(0), "a");
  // The blank after the delimiter is kept.
  EXPECT_EQ(list->Strings(1), " b");
  rtl::TStringList* again = C().GetStringList("\"x,y\";z", ';');
  EXPECT_EQ(again, list);  // the first result changed under its holder
  ASSERT_EQ(list->Count(), 2);
  // The quoted field keeps its comma and loses its quotes.
  EXPECT_EQ(list->Strings(0), "x,y");
  EXPECT_EQ(list->Strings(1), "z");

  // Delimiter '\0' selects the line list; CR LF, LF and CR each end a line.
  rtl::TStringList* lines = C().GetStringList("l1\r\nl2\nl3\rl4", '\0');
  EXPECT_NE(lines, list);
  ASSERT_EQ(lines->Count(), 4);
  EXPECT_EQ(lines->Strings(3), "l4");
  // Both lists are kept in the object store under their OBJECT_ keys.
  EXPECT_EQ(C().GetObject("OBJECT_StringDelimiter", nullptr), list);
  EXPECT_EQ(C().GetObject("OBJECT_StringList", nullptr), lines);
}

class FakeTimer : public ITimer {
 public:
  struct Log {
    int created = 0, stoppedWhileEnabled = 0, destroyed = 0;
  };
  explicit FakeTimer(Log& log) : log_(log) { ++log_.created; }
  ~FakeTimer() override { ++log_.destroyed; }
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool value) override {
    // Counts only real stops, an enabled timer turned off, so the test can see that the controller
    // stops its timers when freed.
    if (enabled_ && !value) ++log_.stoppedWhileEnabled;
    enabled_ = value;
  }
  uint32_t Interval() const override { return interval_; }
  void SetInterval(uint32_t ms) override { interval_ = ms; }

 private:
  Log& log_;
  bool enabled_ = true;  // the controller must hand timers out disabled whatever the toolkit does
  uint32_t interval_ = 0;
};

TEST_F(ControllerTest, TimersAreNamedOwnedAndStoppedOnFree) {
  FakeTimer::Log log;
  // The lambda captures log by reference, so log must outlive the controller that is freed below.
  GuiHooks().CreateTimer = [&log] { return std::make_unique<FakeTimer>(log); };
  ITimer* t = C().GetTimer("TIMER_A");
  // Disabled although FakeTimer starts enabled: the controller turns it off.
  EXPECT_FALSE(t->Enabled());
  EXPECT_EQ(C().GetTimer("TIMER_A"), t);
  C().GetTimer("TIMER_B");
  // Two names give two timers; asking for the same name again made none.
  EXPECT_EQ(log.created, 2);
  t->SetInterval(50);
  t->SetEnabled(true);
  // Takes the count so far, so the check below sees only the stop made by FreeInstance.
  const int stopsBefore = log.stoppedWhileEnabled;
  TCommonController::FreeInstance();
  EXPECT_EQ(log.stoppedWhileEnabled, stopsBefore + 1);
  EXPECT_EQ(log.destroyed, 2);
}

TEST_F(ControllerTest, TimersWithoutToolkitKeepTheirSettings) {
  // No CreateTimer hook is set here, and GetTimer still returns a timer that keeps its interval
  // and enabled state.
  ITimer* t = C().GetTimer("TIMER_X");
  t->SetInterval(250);
  t->SetEnabled(true);
  EXPECT_EQ(C().GetTimer("TIMER_X")->Interval(), 250u);
  EXPECT_TRUE(C().GetTimer("TIMER_X")->Enabled());
}

class FakeControl : public IControl {
 public:
  int Left() const override { return 0; }
  int Top() const override { return 0; }
  int Width() const override { return 0; }
  int Height() const override { return 0; }
  void SetLeft(int) override {}
  void SetTop(int) override {}
  IControl* Parent() const override { return nullptr; }
  bool Visible() const override { return visible; }
  void Repaint() override { ++repaints; }
  // Public, so the test can hide a control and count its repaints.
  bool visible = true;
  int repaints = 0;
};

TEST_F(ControllerTest, MaskRegistry) {
  FakeControl shown, hidden;
  hidden.visible = false;
  C().AddControlNeedMask("PanelTop", &shown);
  C().AddControlNeedMask("PanelBottom", &hidden);
  EXPECT_FALSE(C().GetControlsIsAvailable("PanelTop"));  // overlay off
  C().SetControlsIsAvailable(true);
  EXPECT_EQ(shown.repaints, 0);  // writing the flag repaints nothing
  EXPECT_TRUE(C().GetControlsIsAvailable("PanelTop"));
  // An empty name is refused, and names match only with their exact case.
  EXPECT_FALSE(C().GetControlsIsAvailable(""));
  EXPECT_FALSE(C().GetControlsIsAvailable("paneltop"));
  C().RepaintControlsNeedMask();
  EXPECT_EQ(shown.repaints, 1);
  EXPECT_EQ(hidden.repaints, 0);
  C().DelControlNeedMask("PanelTop");
  C().DelControlNeedMask("PanelBottom");
  C().DelControlNeedMask("Never");
  // Each delete repainted only the visible registered control; the hidden control and the unknown
  // name repainted nothing.
  EXPECT_EQ(shown.repaints, 2);
  EXPECT_EQ(hidden.repaints, 0);
  EXPECT_FALSE(C().GetControlsIsAvailable("PanelTop"));
  C().AddControlNeedMask("PanelTop", &shown);
  TCommonController::FreeInstance();
  // Freeing the controller does not repaint controls that are still registered.
  EXPECT_EQ(shown.repaints, 2);
}

TEST_F(ControllerTest, AdditionalInfoStoresNothingOnRead) {
  EXPECT_EQ(C().GetAdditionalInfo("n", 3), 3);
  // The first read stored nothing, so the second default is returned.
  EXPECT_EQ(C().GetAdditionalInfo("n", 4), 4);
  C().SetAdditionalInfo("TOrbNotifier_Bar_MinWidth", 120);
  EXPECT_EQ(C().GetAdditionalInfo("TOrbNotifier_Bar_MinWidth", 0), 120);
  // Integers and texts live apart; a text and a Boolean of one key share a slot.
  EXPECT_EQ(C().GetAdditionalInfo("TOrbNotifier_Bar_MinWidth", "none"), "none");
  C().SetAdditionalInfo("k", "text");
  EXPECT_EQ(C().GetAdditionalInfo("k", ""), "text");
  EXPECT_TRUE(C().GetAdditionalInfo("k", true));  // does not parse: the default
  EXPECT_FALSE(C().GetAdditionalInfo("k", false));
  C().SetAdditionalInfo("k", true);
  // true is kept as the text "-1" in the slot it shares with texts.
  EXPECT_EQ(C().GetAdditionalInfo("k", std::string()), "-1");
  EXPECT_TRUE(C().GetAdditionalInfo("k", false));
  // Additional info has its own store; the named variables stay empty.
  EXPECT_EQ(C().VariableCount(), 0);
}

}  // namespace
}  // namespace lumora
