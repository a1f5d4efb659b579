// The host's services as the host side of the boundary walks them: the list in
// plugin/records.h (LVX_HOST_SERVICES) turned into types, and one builder that
// puts a host's functions into the records' slots. The host stand-in, the
// scripted host of the protocol tests and the kernels' test double all fill
// their records through InstallServices.
//
//   template <lumivex::ServiceId S> struct MyServices {};  // nothing by default
//   template <> struct MyServices<lumivex::ServiceId::rowProgress> {
//       static int32_t LVX_CALL Call(EffectRef, int32_t row, int32_t rows);
//   };
//   lumivex::InstallServices<MyServices>(lumivex::ServiceRecords{&in});
#ifndef VERGISCOPE_HOST_SERVICE_LIST_H
#define VERGISCOPE_HOST_SERVICE_LIST_H

#include <type_traits>

#include "plugin/records.h"

namespace lumivex {

enum class ServiceId {
#define LUMIVEX_SERVICE_ID(Record, slot, offset, name, FunctionType, takesEffectRef) name,
    LVX_HOST_SERVICES(LUMIVEX_SERVICE_ID)
#undef LUMIVEX_SERVICE_ID
};

// What the list says of one service.
template <ServiceId S>
struct Service;

#define LUMIVEX_SERVICE_INFO(Record_, slot, offset, name_, FunctionType, takesEffectRef_) \
    template <>                                                                        \
    struct Service<ServiceId::name_> {                                                 \
        using Record = Record_;                                                        \
        using Fn = FunctionType;                                                       \
        static constexpr const char* name = #name_;                                    \
        static constexpr bool takesEffectRef = (takesEffectRef_) != 0;                 \
        static Fn& SlotIn(Record& record) { return record.slot; }                      \
    };
LVX_HOST_SERVICES(LUMIVEX_SERVICE_INFO)
#undef LUMIVEX_SERVICE_INFO

// The four records that hold service slots. A null one is left alone.
struct ServiceRecords {
    InvocationIn* in = nullptr;
    UtilityTable* utils = nullptr;
    SuiteAccessTable* suites = nullptr;
    ParamUtilsSuite* paramUtils = nullptr;

    InvocationIn* Of(InvocationIn*) const { return in; }
    UtilityTable* Of(UtilityTable*) const { return utils; }
    SuiteAccessTable* Of(SuiteAccessTable*) const { return suites; }
    ParamUtilsSuite* Of(ParamUtilsSuite*) const { return paramUtils; }
};

namespace detail {

template <class Provided, class = void>
struct Provides : std::false_type {};
template <class Provided>
struct Provides<Provided, std::void_t<decltype(Provided::Call)>> : std::true_type {};

template <template <ServiceId> class Provider, ServiceId S>
void InstallOne(const ServiceRecords& records) {
    using Info = Service<S>;
    if constexpr (Provides<Provider<S>>::value) {
        typename Info::Record* record = records.Of(static_cast<typename Info::Record*>(nullptr));
        if (record != nullptr) Info::SlotIn(*record) = Provider<S>::Call;
    }
}

}  // namespace detail

// Puts Provider<S>::Call into the slot of every service S whose record is
// given. Where Provider<S> has no Call, the slot keeps what it holds.
template <template <ServiceId> class Provider>
void InstallServices(const ServiceRecords& records) {
#define LUMIVEX_INSTALL_SERVICE(Record, slot, offset, name, FunctionType, takesEffectRef) \
    detail::InstallOne<Provider, ServiceId::name>(records);
    LVX_HOST_SERVICES(LUMIVEX_INSTALL_SERVICE)
#undef LUMIVEX_INSTALL_SERVICE
}

}  // namespace lumivex

#endif
