// A file job: open the document, translate its segments with progress and
// cancellation, write the translated copy into the job's folder.
#pragma once

#include "desktop/worker/command.h"
#include "desktop/worker/engine_setup.h"
#include "desktop/worker/handle.h"
#include "desktop/worker/serve.h"

namespace velloran_desktop::worker {

// Emits "job:start", reports "working", runs the job, emits its "job:result"
// and reports "ready". Never throws: an exception fails the job.
void run_file_job(const Context& context, LoadedEngine& engine, const Shared& shared,
                  const FileCmd& cmd);

}  // namespace velloran_desktop::worker
