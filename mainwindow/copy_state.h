#pragma once
// The main window's copy, one run at a time from the folder's choice to FinishCopy: what the copy's files
// (copy_options.cpp, copy_start.cpp, device_copy.cpp, local_copy.cpp) and those that start, watch or end it
// share. Private to the window: only main_form.h holds it, as one member.
#include <cstddef>
#include <string>
#include <vector>

#include "mainwindow/activity_state.h"
#include "mainwindow/copy_plan.h"
#include "mainwindow/helper_limits.h"
#include "platform/rtl/file_io.h"

namespace lumora {

struct TCopyRunState {
  TActivityScope Job;  // held from the folder's choice until FinishCopy
  // What the copy under way was asked to do, taken once as it started: nothing after reads the panel.
  TCopyOptions Options;
  // What the copy walks: the selected items taken as values when it starts, and the next one to copy.
  std::vector<TCopyItem> Items;
  size_t Next = 0;
  bool IsDeviceCopy = false;
  bool Stop = false;
  bool Asking = false;  // "Stop copy file?" is open: the copy pauses
  // The copy ends before its next item without asking (the window closes, the iPod it reads went).
  bool EndRequested = false;
  int CopiedPhotoCountiPhone = 0;
  // The converter could not be started in this copy: its later JPEG copies fail at once for that reason
  // instead of each waiting for a start again.
  bool ConverterUnstartable = false;
  // The JPEG copy the converter was asked for (the picture and the JPEG copy's path) until its answer is taken:
  // a copy that ends in the middle of it counts its item by what the folder holds then (copy_start.cpp).
  std::string ConvertingPicture, ConvertingOutput;
  TCopyTally Tally;
  // Every file the copy writes (itself or through the connector and the converter) belongs to this batch,
  // made durable once at the copy's end, before it reports done.
  rtl::TWriteBatch Batch;
  std::string LastFileSavedPathiPhone;
  // The status line as the last copy's end left it: events kept during the copy do not replace it.
  std::string ResultText;
  int DeviceCopySerial = 0;                // moves on with every device copy and its end
  bool DeviceCopyRunning = false;          // between the first item and the end
  TRequestDeadline DeviceRequestDeadline;  // of the connector request under way
};

}  // namespace lumora
