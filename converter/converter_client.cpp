/*
 * Lumora's client for Zentrix: one THelperClient keeps the converter's window, GetWindow reuses,
 * finds or starts it, Stop ends it, and the static Convert packs both paths and the copy's folder
 * into one payload sent with a timeout.
 */
#include "converter/converter_client.h"

namespace zentrix {

TZentrixClient::TZentrixClient(std::string programPath, std::string workDir, helper::THelperLooks looks)
    : FClient({kZentrixWindowClass, kZentrixWindowTitle, std::move(programPath), std::move(workDir),
               StartToken(TConverterHost::chLumora), looks}) {}

std::string TZentrixClient::ProgramIn(const std::string& installFolder) {
  std::string path = installFolder;
  // An empty folder gives the bare program name; a slash is added only when one is missing.
  if (!path.empty() && path.back() != '/') path += '/';
  return path + kZentrixProgramName;
}

win::HWND TZentrixClient::GetWindow(const std::function<bool()>& stillWanted, int startBoundMs) {
  // A known window that no longer exists falls through to Find, then to Start.
  if (FClient.Window() != 0 && win::IsWindow(FClient.Window())) return FClient.Window();
  if (FClient.Find() != 0) return FClient.Window();
  return FClient.Start(nullptr, stillWanted, startBoundMs);
}

void TZentrixClient::Stop() { FClient.Stop(); }

bool TZentrixClient::Convert(win::HWND converter, std::uintptr_t code, const std::string& inputPath,
                             const std::string& outputPath, unsigned timeoutMs, const TCopyFolder& folder,
                             win::LRESULT* result) {
  if (result) *result = kConvertDone;
  const std::vector<std::uint8_t> payload = BuildConvertPayload(inputPath, outputPath, folder.path, folder.identity);
  // No send for a missing window or an oversized payload, and *result stays kConvertDone.
  if (converter == 0 || payload.size() > kMaxPayloadBytes) return false;
  win::LRESULT answer = kConvertDone;
  const bool answered =
      helper::THelperClient::SendCopyDataTimeout(converter, code, payload.data(), payload.size(), timeoutMs, &answer);
  if (result && answered) *result = answer;
  return answered;
}

}  // namespace zentrix
