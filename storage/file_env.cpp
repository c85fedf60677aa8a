/*
 * Makes the base env's waits a real thread sleep and takes break requests from the platform's
 * flag.
 */
#include "storage/file_env.h"

#include <chrono>
#include <thread>

#include "platform/break_flag.h"

namespace kx::storage {

void FileEnv::wait_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool FileEnv::break_requested() { return platform::take_break(); }

}  // namespace kx::storage
