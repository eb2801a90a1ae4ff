#pragma once
// The object base every class of the program derives from, and the exception family the runtime raises.
#include <exception>
#include <string>

namespace rtl {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
  virtual ~TObject() = default;
};

// Deletes the object and clears the pointer, so a second call is harmless.
template <typename T>
void FreeAndNil(T*& object) {
  T* doomed = object;
  object = nullptr;
  delete doomed;
}

class Exception : public TObject, public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

#define LUMORA_RTL_EXCEPTION(Name, Base)                             \
  class Name : public Base {                                         \
   public:                                                           \
    explicit Name(std::string message) : Base(std::move(message)) {} \
  };

LUMORA_RTL_EXCEPTION(EConvertError, Exception)
LUMORA_RTL_EXCEPTION(EInvalidOp, Exception)
LUMORA_RTL_EXCEPTION(EListError, Exception)
LUMORA_RTL_EXCEPTION(EStringListError, EListError)
LUMORA_RTL_EXCEPTION(EStreamError, Exception)
LUMORA_RTL_EXCEPTION(EReadError, EStreamError)
LUMORA_RTL_EXCEPTION(EWriteError, EStreamError)
LUMORA_RTL_EXCEPTION(EFileStreamError, EStreamError)
LUMORA_RTL_EXCEPTION(EFOpenError, EFileStreamError)
LUMORA_RTL_EXCEPTION(EFCreateError, EFileStreamError)

#undef LUMORA_RTL_EXCEPTION

}  // namespace rtl
