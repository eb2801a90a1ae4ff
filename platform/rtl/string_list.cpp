/*
 * Keeps a vector of text entries, each with an object pointer, and builds on it sorted insertion
 * by binary search, an in-place quicksort, name=value access, delimited and line-broken text, and
 * UTF-8/UTF-16 loading and saving. Each method that changes the entries brackets the change with
 * Changing and Changed, which fire OnChanging and OnChange only while updateCount_ is zero. Bulk
 * operations wrap their steps in BeginUpdate/EndUpdate, so listeners see one pair of events.
 * THashedStringList overrides Changed to mark its two hashes stale and rebuilds them on the next
 * lookup. When ownsObjects_ is set, Delete, Clear and the destructor delete the entries' objects.
 */
#include "platform/rtl/string_list.h"

#include <utility>

#include "platform/rtl/sys_utils.h"
#include "platform/rtl/text_encoding.h"

namespace rtl {

namespace {
// Marked noreturn, so CheckIndex and the other callers need no path after a failed check.
[[noreturn]] void ListError(const std::string& message) { throw EStringListError(message); }
}  // namespace

TStringList::~TStringList() {
  if (ownsObjects_) {
    for (Item& item : items_) delete item.object;
  }
}

// Valid indexes are 0 .. Count - 1, so on an empty list every index raises.
void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) ListError("List index out of bounds (" + std::to_string(index) + ")");
}

const std::string& TStringList::Strings(int index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].text;
}

void TStringList::SetStrings(int index, const std::string& text) {
  // Changing a text in place could break the order that Find's binary search depends on.
  if (sorted_) ListError("Operation not allowed on sorted list");
  CheckIndex(index);
  Changing();
  items_[static_cast<std::size_t>(index)].text = text;
  Changed();
}

TObject* TStringList::Objects(int index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].object;
}

void TStringList::SetObjects(int index, TObject* object) {
  CheckIndex(index);
  Changing();
  items_[static_cast<std::size_t>(index)].object = object;
  Changed();
}

// Does no bounds check: AddObject passes Count or Find's insertion point, and InsertObject checks
// 0 .. Count first.
void TStringList::InsertItem(int index, const std::string& text, TObject* object) {
  Changing();
  items_.insert(items_.begin() + index, Item{text, object});
  Changed();
}

int TStringList::AddObject(const std::string& text, TObject* object) {
  // Starting at Count makes an unsorted list append; on a sorted list Find overwrites index with
  // the entry found or the insertion point.
  int index = Count();
  if (sorted_ && Find(text, index)) {
    // The new object is neither stored nor deleted here, even when the list owns its objects.
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) ListError("String list does not allow duplicates");
  }
  InsertItem(index, text, object);
  return index;
}

void TStringList::InsertObject(int index, const std::string& text, TObject* object) {
  if (sorted_) ListError("Operation not allowed on sorted list");
  if (index < 0 || index > Count()) ListError("List index out of bounds (" + std::to_string(index) + ")");
  InsertItem(index, text, object);
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  Changing();
  TObject* object = items_[static_cast<std::size_t>(index)].object;
  // The entry is erased before its object is deleted, so the list never holds a pointer to a freed
  // object.
  items_.erase(items_.begin() + index);
  if (ownsObjects_) delete object;
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  // Swapping into a local empties the list before any object is deleted; an already empty list
  // returns early and fires no events.
  std::vector<Item> old;
  old.swap(items_);
  if (ownsObjects_) {
    for (Item& item : old) delete item.object;
  }
  Changed();
}

void TStringList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  std::swap(items_[static_cast<std::size_t>(index1)], items_[static_cast<std::size_t>(index2)]);
  Changed();
}

void TStringList::Move(int curIndex, int newIndex) {
  // Returning before the sorted check means a move onto the same index never raises, even on a
  // sorted list.
  if (curIndex == newIndex) return;
  // Checked before anything moves, so a refused move loses nothing.
  if (sorted_) ListError("Operation not allowed on sorted list");
  CheckIndex(curIndex);
  // Both indexes are checked against the full list, so after erasing, newIndex is still at most
  // the shortened size: [a,b,c] Move(0,2) erases to [b,c] and inserts at 2, giving [b,c,a].
  CheckIndex(newIndex);
  BeginUpdate();
  Changing();
  Item item = std::move(items_[static_cast<std::size_t>(curIndex)]);
  items_.erase(items_.begin() + curIndex);
  items_.insert(items_.begin() + newIndex, std::move(item));
  Changed();
  EndUpdate();
}

