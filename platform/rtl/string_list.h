#pragma once
// Lists of text entries, each with an object pointer, and the hashed variant.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/classes.h"
#include "platform/rtl/object.h"

namespace rtl {

// What Add does with a text already in a sorted list; unsorted lists always accept duplicates.
enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList;
// <0, 0 or >0 for the entries at the two indexes.
using TStringListSortCompare = std::function<int(TStringList& list, int index1, int index2)>;
using TNotifyEvent = std::function<void(TObject* sender)>;

// Comparisons: CaseSensitive false (the default) uses AnsiCompareText, true AnsiCompareStr (sys_utils.h):
// code-point order with the letter case of Latin, Greek and Cyrillic letters folded.
// Indexes outside 0 .. Count - 1 raise EStringListError.
class TStringList : public TObject {
 public:
  TStringList() = default;
  explicit TStringList(bool ownsObjects) : ownsObjects_(ownsObjects) {}
  ~TStringList() override;
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Strings(int index) const;
  // Not allowed on a sorted list.
  void SetStrings(int index, const std::string& text);
  TObject* Objects(int index) const;
  // Replaces the pointer; the previous object is not freed even when the list owns its objects.
  void SetObjects(int index, TObject* object);

  // In a sorted list the entry goes to its place and Duplicates applies (dupIgnore returns the index
  // of the existing entry and does not take the object); otherwise it is appended.
  int Add(const std::string& text) { return AddObject(text, nullptr); }
  virtual int AddObject(const std::string& text, TObject* object);
  // Not allowed on a sorted list; index may equal Count.
  void Insert(int index, const std::string& text) { InsertObject(index, text, nullptr); }
  virtual void InsertObject(int index, const std::string& text, TObject* object);
  // Frees the entry's object when the list owns its objects.
  virtual void Delete(int index);
  virtual void Clear();
  void Exchange(int index1, int index2);
  // Moves the entry with its object; not allowed on a sorted list.
  void Move(int curIndex, int newIndex);
  // Copies the texts, object pointers and the text settings (and sorting, duplicates and case rules).
  void Assign(const TStringList& source);
  void AddStrings(const TStringList& source);

