// Files and names: writing so that nothing partial is ever left under the
// final name, and the pieces of a path that messages and defaults need.
#ifndef VERGISCOPE_TOOL_FILES_H
#define VERGISCOPE_TOOL_FILES_H

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

// Writes the bytes to a temporary file in the same folder and renames it over
// the path (on Windows with MoveFileEx, replacing), so that the path holds
// either its old content or all of the new. False and the reason in *error;
// the temporary file is removed then.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

// The temporary name WriteFileAtomically uses for a path, in the same folder.
std::string TemporaryNameFor(const std::string& path);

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