void TStringList::Assign(const TStringList& source) {
  // Without this, Clear would empty the source before it is copied.
  if (&source == this) return;
  BeginUpdate();
  Clear();
  nameValueSeparator_ = source.nameValueSeparator_;
  delimiter_ = source.delimiter_;
  quoteChar_ = source.quoteChar_;
  strictDelimiter_ = source.strictDelimiter_;
  lineBreak_ = source.lineBreak_;
  caseSensitive_ = source.caseSensitive_;
  duplicates_ = source.duplicates_;
  // Taken over as they stand: the source is in its own order already.
  sorted_ = false;
  // With sorted_ false, AddObject appends in the source's order and does not consult Find or the
  // duplicates rule, so no entry is dropped.
  AddStrings(source);
  sorted_ = source.sorted_;
  EndUpdate();
}

void TStringList::AddStrings(const TStringList& source) {
  BeginUpdate();
  for (int i = 0; i < source.Count(); ++i) AddObject(source.Strings(i), source.Objects(i));
  EndUpdate();
}

int TStringList::CompareStrings(const std::string& a, const std::string& b) const {
  return caseSensitive_ ? AnsiCompareStr(a, b) : AnsiCompareText(a, b);
}

int TStringList::IndexOf(const std::string& text) {
  // A sorted list finds the match by binary search; an unsorted one scans and returns the first
  // equal entry under the current case rule.
  if (sorted_) {
    int index = 0;
    return Find(text, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i) {
    if (CompareStrings(items_[static_cast<std::size_t>(i)].text, text) == 0) return i;
  }
  return -1;
}

int TStringList::IndexOfName(const std::string& name) {
  for (int i = 0; i < Count(); ++i) {
    const std::string& text = items_[static_cast<std::size_t>(i)].text;
    // Entries without the separator have no name and are skipped.
    const std::size_t at = text.find(nameValueSeparator_);
    if (at != std::string::npos && CompareStrings(text.substr(0, at), name) == 0) return i;
  }
  return -1;
}

int TStringList::IndexOfObject(const TObject* object) const {
  for (int i = 0; i < Count(); ++i) {
    if (items_[static_cast<std::size_t>(i)].object == object) return i;
  }
  return -1;
}

bool TStringList::Find(const std::string& text, int& index) {
  bool found = false;
  int low = 0;
  int high = Count() - 1;
  while (low <= high) {
    // Low only ever rises and high only ever falls, so the loop ends with low at the first entry
    // not less than text unless an equal entry stops it early.
    const int mid = (low + high) / 2;
    const int c = CompareStrings(items_[static_cast<std::size_t>(mid)].text, text);
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
      if (c == 0) {
        found = true;
        // Setting low to mid, with high already mid - 1, ends the loop at once, so index is the
        // equal entry met first. With dupAccept the search keeps going left: ["a","b","b","c"] for
        // "b" ends with low 1.
        if (duplicates_ != dupAccept) low = mid;
      }
    }
  }
  index = low;
  return found;
}

void TStringList::QuickSort(int left, int right, const TStringListSortCompare& compare) {
  while (left < right) {
    int i = left;
    int j = right;
    // compare receives indexes, not texts, so the partition must keep track of where the pivot
    // entry sits as swaps move it.
    int pivot = (left + right) / 2;
    do {
      while (compare(*this, i, pivot) < 0) ++i;
      while (compare(*this, j, pivot) > 0) --j;
      if (i <= j) {
        if (i != j) std::swap(items_[static_cast<std::size_t>(i)], items_[static_cast<std::size_t>(j)]);
        // The pivot entry moved with the swap.
        if (pivot == i)
          pivot = j;
        else if (pivot == j)
          pivot = i;
        ++i;
        --j;
      }
    } while (i <= j);
    // Recurse into the smaller part, loop over the larger one.
    if (j - left < right - i) {
      if (left < j) QuickSort(left, j, compare);
      left = i;
    } else {
      if (i < right) QuickSort(i, right, compare);
      right = j;
    }
  }
}

void TStringList::CustomSort(const TStringListSortCompare& compare) {
  // A list with fewer than two entries is returned early and fires no change events.
  if (sorted_ || Count() < 2) return;
  Changing();
  QuickSort(0, Count() - 1, compare);
  Changed();
}

void TStringList::Sort() {
  // CustomSort returns at once when sorted_ is true, which is why SetSorted sorts before setting
  // the flag and SetCaseSensitive clears it around Sort.
  CustomSort([](TStringList& list, int a, int b) {
    return list.CompareStrings(list.items_[static_cast<std::size_t>(a)].text,
                               list.items_[static_cast<std::size_t>(b)].text);
  });
}

