#pragma once
// The older stand-alone converter from a binary property list to an indented XML text file. Nothing in the
// program calls it: it is built into lumora_backups_offpath, a library no program links.
#include <string>

namespace lumora {

// True when the file exists and begins with "bplist" exactly.
bool IsBinaryPlist(const std::string& fileName);
// Writes the XML text of inputFile to outputFile; false (and no output file) when the top object cannot
// be converted. Missing or non-binary input is reported on the standard output.
bool ConvertBinaryPlistToXml(const std::string& inputFile, const std::string& outputFile);

}  // namespace lumora
