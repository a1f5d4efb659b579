// The Lumivex stand-in's public face: loading, hooks, the parameter model as
// a user sets it, and what happened. The rest of the host lives beside it
// (host/state.h lists where).
#include "host/host.h"

#include "host/registration.h"
#include "host/state.h"

#include <cstdio>
#include <utility>

namespace lumivex {

// Yields one item more than there are bars, keeping empty ones so that later items hold their
// numbers: "A||B" gives "A", "" and "B", and an empty string gives a single empty item.
std::vector<std::string> SplitPopupItems(const std::string& items) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t bar = items.find('|', start);
        if (bar == std::string::npos) {
            out.push_back(items.substr(start));
            return out;
        }
        out.push_back(items.substr(start, bar - start));
        start = bar + 1;
    }
}

// Dividing by 65536 undoes the 16.16 scaling: 524288 with one decimal reads "8.0". A negative
// precision counts as 0, and snprintf cuts whatever exceeds the buffer, which has room for the
// widest whole part and 32 decimals.
std::string FixedText(int32_t value, int precision) {
    char text[40];
    snprintf(text, sizeof text, "%.*f", precision < 0 ? 0 : precision, value / 65536.0);
    return text;
}

std::string ParamInfo::valueText() const {
    switch (type) {
        case ParamTypeSlider: return std::to_string(value);
        case ParamTypeFixedSlider: return FixedText(value, precision);
        // Only the low byte decides, so 256 reads "off".
        case ParamTypeCheckbox: return (value & 0xFF) != 0 ? "on" : "off";
        case ParamTypePopup:
            // Items count from 1. A value outside the list still gets a text, rather than an index
            // outside the vector.
            if (value >= 1 && value <= static_cast<int32_t>(popupItems.size())) return popupItems[value - 1];
            return "item " + std::to_string(value);
        default: return "";
    }
}


// --- Host ------------------------------------------------------------------------------------------

std::unique_ptr<Host> Host::Load(const std::string& modulePath, std::string* error) {
    // As Lumivex does: the registration properties are read from the file
    // before any of the module's code runs, and they name the entry point.
    RegistrationProperties properties;
    if (!ReadRegistrationProperties(modulePath, &properties, error)) return nullptr;
    std::unique_ptr<LoadedModule> module = LoadedModule::Open(modulePath, error, properties.entryPoint);
    if (!module) return nullptr;
    return std::unique_ptr<Host>(new Host(std::move(module)));
}

Host::Host(std::unique_ptr<LoadedModule> module) {
    // The entry is fetched while this function still holds the module, because the pointer is
    // moved away below. The lambda captures only the bare function address, so Impl must keep the
    // module loaded for as long as it may call it.
    EffectMainFn entry = module->entry();
    impl_.reset(new Impl(this, [entry](int32_t c, InvocationIn* i, InvocationOut* o, ParamSlot** p, PixelBuffer* b,
                                       void* e) { return entry(c, i, o, p, b, e); }));
    impl_->loaded = std::move(module);
}

// No module file stands behind this host, so whatever the given function refers to must outlive
// the host, whose destructor may still call it.
Host::Host(ModuleMain module) : impl_(new Impl(this, std::move(module))) {}

Host::~Host() {
    // The body runs before impl_ is destroyed, so the records are still there for the module's
    // tear-down. It is skipped inside main, where it would enter the module a second time.
    if (impl_->setUp && !impl_->insideMain) Teardown();
}

void Host::setTrace(TraceFn trace) { impl_->trace = std::move(trace); }
void Host::setProgress(ProgressFn progress) { impl_->progress = std::move(progress); }
void Host::setRowWatch(RowWatchFn watch) { impl_->rowWatch = std::move(watch); }
void Host::setSuiteTablePresent(bool present) { impl_->suitesPresent = present; }

bool Host::isSetUp() const { return impl_->setUp; }
bool Host::isDeclared() const { return impl_->declared; }
uint32_t Host::moduleVersion() const { return impl_->version; }

const std::vector<ParamInfo>& Host::params() const { return impl_->params; }

// Index 0, the effect's own input, gives null as well, since it is not a declared parameter. The
// pointer leads into the params vector and must not be kept across a change of that vector.
const ParamInfo* Host::param(int32_t index) const {
    if (index < 1 || index > static_cast<int32_t>(impl_->params.size())) return nullptr;
    return &impl_->params[index - 1];
}

// The first match in slot order wins, whether by name or by checkbox label, so a later parameter
// with the same text is not found this way.
int32_t Host::findParam(const std::string& name) const {
    for (const ParamInfo& p : impl_->params)
        if (p.name == name || (p.type == ParamTypeCheckbox && p.checkboxLabel == name)) return p.index;
    return -1;
}