  // The first equal entry, or -1; a sorted list searches with Find.
  virtual int IndexOf(const std::string& text);
  // The first entry whose name (the text before the first separator) equals name, or -1.
  virtual int IndexOfName(const std::string& name);
  int IndexOfObject(const TObject* object) const;
  // Binary search, meaningful on a sorted list: true when found; index is the entry found (the first of
  // equal ones unless duplicates are accepted) or where the text would be inserted.
  virtual bool Find(const std::string& text, int& index);
  virtual void Sort();
  // Sorts an unsorted list with the given order; a sorted list is left as it is.
  virtual void CustomSort(const TStringListSortCompare& compare);

  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates value) { duplicates_ = value; }
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool value);
  bool OwnsObjects() const { return ownsObjects_; }
  void SetOwnsObjects(bool value) { ownsObjects_ = value; }

  // Name=value entries. Names(i) is empty, and ValueFromIndex(i) too, for an entry without separator.
  char NameValueSeparator() const { return nameValueSeparator_; }
  void SetNameValueSeparator(char value) { nameValueSeparator_ = value; }
  std::string Names(int index) const;
  std::string Values(const std::string& name);
  // An empty value deletes the entry; a new name is added.
  void SetValues(const std::string& name, const std::string& value);
  std::string ValueFromIndex(int index) const;
  void SetValueFromIndex(int index, const std::string& value);

  // Delimited text. Writing: an entry holding the quote character, the delimiter or (unless
  // StrictDelimiter) a blank or control character is quoted, quotes doubled; a single empty entry is
  // written as two quote characters. Reading: quoted items may hold anything; unquoted items end at the
  // delimiter, and unless StrictDelimiter also at blanks and control characters, which are skipped.
  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char value) { delimiter_ = value; }
  char QuoteChar() const { return quoteChar_; }
  void SetQuoteChar(char value) { quoteChar_ = value; }
  bool StrictDelimiter() const { return strictDelimiter_; }
  void SetStrictDelimiter(bool value) { strictDelimiter_ = value; }
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);
  // Delimited text with ',', '"' and StrictDelimiter false, whatever the list's own settings.
  std::string CommaText() const;
  void SetCommaText(std::string_view text);

  // Every entry followed by LineBreak ("\r\n" unless set). Setting splits at CR, LF and CR LF (at
  // LineBreak itself when that is something else); a final line break adds no empty entry.
  const std::string& LineBreak() const { return lineBreak_; }
  void SetLineBreak(std::string value) { lineBreak_ = std::move(value); }
  std::string Text() const;
  void SetText(std::string_view text);

  // Files and streams hold Text as UTF-8, with a byte-order mark only when WriteBOM is set. Reading skips
  // a UTF-8 mark, decodes UTF-16 after its marks, and takes text that is not valid UTF-8 as Latin-1.
  // LoadFromStream reads from the current position to the end.
  bool WriteBOM() const { return writeBOM_; }
  void SetWriteBOM(bool value) { writeBOM_ = value; }
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;

  // Nesting counter: OnChanging fires when the first update begins, OnChange when the last one ends,
  // and neither fires for single changes inside.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }
  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  // Called around every change, whatever the update count (descendants drop caches here).
  virtual void Changing();
  virtual void Changed();
  virtual int CompareStrings(const std::string& a, const std::string& b) const;

 private:
  struct Item {
    std::string text;
    TObject* object = nullptr;
  };
  void CheckIndex(int index) const;
  std::string DelimitedTextWith(char delimiter, char quoteChar, bool strict) const;
  void InsertItem(int index, const std::string& text, TObject* object);
  void QuickSort(int left, int right, const TStringListSortCompare& compare);

  std::vector<Item> items_;
  bool sorted_ = false;
  TDuplicates duplicates_ = dupIgnore;
  bool caseSensitive_ = false;
  bool ownsObjects_ = false;
  char nameValueSeparator_ = '=';
  char delimiter_ = ',';
  char quoteChar_ = '"';
  bool strictDelimiter_ = false;
  std::string lineBreak_ = "\r\n";
  bool writeBOM_ = false;
  int updateCount_ = 0;
};

// Chained hash from text to integer; among equal keys the one added last is found.
class TStringHash : public TObject {
 public:
  explicit TStringHash(int size = 256);
  void Add(const std::string& key, int value);
  void Clear();
  void Remove(const std::string& key);
  bool Modify(const std::string& key, int value);
  // -1 when the key is absent.
  int ValueOf(const std::string& key) const;

 private:
  struct Entry {
    std::string key;
    int value;
  };
  std::vector<Entry>& Bucket(const std::string& key);
  const std::vector<Entry>& Bucket(const std::string& key) const;
  std::vector<std::vector<Entry>> buckets_;
};

// A string list whose IndexOf and IndexOfName look texts and names up in hashes rebuilt after changes
// (keys upper-cased with AnsiUpperCase unless case-sensitive). Among equal texts the highest index is
// found; entries without a name are not in the name hash. Sorting is not consulted.
class THashedStringList : public TStringList {
 public:
  using TStringList::TStringList;
  int IndexOf(const std::string& text) override;
  int IndexOfName(const std::string& name) override;

 protected:
  void Changed() override;

 private:
  std::string Key(const std::string& text) const;
  TStringHash valueHash_;
  TStringHash nameHash_;
  bool valueHashValid_ = false;
  bool nameHashValid_ = false;
  // The settings the hashes were built with: changing them needs no change notification.
  bool hashedCaseSensitive_ = false;
  char hashedSeparator_ = '=';
};

}  // namespace rtl
