#pragma once
// Small helpers the backup tests share: a document in a memory stream, a message-box catcher.
#include <string>
#include <vector>

#include "backups/plist_message_box.h"
#include "platform/rtl/classes.h"
#include "testing/plist/bplist_builder.h"

namespace lumora::testing {

inline void LoadBytes(rtl::TMemoryStream& stream, const std::vector<uint8_t>& bytes) {
  stream.Clear();
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
}

// Collects the message boxes shown while it lives.
class MessageBoxCatcher {
 public:
  MessageBoxCatcher() {
    SetPListMessageBoxHook([this](const std::string& text) { texts.push_back(text); });
  }
  ~MessageBoxCatcher() { SetPListMessageBoxHook({}); }
  std::vector<std::string> texts;
};

}  // namespace lumora::testing
