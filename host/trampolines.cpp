// The functions the module calls. Each finds the Host it belongs to — by its
// effectRef when the callback takes one, else the host inside main — and hands
// the call to that host's service of the same name. There is one trampoline
// per row of LVX_HOST_SERVICES, made from the row.
#include <cstdarg>
#include <map>
#include <string>
#include <type_traits>

#include "host/state.h"
#include "host/trace.h"

namespace lumivex {

using namespace tracetext;

Host::Impl* Host::Impl::inside = nullptr;

namespace {

EffectRef g_nextRef = 0x4C560001u;

std::map<EffectRef, Host::Impl*>& Registry() {
    static std::map<EffectRef, Host::Impl*> registry;
    return registry;
}

// The host a callback with an effectRef belongs to; null (and a report to the
// host inside main, if any) when the reference is unknown or the host is not
// running a command.
Host::Impl* ByRef(EffectRef ref, const char* service) {
    // Most calls come from the module inside this host's main (rowProgress
    // after every row among them): that host, without a search.
    Host::Impl* running = Host::Impl::inside;
    if (running != nullptr && running->ref == ref && running->insideMain) return running;
    auto it = Registry().find(ref);
    if (it == Registry().end()) {
        if (Host::Impl::inside != nullptr)
            Host::Impl::inside->refuse(service, "ref=" + Hex(ref), HostErrBadArgument,
                                       "unknown effectRef " + Hex(ref) + " (this effect's is " +
                                           Hex(Host::Impl::inside->ref) + ")");
        return nullptr;
    }
    Host::Impl* host = it->second;
    if (!host->insideMain) {
        host->error(std::string(service) + ": called while no command is running");
        return nullptr;
    }
    return host;
}

// The host's method for each service.
template <ServiceId S>
constexpr auto ServiceMethod = nullptr;
#define LUMIVEX_SERVICE_METHOD(Record, slot, offset, name, FunctionType, takesEffectRef) \
    template <>                                                                     \
    [[maybe_unused]] constexpr auto ServiceMethod<ServiceId::name> = &Host::Impl::name;
LVX_HOST_SERVICES(LUMIVEX_SERVICE_METHOD)
#undef LUMIVEX_SERVICE_METHOD

// What a callback answers when no host takes it: a refusal code, no pointer.
template <class R>
R Unanswered(int32_t code) {
    if constexpr (std::is_pointer<R>::value) return nullptr;
    else if constexpr (!std::is_void<R>::value) return code;
}

template <ServiceId S, class Fn = typename Service<S>::Fn>
struct Trampoline;

template <ServiceId S, class R, class... A>
struct Trampoline<S, R(LVX_CALL*)(A...)> {
    static constexpr auto method = ServiceMethod<S>;

    static R LVX_CALL Call(A... args) {
        if constexpr (!std::is_member_function_pointer<decltype(method)>::value) {
            return method(args...);  // it works without a host
        } else if constexpr (Service<S>::takesEffectRef) {
            return ForEffect(args...);
        } else {
            Host::Impl* h = Host::Impl::inside;
            if (!h) return Unanswered<R>(HostErrWrongState);
            Stopwatch timed(&h->reply.serviceSeconds);
            return (h->*method)(args...);
        }
    }

    template <class... Rest>
    static R ForEffect(EffectRef ref, Rest... rest) {
        Host::Impl* h = ByRef(ref, Service<S>::name);
        if (!h) return Unanswered<R>(HostErrBadArgument);
        // The report after every row is not timed: two readings of the
        // clock for each row cost the render more than the reports do.
        if constexpr (S == ServiceId::rowProgress) return (h->*method)(rest...);
        Stopwatch timed(&h->reply.serviceSeconds);
        return (h->*method)(rest...);
    }
};

// formatText takes its values after the format.
template <>
struct Trampoline<ServiceId::formatText> {
    static int32_t LVX_CALL Call(char* buffer, const char* format, ...) {
        if (Host::Impl::inside == nullptr) return HostErrWrongState;
        Stopwatch timed(&Host::Impl::inside->reply.serviceSeconds);
        va_list values;
        va_start(values, format);
        int32_t result = Host::Impl::inside->formatText(buffer, format, values);
        va_end(values);
        return result;
    }
};

template <ServiceId S>
struct HostService : Trampoline<S> {};

}  // namespace

void InstallHostServices(const ServiceRecords& records) { InstallServices<HostService>(records); }

Host::Impl::Impl(Host* host, ModuleMain entry) : owner(host), module(std::move(entry)) {
    ref = g_nextRef++;
    Registry()[ref] = this;
    buildRecords();
}

Host::Impl::~Impl() {
    Registry().erase(ref);
    if (inside == this) inside = nullptr;
}

}  // namespace lumivex
