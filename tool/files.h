// Files and names: writing so that nothing partial is ever left under the
// final name, and the pieces of a path that messages and defaults need.
#ifndef VERGISCOPE_TOOL_FILES_H
#define VERGISCOPE_TOOL_FILES_H

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

// Writes the bytes to a new temporary file in the same folder (created
// exclusively under an unguessable name, never through a link) and renames it
// over the path (on Windows with MoveFileEx, replacing), so that the path
// holds either its old content or all of the new; a replaced file keeps its
// permission bits. False and the reason in *error; the temporary file is
// removed then. A signal (InterruptRequested) during the write stops it so,
// keeping the old file, unless told to finish a file once it is begun.
enum class OnStop { KeepOldFile, Finish };
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error,
                         OnStop onStop = OnStop::KeepOldFile);

// Something that names one file however it is spelled ("a/../b.png" and
// "b.png"): on Linux its device and inode; empty when there is no such file.
std::string FileIdentity(const std::string& path);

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
