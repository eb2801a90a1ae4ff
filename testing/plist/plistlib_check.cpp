/*
 * Produces two comparable text renderings of a property-list tree. Canonical walks a PValue
 * recursively. PlistlibCanonical writes an embedded Python script to a temporary file, runs it
 * with python3 on the given file, and captures what the script prints. Both sides use the same
 * tags, the same %.17g numbers and the same lowercase hex, so a test can compare the two strings
 * directly.
 */
#include "testing/plist/plistlib_check.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace lumora::testing {

namespace {

// Emits two lowercase hex digits per byte, high nibble first, matching Python's bytes.hex(). For
// example, "Ab" gives "4162".
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// %.17g prints enough digits to tell any two doubles apart, and the script prints with the same
// format.
std::string G17(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

// Mirrors Canonical. bool is tested before int because a Python bool is also an int, and a date
// becomes float seconds from the script's reference datetime.
const char* kScript = R"PY(
import datetime, plistlib, sys
def c(v):
    if v is None: return "n"
    if isinstance(v, bool): return "true" if v else "false"
    if isinstance(v, int): return str(v)
    if isinstance(v, float): return "r:%.17g" % v
    if isinstance(v, datetime.datetime):
        return "d:%.17g" % (v - datetime.datetime(2001, 1, 1)).total_seconds()
    if isinstance(v, (bytes, bytearray)): return "h:" + bytes(v).hex()
    if isinstance(v, str): return "s:" + v.encode("utf-8").hex()
    if isinstance(v, plistlib.UID): return "u:%d" % v.data
    if isinstance(v, list): return "[" + ",".join(c(x) for x in v) + "]"
    if isinstance(v, dict): return "{" + ",".join(c(k) + ":" + c(x) for k, x in v.items()) + "}"
    raise TypeError(type(v))
with open(sys.argv[1], "rb") as f:
    sys.stdout.write(c(plistlib.load(f)))
)PY";

}  // namespace

std::string Canonical(const PValue& v) {
  switch (v.kind) {
    case PValue::Null: return "n";
    case PValue::Bool: return v.boolean ? "true" : "false";
    case PValue::Int: return std::to_string(v.integer);
    // A single-precision real is narrowed to float and widened back, so it prints the digits a
    // 4-byte real actually holds. For example, 0.1 stored as single prints 0.10000000149011612.
    case PValue::Real: return "r:" + G17(v.single ? static_cast<double>(static_cast<float>(v.real)) : v.real);
    case PValue::Date: return "d:" + G17(v.real);
    case PValue::Data: return "h:" + Hex(std::string(v.data.begin(), v.data.end()));
    case PValue::String: return "s:" + Hex(v.text);
    // The cast to uint64_t makes a UID print as an unsigned number, as the script's %d of v.data
    // does.
    case PValue::UID: return "u:" + std::to_string(static_cast<uint64_t>(v.integer));
    case PValue::Array: {
      std::string out = "[";
      for (size_t i = 0; i < v.items.size(); ++i) out += (i ? "," : "") + Canonical(v.items[i]);
      return out + "]";
    }
    case PValue::Dict: {
      std::string out = "{";
      for (size_t i = 0; i < v.entries.size(); ++i) {
        // Keys are always tagged as strings and listed in entry order, which matches the script's
        // dict iteration.
        out += (i ? "," : "") + ("s:" + Hex(v.entries[i].first)) + ":" + Canonical(v.entries[i].second);
      }
      return out + "}";
    }
  }
  // Reached only for a kind the switch does not list.
  return "?";
}

std::optional<std::string> PlistlibCanonical(const std::string& fileName, std::string* error) {
  // mkstemp creates the file and replaces XXXXXX with a unique name in place, so the name must be
  // a writable array.
  char scriptName[] = "/tmp/lumora_plistlib_XXXXXX";
  const int fd = mkstemp(scriptName);
  if (fd < 0) {
    if (error) *error = "cannot write the script";
    return std::nullopt;
  }
  {
    // The block closes the stream, so the script is fully on disk before python3 reads it.
    std::ofstream script(scriptName);
    script << kScript;
  }
  close(fd);
  // Both paths are single-quoted for the shell. 2>&1 routes a Python traceback into output, where
  // it becomes the error text.
  const std::string command = std::string("python3 '") + scriptName + "' '" + fileName + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  if (pipe) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  }
  // pclose gives the child's exit status. A nonzero status, or no pipe at all, counts as failure.
  const int status = pipe ? pclose(pipe) : -1;
  // The script file is removed whether or not the run succeeded.
  unlink(scriptName);
  if (status != 0) {
    if (error) *error = output.empty() ? "python3 did not run" : output;
    return std::nullopt;
  }
  return output;
}

}  // namespace lumora::testing
