#pragma once
// A list that owns its objects, each under a text key, in the order they were added, with hashed look-up by
// key. Readers get typed, read-only access; only the owner of the list adds or clears.
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumora {

template <class T>
class TOwnedList {
 public:
  TOwnedList() = default;
  TOwnedList(const TOwnedList&) = delete;
  TOwnedList& operator=(const TOwnedList&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  // The key and the object of entry i (0 ≤ i < Count()).
  const std::string& Strings(int i) const { return FItems.at(static_cast<size_t>(i)).first; }
  const T* Objects(int i) const { return FItems.at(static_cast<size_t>(i)).second.get(); }
  // The entry of that key (the last one added under it), or -1.
  int IndexOf(const std::string& key) const {
    const auto it = FIndex.find(key);
    return it == FIndex.end() ? -1 : it->second;
  }
  const T* Find(const std::string& key) const {
    const int i = IndexOf(key);
    return i < 0 ? nullptr : Objects(i);
  }

  // Takes the object; the pointer stays valid until Clear (or the list's end).
  T* Add(const std::string& key, std::unique_ptr<T> object) {
    T* added = object.get();
    FIndex[key] = Count();
    FItems.emplace_back(key, std::move(object));
    return added;
  }
  void Clear() {
    FIndex.clear();
    FItems.clear();
  }

 private:
  std::vector<std::pair<std::string, std::unique_ptr<T>>> FItems;
  std::unordered_map<std::string, int> FIndex;
};

}  // namespace lumora