void TStringList::SetSorted(bool value) {
  if (value == sorted_) return;
  if (value) Sort();
  sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (value == caseSensitive_) return;
  caseSensitive_ = value;
  if (sorted_) {
    // The order depends on the case rule, so a sorted list is re-sorted under the new one.
    sorted_ = false;
    Sort();
    sorted_ = true;
  }
}

// ---- Names and values ----

std::string TStringList::Names(int index) const {
  const std::string& text = Strings(index);
  const std::size_t at = text.find(nameValueSeparator_);
  // Only the first separator splits: "a=b=c" has name "a".
  return at == std::string::npos ? std::string() : text.substr(0, at);
}

std::string TStringList::Values(const std::string& name) {
  const int index = IndexOfName(name);
  return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStringList::SetValues(const std::string& name, const std::string& value) {
  // An empty value deletes the entry. A new name goes through Add, so a sorted list puts it in
  // place; an existing one goes through SetStrings, which raises on a sorted list.
  int index = IndexOfName(name);
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  const std::string entry = name + nameValueSeparator_ + value;
  if (index < 0) {
    Add(entry);
  } else {
    SetStrings(index, entry);
  }
}

std::string TStringList::ValueFromIndex(int index) const {
  // A negative index gives an empty value rather than raising; other indexes are still checked by
  // Strings.
  if (index < 0) return {};
  const std::string& text = Strings(index);
  const std::size_t at = text.find(nameValueSeparator_);
  // Everything after the first separator: "a=b=c" gives "b=c".
  return at == std::string::npos ? std::string() : text.substr(at + 1);
}

void TStringList::SetValueFromIndex(int index, const std::string& value) {
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  if (index < 0) {
    // With no entry to name, the value is added under an empty name, e.g. "=v".
    Add(std::string(1, nameValueSeparator_) + value);
    return;
  }
  // An entry without a separator has an empty name, so "abc" with value "v" becomes "=v".
  SetStrings(index, Names(index) + nameValueSeparator_ + value);
}

// ---- Delimited text ----

namespace {
// Bytes 1 .. 32 only. NUL is tested on its own when quoting, and bytes of 0x80 and above are never
// blank, so multi-byte UTF-8 passes through.
bool IsBlank(char c) { return c != 0 && static_cast<unsigned char>(c) <= ' '; }
}  // namespace

std::string TStringList::DelimitedText() const { return DelimitedTextWith(delimiter_, quoteChar_, strictDelimiter_); }

std::string TStringList::DelimitedTextWith(char delimiter, char quoteChar, bool strict) const {
  // Reading an empty text gives no entries at all, so a single empty entry is written as two
  // quotes, which read back as one empty entry.
  if (Count() == 1 && items_[0].text.empty()) return std::string(2, quoteChar);
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    const std::string& text = items_[static_cast<std::size_t>(i)].text;
    bool quote = false;
    for (const char c : text) {
      if (c == quoteChar || c == delimiter || c == 0 || (!strict && IsBlank(c))) {
        quote = true;
        break;
      }
    }
    if (i > 0) out.push_back(delimiter);
    if (!quote) {
      out += text;
      continue;
    }
    out.push_back(quoteChar);
    for (const char c : text) {
      out.push_back(c);
      // The quote is doubled inside the quoted item: a"b becomes "a""b".
      if (c == quoteChar) out.push_back(c);
    }
    out.push_back(quoteChar);
  }
  return out;
}

