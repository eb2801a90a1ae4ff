#pragma once
// The foundation pieces the catalogue uses, in one place.
#include "foundation/buffered_file_stream.h"
#include "foundation/common_controller.h"
#include "foundation/debug_log.h"
#include "foundation/hashed_string_list.h"
#include "foundation/new_encd_decd.h"
#include "foundation/process_messages.h"
