// Files and names: writing so that nothing partial is ever left under the
// final name, and the pieces of a path that messages and defaults need.
#ifndef VERGISCOPE_TOOL_FILES_H
#define VERGISCOPE_TOOL_FILES_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tool {

// Writes the bytes to a new temporary file in the same folder (created
// exclusively under an unguessable name, never through a link) and renames it
// over the path (on Windows with MoveFileEx, replacing), so that the path
// holds either its old content or all of the new; a replaced file keeps its
// permission bits, which the temporary file has (or fewer) from its creation.
// A path that is a folder, a device, a FIFO or a socket is refused. False and
// the reason in *error; the temporary file is removed then. A signal (InterruptRequested) during the write stops it so,
// keeping the old file, unless told to finish a file once it is begun.
enum class OnStop { KeepOldFile, Finish };
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error,
                         OnStop onStop = OnStop::KeepOldFile);

// Something that names one file however it is spelled ("a/../b.png" and
// "b.png"): on Linux its device and inode; empty when there is no such file.
std::string FileIdentity(const std::string& path);

// Temporary files are named ".NAME.HOST.PID-N-R.tmp": NAME the file they
// become, HOST this host's name (HostTag), PID the writing process and R
// random. A process killed while it writes (SIGKILL, a crash, a power cut)
// leaves its temporary file; a later run removes those of its own outputs
// whose writer, a process of this host, is no longer running. Files of other
// hosts are left alone: their process ids mean nothing here.
struct TemporaryName {
    std::string target, host;  // NAME, HOST
    int64_t pid = 0;
};
// A temporary file's name read back (the name alone, without a folder);
// false for any other name.
bool ReadTemporaryName(const std::string& fileName, TemporaryName* out);
// This host's name as temporary names hold it: letters, digits and '-' (any
// other character becomes '-'), at most 32 of them.
std::string HostTag();
int64_t ProcessId();
// Removes the temporary files in `folder` that a process of this host which
// is no longer running left for a file whose name (NAME) `wanted` accepts;
// the paths removed.
std::vector<std::string> RemoveDeadTemporaries(const std::string& folder,
                                               const std::function<bool(const std::string&)>& wanted);
// Calls `created` with the path of every temporary file right after it is
// created (a worker tells its parent, which removes the file should the
// worker be killed); null for none.
void WatchTemporaries(void (*created)(const std::string& path));

// What the path is when it exists and is not a regular file ("a FIFO (named
// pipe)"); empty when it is a regular file or nothing is there.
std::string NotRegularText(const std::string& path);

bool IsFile(const std::string& path);    // an existing regular file
bool IsFolder(const std::string& path);  // an existing folder

// Makes a folder and its parents; false and the reason in *error.
bool MakeFolders(const std::string& path, std::string* error);

std::string BaseName(const std::string& path);        // "a/b/L.png" -> "L.png"
std::string FolderOf(const std::string& path);        // "a/b/L.png" -> "a/b", "L.png" -> "."
std::string Stem(const std::string& path);            // "a/b/L.png" -> "L"
std::string LowerExtension(const std::string& path);  // "a/b/L.PNG" -> "png", "" when none

}  // namespace tool

#endif
