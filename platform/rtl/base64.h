#pragma once
// The base64 codec (RFC 4648 alphabet with "=" padding) and a memory stream over borrowed memory.
// The encoder can break lines every 76 characters (CR LF, optionally followed by one blank); the decoder
// skips every byte outside the alphabet, so line breaks, blanks and a byte-order mark do not matter.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/classes.h"

namespace rtl {

// A memory stream over a block that someone else owns: it never grows, reallocates or frees it.
class TPointerStream : public TCustomMemoryStream {
 public:
  TPointerStream() = default;
  TPointerStream(void* memory, int64_t size) { SetPointer(memory, size); }
  // Points the stream at another block; the position stays where it is.
  using TCustomMemoryStream::SetPointer;
  // Copies into the block; writing past its end raises EStreamError instead of growing it.
  int64_t Write(const void* buffer, int64_t count) override;
};

// Encodes input from its position to its end onto output.
void EncodeBase64Stream(TStream& input, TStream& output, bool lineBreaks, bool indent);
std::string EncodeBase64Buffer(const void* data, int64_t size, bool lineBreaks, bool indent);
// The text's UTF-8 bytes, without indent.
std::string EncodeBase64String(std::string_view text, bool lineBreaks);

// Decodes input from its position to its end onto output. A final group of two or three characters
// without padding gives one or two bytes; a lone final character gives nothing.
void DecodeBase64Stream(TStream& input, TStream& output);
// The decoded bytes, taken as UTF-8 text.
std::string DecodeBase64String(std::string_view text);
std::vector<uint8_t> DecodeBase64ToBytes(std::string_view text);
// A new stream holding the decoded bytes, positioned at its end; nullptr for an empty text or a failure.
std::unique_ptr<TMemoryStream> DecodeBase64ToMemoryStream(std::string_view text);

}  // namespace rtl