// Every check writes its complaint into one string, and an empty string means the value is
// accepted. Nothing is stored before that is known, so a refusal leaves the old value in place and
// sends no supervision.
bool Host::setValue(int32_t index, int32_t value, std::string* error) {
    std::string why;
    const ParamInfo* p = param(index);
    if (p == nullptr) {
        why = "there is no declared parameter " + std::to_string(index);
    } else {
        std::string what = "\"" + (p->type == ParamTypeCheckbox && !p->checkboxLabel.empty() ? p->checkboxLabel : p->name) + "\"";
        switch (p->type) {
            case ParamTypeSlider:
                if (value < p->validMin || value > p->validMax)
                    why = what + ": " + std::to_string(value) + " is outside the valid range " +
                          std::to_string(p->validMin) + " to " + std::to_string(p->validMax);
                break;
            case ParamTypeFixedSlider:
                // The comparison uses stored numbers, and the message gives both forms because
                // rounding can hide the difference: 524288 and 524289 both read "8.0".
                if (value < p->validMin || value > p->validMax)
                    why = what + ": " + FixedText(value, p->precision) + " (stored " + std::to_string(value) +
                          ") is outside the valid range " + FixedText(p->validMin, p->precision) + " to " +
                          FixedText(p->validMax, p->precision) + " (stored " + std::to_string(p->validMin) + " to " +
                          std::to_string(p->validMax) + ")";
                break;
            case ParamTypeCheckbox:
                if (value != 0 && value != 1) why = what + ": a checkbox is 0 (off) or 1 (on), not " + std::to_string(value);
                break;
            case ParamTypePopup:
                if (value < 1 || value > static_cast<int32_t>(p->popupItems.size()))
                    why = what + ": item " + std::to_string(value) + " is outside the valid range 1 to " +
                          std::to_string(p->popupItems.size());
                break;
            default:
                why = what + " is a layer; choose its image with setLayer";
                break;
        }
    }
    if (!why.empty()) {
        if (error) *error = why;
        return false;
    }
    // The lookup above has proved the index in range, so it can be used here without another
    // check.
    ParamInfo& info = impl_->params[index - 1];
    // Compared before the store below, so that setting the present value again sends no
    // supervision.
    bool changed = info.value != value;
    info.value = value;
    // The model and the slot each hold the value and must change together, and before Supervise,
    // so that the module is not called with the old one.
    impl_->slots[index - 1].value.slider.value = value;  // offset 56 for every value type
    // The supervision's result is not returned: true means only that the value was accepted and
    // stored.
    if (changed && info.supervised()) Supervise();
    return true;
}

void Host::setLayer(int32_t index, std::shared_ptr<const Image> image) {
    if (!image) {
        impl_->layers.erase(index);
        return;
    }
    // The captured shared pointer keeps the image alive while it is chosen, and the same image
    // answers for every time.
    impl_->layers[index] = [image](int32_t, int32_t, int32_t) { return image; };
}

void Host::setLayerSource(int32_t index, LayerSource source) { impl_->layers[index] = std::move(source); }

const Reply& Host::lastReply() const { return impl_->reply; }
const std::vector<std::string>& Host::errors() const { return impl_->allErrors; }
// Only the running list is emptied; the errors kept in the last reply stay.
void Host::clearErrors() { impl_->allErrors.clear(); }
const std::vector<CallRecord>& Host::lastCalls() const {
    // Run before the list is read, here and in callCount, so that both work from the same records.
    // It can change them from a const method because constness does not pass through impl_.
    impl_->placeRowRuns();
    return impl_->calls;
}

int32_t Host::callCount(const std::string& service) const {
    impl_->placeRowRuns();
    int32_t n = 0;
    for (const CallRecord& c : impl_->calls) n += c.service == service ? 1 : 0;
    return n;
}

size_t Host::liveHandles() const { return impl_->handles.size(); }
size_t Host::liveStringTables() const { return impl_->tables.size(); }
EffectRef Host::effectRef() const { return impl_->ref; }
// This and the pointers below lead to the host's own records, not copies: writing through them
// changes what the host holds, and they die with it.
InvocationIn* Host::invocationIn() { return &impl_->in; }
InvocationOut* Host::invocationOut() { return &impl_->out; }
UtilityTable* Host::utilities() { return &impl_->utils; }
SuiteAccessTable* Host::suiteTable() { return &impl_->suiteTable; }

}  // namespace lumivex
