// What the host reads from a module file before running any of its code: the
// raw registration block, and the names the file exports. Both kinds of
// module file are read here: 32-bit ELF (Linux) and PE (Windows).
#ifndef VERGISCOPE_HOST_MODULE_FILE_H
#define VERGISCOPE_HOST_MODULE_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumivex {

// An exported symbol of a module file. PE exports carry their ordinal; ELF
// dynamic symbols have none (0).
struct ModuleExport {
    std::string name;
    uint32_t ordinal = 0;
};

// The raw registration block of a module file, without running any of its code.
bool ReadRegistrationBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

// The symbols a module file exports by name: the defined global dynamic symbols
// of an ELF file, or the named entries of a PE export directory.
bool ReadModuleExports(const std::string& path, std::vector<ModuleExport>* exports, std::string* error);

// Parsers over a whole file's bytes, for either format on any platform.
// FindElfSection gives the offset and size of a named section's bytes in the file.
bool FindElfSection(const std::vector<uint8_t>& file, const std::string& name, size_t* offset,
                    size_t* size, std::string* error);
bool ReadElfExports(const std::vector<uint8_t>& file, std::vector<ModuleExport>* exports,
                    std::string* error);
bool ReadPeExports(const std::vector<uint8_t>& file, std::vector<ModuleExport>* exports,
                   std::string* error);

}  // namespace lumivex

#endif
