// Handles (newHandle, disposeHandle) and the string tables (createStringTable,
// getString, disposeStringTable).
#include <cstring>
#include <string>

#include "host/state.h"
#include "host/trace.h"

namespace lumivex {

using namespace tracetext;

namespace {

// Gives the module two kinds of resource, each entered in a live map and, once disposed of,
// remembered in a second set so that a repeated disposal gets its own message. A handle is the
// address of a master pointer inside an entry the host owns. A string table is a number that
// stands for the module's own array, which the host counts once and then reads in place, so the
// array must outlive the table.
constexpr uint32_t MaxHandleSize = 64u << 20;
constexpr int32_t MaxStringTableEntries = 4096;

}  // namespace

// --- Handles -------------------------------------------------------------------------------------

Handle Host::Impl::newHandle(uint32_t size) {
    std::string args = "size=" + Num(size);
    // The limit itself is allowed: 64u << 20 is 67108864 bytes, and one byte more is refused with
    // a null handle.
    if (size > MaxHandleSize) {
        done("newHandle", args, 0, "refused: too large");
        return nullptr;
    }
    std::unique_ptr<HandleEntry> entry(new HandleEntry);
    // A request for 0 bytes still gets a one-byte block, so the master pointer is not null; the
    // recorded size stays 0.
    entry->block.assign(size == 0 ? 1 : size, FreshByte);
    entry->master = entry->block.data();
    entry->size = size;
    entry->madeIn = command;
    // The entry lives on the heap, so moving its unique_ptr into the map leaves this address
    // unchanged.
    Handle handle = &entry->master;
    handles[handle] = std::move(entry);
    record("newHandle", "newHandle(" + args + ") = " + Ptr(handle), 0);
    return handle;
}

void Host::Impl::disposeHandle(Handle handle) {
    std::string args = Ptr(handle);
    if (handle == nullptr) {
        refuse("disposeHandle", args, HostErrBadArgument, "null handle");
        return;
    }
    auto it = handles.find(handle);
    if (it == handles.end()) {
        // The live map is searched first, so an address that was disposed of and then handed out
        // again counts as live.
        refuse("disposeHandle", args, HostErrUnknownResource,
               disposedHandles.count(handle) ? "handle " + Ptr(handle) + " was disposed of twice"
                                             : "handle " + Ptr(handle) + " is not one the host made");
        return;
    }
    // The module can overwrite the master pointer through its handle. The block keeps its own
    // pointer, so a changed master is reported and the disposal still goes on.
    if (it->second->master != it->second->block.data())
        error("disposeHandle: the module changed the block pointer of handle " + Ptr(handle));
    handles.erase(it);
    disposedHandles.insert(handle);
    if (handle == globalData) globalData = nullptr;
    done("disposeHandle", args, ErrNone);
}

// --- String tables -------------------------------------------------------------------------

int32_t Host::Impl::createStringTable(const char* const* strings, int32_t a4160, const char* name, int32_t a1,
                                      StringTableHandle* handleOut) {
    std::string args = "strings=" + Ptr(strings) + ", " + Num(a4160) + ", name=" + Quote(name) + ", " + Num(a1) +
                       ", out=" + Ptr(handleOut);
    const char* s = "createStringTable";
    if (strings == nullptr || handleOut == nullptr)
        return refuse(s, args, HostErrBadArgument, "null table or handle pointer");
    int32_t count = 0;
    // The end marker is the pointer with all bits set, not null. A null entry therefore counts:
    // {"a", null, marker} has 2 entries, and getString returns null for index 1.
    const char* const end = reinterpret_cast<const char*>(~uintptr_t(0));
    while (count < MaxStringTableEntries && strings[count] != end) ++count;
    // The marker must be among the first 4096 pointers, so a table holds at most 4095 strings.
    if (count == MaxStringTableEntries)
        return refuse(s, args, HostErrBadArgument, "no end marker within " + Num(MaxStringTableEntries) + " entries");
    StringTableHandle handle = nextTable++;
    tables[handle] = StringTable{strings, count, name ? name : ""};
    *handleOut = handle;
    return done(s, args, ErrNone, Num(count) + " entries, handle " + Hex(handle));
}

const char* Host::Impl::getString(StringTableHandle table, int32_t index) {
    std::string args = "table=" + Hex(table) + ", index=" + Num(index);
    auto it = tables.find(table);
    const char* text = nullptr;
    if (it == tables.end())
        error("getString: unknown string table " + Hex(table));
    else if (index < 0 || index >= it->second.count)
        error("getString: index " + Num(index) + " is outside the table's " + Num(it->second.count) + " entries");
    else
        text = it->second.strings[index];
    record("getString", "getString(" + args + ") = " + Quote(text, 48), 0);
    return text;
}

int32_t Host::Impl::disposeStringTable(StringTableHandle table) {
    std::string args = "table=" + Hex(table);
    if (tables.erase(table) == 0)
        return refuse("disposeStringTable", args, HostErrUnknownResource,
                      disposedTables.count(table) ? "string table " + Hex(table) + " was disposed of twice"
                                                  : "unknown string table " + Hex(table));
    disposedTables.insert(table);
    return done("disposeStringTable", args, ErrNone);
}

}  // namespace lumivex
