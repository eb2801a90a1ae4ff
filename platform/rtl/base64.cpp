/*
 * Converts between bytes and base64 text over the stream classes, plus a pointer stream that
 * writes into a fixed, borrowed block. EncodeBase64Stream reads the input in chunks whose size is
 * a multiple of three, so "=" padding can only appear in the last chunk. Decoding runs every byte
 * through a lookup table into TGroupDecoder, which collects four values at a time and buffers the
 * decoded bytes before writing them out. The string, byte-vector and memory-stream entry points
 * all wrap their text in a TPointerStream, decode it into a TMemoryStream and then copy or hand
 * over the result.
 */
#include "platform/rtl/base64.h"

#include <array>
#include <cstring>
#include <exception>

#include "platform/rtl/object.h"

namespace rtl {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0..63 for the alphabet, 64 for "=", 255 for bytes the decoder skips.
constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = 255;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  t['='] = 64;
  return t;
}
constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

// Being a multiple of three keeps every chunk but the last one free of partial groups.
constexpr int64_t kEncodeChunk = 510;  // 170 groups of three
constexpr int kLineLength = 76;

// Reads until count bytes came or the stream has no more.
int64_t ReadFully(TStream& input, uint8_t* buffer, int64_t count) {
  int64_t got = 0;
  while (got < count) {
    const int64_t n = input.Read(buffer + got, count - got);
    if (n <= 0) break;
    got += n;
  }
  return got;
}

// Keeps a partial group of up to four values across Feed calls, so a group can be split between
// two input reads.
class TGroupDecoder {
 public:
  explicit TGroupDecoder(TStream& output) : output_(output) {}

  void Feed(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      const uint8_t v = kDecode[data[i]];
      if (v == 255) continue;
      group_[filled_++] = v;
      if (filled_ == 4) {
        // "=" in the third place ends the group with one byte, in the fourth with two.
        Emit(group_[2] == 64 ? 1 : group_[3] == 64 ? 2 : 3);
        filled_ = 0;
      }
    }
  }

  void Finish() {
    if (filled_ >= 2) {
      for (size_t i = filled_; i < 4; ++i) group_[i] = 64;
      // Two or three values left get "=" values added, so they give one or two bytes. A single
      // value left gives nothing, because one character carries only six bits.
      Emit(group_[2] == 64 ? 1 : group_[3] == 64 ? 2 : 3);
    }
    filled_ = 0;
    FlushOut();
  }

 private:
  void Emit(int bytes) {
    uint32_t bits = 0;
    // Masking with 63 turns the "=" value 64 into zero bits.
    for (int i = 0; i < 4; ++i) bits = (bits << 6) | (group_[i] & 63u);
    // "=" counts as zero bits where it does not end the group.
    out_[pending_++] = static_cast<uint8_t>(bits >> 16);
    if (bytes > 1) out_[pending_++] = static_cast<uint8_t>(bits >> 8);
    if (bytes > 2) out_[pending_++] = static_cast<uint8_t>(bits);
    // Flushes once fewer than three free bytes remain, so the next group always fits.
    if (pending_ > sizeof out_ - 3) FlushOut();
  }
  void FlushOut() {
    if (pending_ > 0) output_.WriteBuffer(out_, static_cast<int64_t>(pending_));
    pending_ = 0;
  }

  TStream& output_;
  uint8_t group_[4] = {};
  size_t filled_ = 0;
  uint8_t out_[16384] = {};
  size_t pending_ = 0;
};

}  // namespace

int64_t TPointerStream::Write(const void* buffer, int64_t count) {
  // A negative position or an empty request writes nothing. The block never grows, so an overrun
  // throws instead.
  if (position_ < 0 || count <= 0) return 0;
  if (position_ + count > Size()) throw EStreamError("Out of memory while expanding memory stream");
  std::memcpy(static_cast<uint8_t*>(Memory()) + position_, buffer, static_cast<size_t>(count));
  position_ += count;
  return count;
}

void EncodeBase64Stream(TStream& input, TStream& output, bool lineBreaks, bool indent) {
  uint8_t in[kEncodeChunk];
  // Each group of 4 characters may be followed by CR LF and a blank.
  char out[kEncodeChunk / 3 * 7];
  int column = 0;  // kept across chunks
  for (;;) {
    const int64_t got = ReadFully(input, in, kEncodeChunk);
    if (got <= 0) break;
    size_t o = 0;
    for (int64_t i = 0; i < got; i += 3) {
      const int64_t left = got - i;
      const uint32_t bits =
          (uint32_t{in[i]} << 16) | (left > 1 ? uint32_t{in[i + 1]} << 8 : 0) | (left > 2 ? uint32_t{in[i + 2]} : 0);
      out[o++] = kAlphabet[(bits >> 18) & 63];
      out[o++] = kAlphabet[(bits >> 12) & 63];
      out[o++] = left > 1 ? kAlphabet[(bits >> 6) & 63] : '=';
      out[o++] = left > 2 ? kAlphabet[bits & 63] : '=';
      if (lineBreaks) {
        column += 4;
        // A break comes once column reaches 76, that is after 19 groups of four. The column is
        // carried over into the next chunk.
        if (column > kLineLength - 1) {
          out[o++] = '\r';
          out[o++] = '\n';
          if (indent) out[o++] = ' ';
          column = 0;
        }
      }
    }
    output.WriteBuffer(out, static_cast<int64_t>(o));
    // A short read means the input has ended, so the loop does not ask again.
    if (got < kEncodeChunk) break;
  }
}

std::string EncodeBase64Buffer(const void* data, int64_t size, bool lineBreaks, bool indent) {
  if (size <= 0) return {};
  // EncodeBase64Stream only reads from its input, so nothing is written through the cast.
  TPointerStream input(const_cast<void*>(data), size);
  TMemoryStream output;
  EncodeBase64Stream(input, output, lineBreaks, indent);
  return std::string(static_cast<const char*>(output.Memory()), static_cast<size_t>(output.Size()));
}

std::string EncodeBase64String(std::string_view text, bool lineBreaks) {
  return EncodeBase64Buffer(text.data(), static_cast<int64_t>(text.size()), lineBreaks, false);
}

void DecodeBase64Stream(TStream& input, TStream& output) {
  TGroupDecoder decoder(output);
  uint8_t buffer[16384];
  for (;;) {
    const int64_t got = input.Read(buffer, sizeof buffer);
    if (got <= 0) break;
    decoder.Feed(buffer, static_cast<size_t>(got));
  }
  decoder.Finish();
}

namespace {

template <typename Sink>
void DecodeText(std::string_view text, Sink& output) {
  TPointerStream input(const_cast<char*>(text.data()), static_cast<int64_t>(text.size()));
  DecodeBase64Stream(input, output);
}

}  // namespace

std::string DecodeBase64String(std::string_view text) {
  TMemoryStream output;
  DecodeText(text, output);
  return std::string(static_cast<const char*>(output.Memory()), static_cast<size_t>(output.Size()));
}

std::vector<uint8_t> DecodeBase64ToBytes(std::string_view text) {
  TMemoryStream output;
  DecodeText(text, output);
  const auto* p = static_cast<const uint8_t*>(output.Memory());
  return std::vector<uint8_t>(p, p + output.Size());
}

std::unique_ptr<TMemoryStream> DecodeBase64ToMemoryStream(std::string_view text) {
  // An empty text gives nullptr rather than an empty stream. Any std::exception thrown during
  // decoding also becomes nullptr.
  if (text.empty()) return nullptr;
  try {
    auto output = std::make_unique<TMemoryStream>();
    DecodeText(text, *output);
    return output;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace rtl
