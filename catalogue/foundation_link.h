#pragma once
// The foundation pieces the catalogue uses, in one place.
#include "catalogue/foundation_shim.h"
#include "foundation/buffered_file_stream.h"
#include "foundation/debug_log.h"
#include "foundation/new_encd_decd.h"
#include "foundation/process_messages.h"
