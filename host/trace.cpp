// The trace's text, and how the host records and reports each callback.
#include "host/trace.h"

#include <cstdio>
#include <sstream>
#include <utility>

#include "host/state.h"

namespace lumivex {
namespace tracetext {

// Turns values into trace text and keeps what the host notes about each callback. A service builds
// its argument text with helpers such as Hex, Ptr and Quote, then ends in done or refuse. done
// composes the line and hands it to record, which appends it to calls; refuse first sends its
// reason through error, which adds it to reply.errors and allErrors. Both paths also feed the
// trace function when one is set. The result code comes back unchanged, so a service can return it
// in the same statement.
const char* CommandName(int32_t command) {
    switch (command) {
        case CmdAbout: return "CmdAbout";
        case CmdGlobalSetup: return "CmdGlobalSetup";
        case CmdGlobalTeardown: return "CmdGlobalTeardown";
        case CmdDeclareParams: return "CmdDeclareParams";
        case CmdRender: return "CmdRender";
        case CmdSuperviseA: return "CmdSuperviseA";
        case CmdSuperviseB: return "CmdSuperviseB";
        default: return "unknown command";
    }
}

std::string Hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(v));
    return text;
}

std::string Ptr(const void* p) {
    // What %p prints for null differs between C libraries, so the word is written here.
    if (p == nullptr) return "null";
    char text[24];
    snprintf(text, sizeof text, "%p", p);
    return text;
}

std::string Quote(const char* text, size_t limit) {
    if (text == nullptr) return "null";
    std::string out = "\"";
    size_t n = 0;
    for (const char* c = text; *c != 0; ++c, ++n) {
        // The limit counts characters read, not written: an escaped newline counts as one. With
        // limit 3, "abc" stays whole and "abcd" becomes "abc...".
        if (n == limit) {
            out += "...";
            break;
        }
        // The cast in the control character test matters where char is signed: bytes from 128 up
        // would be negative there and turn into "?".
        if (*c == '\r') out += "\\r";
        else if (*c == '\n') out += "\\n";
        else if (*c == '"') out += "\\\"";
        else if (static_cast<unsigned char>(*c) < 32) out += "?";
        else out += *c;
    }
    return out + "\"";
}

std::string RectText(const HostRect* r) {
    if (r == nullptr) return "null";
    std::ostringstream s;
    s << "{top " << r->top << ", left " << r->left << ", bottom " << r->bottom << ", right " << r->right << "}";
    return s.str();
}

std::string BufferText(const PixelBuffer* b) {
    if (b == nullptr) return "null";
    std::ostringstream s;
    s << b->width << "x" << b->height << "@" << Ptr(b->data);
    // Four bytes a pixel: a row 8 wide takes 32 bytes, so rowBytes is shown only if it is not 32.
    if (b->data != nullptr && b->rowBytes != 4 * b->width) s << " rowBytes " << b->rowBytes;
    return s.str();
}

std::string Num(int64_t v) { return std::to_string(v); }

std::string Real(double v) {
    char text[40];
    // 17 significant digits are enough to read the same double back.
    snprintf(text, sizeof text, "%.17g", v);
    return text;
}

}  // namespace tracetext

using namespace tracetext;

// --- Recording and reporting ----------------------------------------------------------

void Host::Impl::error(const std::string& message) {
    // The command's name leads the message during a command; with command at -1 and main not
    // running, the message stands alone.
    std::string line = (insideMain || command >= 0 ? std::string(CommandName(command)) + ": " : std::string()) + message;
    reply.errors.push_back(line);
    allErrors.push_back(line);
    if (trace) trace("  host error: " + line);
}

void Host::Impl::record(const char* service, const std::string& line, int32_t result) {
    CallRecord call;
    call.service = service;
    call.line = line;
    call.result = result;
    // The trace gets the line before the move below empties call.
    if (trace) trace("  " + call.line);
    calls.push_back(std::move(call));
}

int32_t Host::Impl::done(const char* service, const std::string& args, int32_t result, const std::string& note) {
    record(service, std::string(service) + "(" + args + ") = " + Num(result) + (note.empty() ? "" : "  [" + note + "]"),
           result);
    return result;
}

int32_t Host::Impl::refuse(const char* service, const std::string& args, int32_t code, const std::string& why) {
    // The error comes before the call's own line in the trace, and the reason appears only there:
    // done gets no note.
    error(std::string(service) + ": " + why);
    return done(service, args, code);
}

}  // namespace lumivex