void TStringList::SetDelimitedText(std::string_view text) {
  BeginUpdate();
  Clear();
  std::size_t p = 0;
  const std::size_t n = text.size();
  auto skipBlanks = [&] {
    if (!strictDelimiter_) {
      while (p < n && IsBlank(text[p])) ++p;
    }
  };
  skipBlanks();
  while (p < n) {
    std::string item;
    // After a closing quote the loop starts the next item even without a delimiter: "a"b reads as
    // two entries.
    if (text[p] == quoteChar_) {
      // Up to the closing quote; doubled quotes stand for one; an unclosed quote runs to the end.
      ++p;
      while (p < n) {
        if (text[p] == quoteChar_) {
          if (p + 1 < n && text[p + 1] == quoteChar_) {
            item.push_back(quoteChar_);
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item.push_back(text[p++]);
      }
    } else {
      const std::size_t start = p;
      while (p < n && text[p] != delimiter_ && (strictDelimiter_ || !IsBlank(text[p]))) ++p;
      item.assign(text.substr(start, p - start));
    }
    Add(item);
    skipBlanks();
    if (p < n && text[p] == delimiter_) {
      // A delimiter at the very end adds one empty entry, since no item follows it; "a," gives
      // ["a",""]. Two delimiters in a row give an empty item through the unquoted branch: "a,,b"
      // gives ["a","","b"].
      if (p + 1 == n) Add(std::string());
      ++p;
      skipBlanks();
    }
  }
  EndUpdate();
}

std::string TStringList::CommaText() const { return DelimitedTextWith(',', '"', false); }

void TStringList::SetCommaText(std::string_view text) {
  const char delimiter = delimiter_;
  const char quote = quoteChar_;
  const bool strict = strictDelimiter_;
  delimiter_ = ',';
  quoteChar_ = '"';
  strictDelimiter_ = false;
  // The list's own settings are put back on both paths, including when Add raises, for instance
  // dupError on a sorted list.
  try {
    SetDelimitedText(text);
  } catch (...) {
    delimiter_ = delimiter;
    quoteChar_ = quote;
    strictDelimiter_ = strict;
    throw;
  }
  delimiter_ = delimiter;
  quoteChar_ = quote;
  strictDelimiter_ = strict;
}

// ---- Text ----

std::string TStringList::Text() const {
  std::string out;
  for (const Item& item : items_) {
    out += item.text;
    // The last entry is followed by a line break too; an empty list gives an empty string.
    out += lineBreak_;
  }
  return out;
}

void TStringList::SetText(std::string_view text) {
  BeginUpdate();
  Clear();
  // Any of the standard breaks splits at CR, LF and CR LF alike, so "a\r\n\r\nb" gives
  // ["a","","b"].
  const bool standard = lineBreak_ == "\r\n" || lineBreak_ == "\n" || lineBreak_ == "\r" || lineBreak_.empty();
  std::size_t p = 0;
  const std::size_t n = text.size();
  while (p < n) {
    if (standard) {
      const std::size_t start = p;
      while (p < n && text[p] != '\r' && text[p] != '\n') ++p;
      Add(std::string(text.substr(start, p - start)));
      if (p < n && text[p] == '\r') ++p;
      if (p < n && text[p] == '\n') ++p;
    } else {
      // Any other break splits only at its exact bytes: with "|", "a|b|" gives ["a","b"], since
      // the loop ends when p reaches n.
      const std::size_t at = text.find(lineBreak_, p);
      const std::size_t end = at == std::string_view::npos ? n : at;
      Add(std::string(text.substr(p, end - p)));
      p = at == std::string_view::npos ? n : at + lineBreak_.size();
    }
  }
  EndUpdate();
}

// ---- Files and streams ----

void TStringList::LoadFromStream(TStream& stream) {
  const int64_t size = stream.Size() - stream.Position();
  // A position past the end gives a negative size, taken as zero; the buffer is then trimmed to
  // the bytes Read actually returned.
  std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) bytes.resize(static_cast<std::size_t>(stream.Read(bytes.data(), size)));
  std::string_view view(bytes);
  std::string text;
  if (view.substr(0, 3) == "\xEF\xBB\xBF") {
    text.assign(view.substr(3));
  } else if (view.substr(0, 2) == "\xFF\xFE") {
    text = Utf16ToUtf8(Utf16LeBytesToString(view.data() + 2, view.size() - 2, false));
  } else if (view.substr(0, 2) == "\xFE\xFF") {
    std::u16string units;
    // Big-endian pairs: FE FF 00 41 gives U+0041. An odd final byte is dropped by the i + 1 bound.
    for (std::size_t i = 2; i + 1 < view.size(); i += 2) {
      units.push_back(
          static_cast<char16_t>((static_cast<unsigned char>(view[i]) << 8) | static_cast<unsigned char>(view[i + 1])));
    }
    text = Utf16ToUtf8(units);
  } else if (IsValidUtf8(view)) {
    text = std::move(bytes);
  } else {
    // Only text that is not valid UTF-8 reaches AnsiToUtf8.
    text = AnsiToUtf8(view);
  }
  SetText(text);
}

void TStringList::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TStringList::SaveToStream(TStream& stream) const {
  if (writeBOM_) stream.WriteBuffer("\xEF\xBB\xBF", 3);
  const std::string text = Text();
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

void TStringList::SaveToFile(const std::string& fileName) const {
  const std::string text = Text();
  SaveBytesToFile(fileName, writeBOM_ ? "\xEF\xBB\xBF" + text : text);
}

// ---- Updates ----

void TStringList::BeginUpdate() {
  // Only the outermost BeginUpdate fires OnChanging; inner calls just nest.
  if (updateCount_ == 0) Changing();
  ++updateCount_;
}

void TStringList::EndUpdate() {
  // A call with no open update is ignored, so the counter never goes negative.
  if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}

void TStringList::Changing() {
  // Inside an update the outer BeginUpdate/EndUpdate pair stands for all the changes.
  if (updateCount_ == 0 && OnChanging) OnChanging(this);
}

void TStringList::Changed() {
  if (updateCount_ == 0 && OnChange) OnChange(this);
}

// ---- TStringHash ----

TStringHash::TStringHash(int size) : buckets_(static_cast<std::size_t>(size > 0 ? size : 1)) {}

std::vector<TStringHash::Entry>& TStringHash::Bucket(const std::string& key) {
  // buckets_ is never empty, since the constructor takes at least one bucket, so the modulo is
  // always defined.
  return buckets_[std::hash<std::string>{}(key) % buckets_.size()];
}

const std::vector<TStringHash::Entry>& TStringHash::Bucket(const std::string& key) const {
  return buckets_[std::hash<std::string>{}(key) % buckets_.size()];
}

void TStringHash::Add(const std::string& key, int value) { Bucket(key).push_back(Entry{key, value}); }

void TStringHash::Clear() {
  for (auto& bucket : buckets_) bucket.clear();
}

void TStringHash::Remove(const std::string& key) {
  auto& bucket = Bucket(key);
  // Searching from the back removes the key added last, the same one ValueOf finds.
  for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
    if (it->key == key) {
      // std::next(it).base() is the forward iterator to the element it points at.
      bucket.erase(std::next(it).base());
      return;
    }
  }
}

// Only updates an existing key; returns false and adds nothing when it is absent.
bool TStringHash::Modify(const std::string& key, int value) {
  auto& bucket = Bucket(key);
  for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
    if (it->key == key) {
      it->value = value;
      return true;
    }
  }
  return false;
}

