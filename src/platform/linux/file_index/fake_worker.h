#pragma once
// Stand-in behaviours of the file search worker, for tests of the
// program's side of the protocol: a worker that never gets ready, answers
// garbage, invalid UTF-8, crashes in the middle of a reply, or answers an
// id that is not the request's.

#include <string_view>

namespace dz::file_index {

// Runs the named behaviour on stdin/stdout; the process's exit code. An
// unknown name exits with 2.
int run_fake_worker(std::string_view mode);

}  // namespace dz::file_index