int TStringHash::ValueOf(const std::string& key) const {
  const auto& bucket = Bucket(key);
  for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
    if (it->key == key) return it->value;
  }
  return -1;
}

// ---- THashedStringList ----

std::string THashedStringList::Key(const std::string& text) const {
  // When case-insensitive, "abc" and "ABC" give one key.
  return CaseSensitive() ? text : AnsiUpperCase(text);
}

void THashedStringList::Changed() {
  // The hashes go stale even inside an update, because the entries change whether or not listeners
  // are told.
  valueHashValid_ = false;
  nameHashValid_ = false;
  TStringList::Changed();
}

int THashedStringList::IndexOf(const std::string& text) {
  // SetCaseSensitive fires no change on an unsorted list, so the rule the hash was built with is
  // compared as well.
  if (!valueHashValid_ || hashedCaseSensitive_ != CaseSensitive()) {
    valueHash_.Clear();
    // Indexes are added in order and ValueOf finds the key added last, so among equal texts the
    // highest index wins.
    for (int i = 0; i < Count(); ++i) valueHash_.Add(Key(Strings(i)), i);
    valueHashValid_ = true;
    // hashedCaseSensitive_ is shared by both hashes: once it moves to the current rule, a name
    // hash built under the old rule would look current, so it is marked stale here.
    nameHashValid_ = nameHashValid_ && hashedCaseSensitive_ == CaseSensitive();
    hashedCaseSensitive_ = CaseSensitive();
  }
  return valueHash_.ValueOf(Key(text));
}

int THashedStringList::IndexOfName(const std::string& name) {
  // Names depend on the separator, and changing it fires no change, so it is compared too.
  if (!nameHashValid_ || hashedCaseSensitive_ != CaseSensitive() || hashedSeparator_ != NameValueSeparator()) {
    nameHash_.Clear();
    for (int i = 0; i < Count(); ++i) {
      const std::string key = Names(i);
      // Entries with no name or an empty one are left out, so IndexOfName("") returns -1.
      if (!key.empty()) nameHash_.Add(Key(key), i);
    }
    nameHashValid_ = true;
    valueHashValid_ = valueHashValid_ && hashedCaseSensitive_ == CaseSensitive();
    hashedCaseSensitive_ = CaseSensitive();
    hashedSeparator_ = NameValueSeparator();
  }
  return nameHash_.ValueOf(Key(name));
}

}  // namespace rtl
