// The parameter services of InvocationIn: checkoutParam, checkinParam,
// addParam, and the per-row progress of a render.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <utility>

#include "host/state.h"
#include "host/trace.h"

namespace lumivex {

using namespace tracetext;

// Lends parameter values to the module, takes them back, collects declarations and logs render
// progress. addParam appends to `params` and `slots` in step, so parameter n sits at n - 1 in
// both, and index 0 stands for the input layer. checkoutParam copies a slot out and adds an entry
// to `checkouts`, which keeps a layer's image alive and watched until checkinParam removes it.
// Breaches of order are reported as errors while the call goes on; unusable arguments are refused.
// rowProgress gathers untraced calls into runs, which placeRowRuns expands into `calls`.
int32_t Host::Impl::checkoutParam(int32_t index, int32_t time, int32_t timeStep, int32_t timeScale,
                                  ParamSlot* slot) {
    std::string args = "ref=" + Hex(ref) + ", index=" + Num(index) + ", time=" + Num(time) + ", timeStep=" +
                       Num(timeStep) + ", timeScale=" + Num(timeScale) + ", slot=" + Ptr(slot);
    if (slot == nullptr) return refuse("checkoutParam", args, HostErrBadArgument, "no slot to fill");
    // Declared parameters count from 1, so an index equal to the size is valid: with 3 declared, 0
    // to 3 are accepted.
    if (index < 0 || index > static_cast<int32_t>(params.size()))
        return refuse("checkoutParam", args, HostErrBadArgument,
                      "index " + Num(index) + " is not a declared parameter (0 to " + Num(params.size()) + ")");
    // Reported but not refused: the slot is filled again, and the older checkout stays in the
    // list.
    for (const Checkout& c : checkouts)
        if (c.slot == slot)
            error("checkoutParam: the slot at " + Ptr(slot) + " still holds " + paramName(c.index) +
                  ", which was not checked in");
    std::shared_ptr<const Image> image;
    if (index == 0) {
        *slot = inputSlot(time, timeStep, timeScale, &image);
    } else {
        *slot = slots[index - 1];
        if (slot->type == ParamTypeLayer) {
            image = layerAt(index, time, timeStep, timeScale);
            PixelBuffer& b = slot->value.layer.image;
            if (image) {
                image->describe(&b);
            } else {
                // With no layer to show, the module gets a null pointer and zero sizes in place of
                // whatever the declared slot held.
                b.data = nullptr;
                b.rowBytes = 0;
                b.width = 0;
                b.height = 0;
            }
        }
    }
    // The entry shares ownership of the image, so the pixels outlive any change of layer until the
    // check-in. The serial is what checkinParam compares with those of the buffers.
    checkouts.push_back(Checkout{++serial, slot, index, image, image ? watchLayer(*image) : ReadOnlyWatch()});
    std::string note = paramName(index);
    if (slot->type == ParamTypeLayer) note += image ? ", layer " + BufferText(&slot->value.layer.image) : ", no layer";
    else note += ", value " + Num(slot->value.slider.value);
    return done("checkoutParam", args, ErrNone, note);
}

int32_t Host::Impl::checkinParam(ParamSlot* slot) {
    std::string args = "ref=" + Hex(ref) + ", slot=" + Ptr(slot);
    if (slot == nullptr) return refuse("checkinParam", args, HostErrBadArgument, "no slot");
    // The slot's address identifies the checkout. Open checkouts are searched before `checkedIn`
    // is consulted, so a slot can be used again after its check-in.
    size_t at = 0;
    while (at < checkouts.size() && checkouts[at].slot != slot) ++at;
    if (at == checkouts.size()) {
        if (checkedIn.count(slot))
            return refuse("checkinParam", args, HostErrUnknownResource,
                          "the slot at " + Ptr(slot) + " was checked in twice");
        return refuse("checkinParam", args, HostErrUnknownResource,
                      "the slot at " + Ptr(slot) + " was never checked out");
    }
    Checkout c = std::move(checkouts[at]);
    // Check-ins are expected in the order of the checkouts, oldest first, unlike buffers. With A,
    // B and C out, returning B first reports A; once A is back, B is at the front.
    if (at > 0)
        error("checkinParam: " + paramName(c.index) + " was checked in before " + paramName(checkouts[0].index) +
              ", which was checked out first");
    // A buffer made after the checkout has to be gone before the check-in: a checkout with serial
    // 5 conflicts with a living buffer of serial 6, but not with one of serial 4. Each such buffer
    // gets its own error.
    for (const Buffer& b : buffers)
        if (b.serial > c.serial)
            error("checkinParam: " + paramName(c.index) + " was checked in while buffer #" + Num(b.id) +
                  ", made after it was checked out, is still alive");
    if (c.image) {
        const std::string what = "the layer image of " + paramName(c.index);
        // `c` still holds both the image and its watch here, so the pixels exist while the writes
        // are reported.
        reportLayerWrites(c.watch, what, what);
    }
    checkouts.erase(checkouts.begin() + static_cast<std::ptrdiff_t>(at));
    checkedIn.insert(slot);
    return done("checkinParam", args, ErrNone, paramName(c.index));
}

int32_t Host::Impl::addParam(int32_t index, ParamSlot* slot) {
    std::string args = "ref=" + Hex(ref) + ", index=" + Num(index) + ", slot=" + Ptr(slot);
    const char* s = "addParam";
    if (!declaring) return refuse(s, args, HostErrWrongState, "parameters are declared only during CmdDeclareParams");
    if (slot == nullptr) return refuse(s, args, HostErrBadArgument, "no slot");
    // Position 0 belongs to the input layer, so the first declared parameter is 1. With two
    // declared, the next call may pass -1 or 3.
    int32_t position = static_cast<int32_t>(params.size()) + 1;
    if (index != -1 && index != position)
        return refuse(s, args, HostErrBadArgument, "index " + Num(index) + "; the host appends with -1");
    // Must come before the name is read as a C string below, which would otherwise run past the
    // array.
    if (memchr(slot->name, 0, sizeof slot->name) == nullptr)
        return refuse(s, args, HostErrBadArgument, "the name is not NUL-terminated within 32 bytes");
    ParamInfo info;
    info.index = position;
    info.id = slot->id;
    info.type = slot->type;
    info.name = slot->name;
    info.flags = slot->flags;
    info.uiFlags = slot->uiFlags;
    std::string what = "parameter " + Num(position) + " \"" + info.name + "\"";
    for (const ParamInfo& p : params)
        if (p.id == info.id) return refuse(s, args, HostErrBadArgument, what + " repeats the id " + Num(info.id));
    // The host keeps its own copy. Nothing is appended until the checks have passed, so a refused
    // declaration leaves `params` and `slots` as they were.
    ParamSlot copy = *slot;
    switch (slot->type) {
        case ParamTypeLayer:
            break;
        case ParamTypeSlider:
        case ParamTypeFixedSlider: {
            const SliderValue& v = slot->value.slider;
            info.value = v.value;
            info.validMin = v.validMin;
            info.validMax = v.validMax;
            info.sliderMin = v.sliderMin;
            info.sliderMax = v.sliderMax;
            info.defaultValue = v.defaultValue;
            info.precision = v.precision;
            info.displayFlags = v.displayFlags;
            if (v.validMin > v.validMax || v.sliderMin > v.sliderMax)
                return refuse(s, args, HostErrBadArgument, what + " has an inverted range");
            if (v.defaultValue < v.validMin || v.defaultValue > v.validMax || v.value < v.validMin ||
                v.value > v.validMax)
                return refuse(s, args, HostErrBadArgument, what + " has a value or default outside its valid range");
            if (v.precision < 0) return refuse(s, args, HostErrBadArgument, what + " has a negative precision");
            break;
        }
        case ParamTypeCheckbox: {
            info.value = slot->value.checkbox.value;
            info.defaultValue = slot->value.checkbox.defaultValue;
            const char* label = slot->value.checkbox.label;
            info.checkboxLabel = label ? label : "";
            // The copy's label is pointed at text the host owns, so the module need not keep its
            // string. Each string sits in its own allocation because growing the vector would move
            // short strings and leave c_str() pointers dangling. A null label stays null in the
            // slot but is an empty text in `info`.
            ownedTexts.push_back(std::unique_ptr<std::string>(new std::string(info.checkboxLabel)));
            copy.value.checkbox.label = label ? ownedTexts.back()->c_str() : nullptr;
            break;
        }
        case ParamTypePopup: {
            const PopupValue& v = slot->value.popup;
            if (v.items == nullptr) return refuse(s, args, HostErrBadArgument, what + " has no item list");
            info.value = v.value;
            info.defaultValue = v.defaultItem;
            info.popupItems = SplitPopupItems(v.items);
            int32_t count = static_cast<int32_t>(info.popupItems.size());
            if (v.itemCount != count)
                return refuse(s, args, HostErrBadArgument,
                              what + " declares " + Num(v.itemCount) + " items but its list has " + Num(count));
            // Popup items count from 1: with three items, 1 to 3 are valid and 0 is refused.
            if (v.defaultItem < 1 || v.defaultItem > count || v.value < 1 || v.value > count)
                return refuse(s, args, HostErrBadArgument, what + " has a value or default outside 1 to " + Num(count));
            ownedTexts.push_back(std::unique_ptr<std::string>(new std::string(v.items)));
            copy.value.popup.items = ownedTexts.back()->c_str();
            break;
        }
        default:
            return refuse(s, args, HostErrBadArgument, what + " has the unknown type " + Num(slot->type));
    }
    FillHostBytes(&copy);
    // Both lists grow together; checkoutParam bounds its index by `params` and then reads `slots`.
    params.push_back(info);
    slots.push_back(copy);
    return done(s, args, ErrNone, what + ", type " + Num(info.type));
}

namespace {

// The line done() would write for a rowProgress call.
std::string RowProgressLine(EffectRef ref, int32_t row, int32_t rows, int32_t result) {
    // The longest line fits: 35 characters of fixed text, up to 8 hex digits and three numbers of
    // at most 11 characters make 76.
    char line[96];
    char* at = line;
    auto put = [&at](const char* text) { at = std::copy(text, text + strlen(text), at); };
    // The 12 bytes offered hold any 32-bit value, the longest being -2147483648 with 11
    // characters. No terminator is written, so the string is built from the two ends.
    auto number = [&at](auto v, int base) { at = std::to_chars(at, at + 12, v, base).ptr; };
    put("rowProgress(ref=0x");
    number(static_cast<uint32_t>(ref), 16);
    put(", row=");
    number(row, 10);
    put(", rows=");
    number(rows, 10);
    put(") = ");
    number(result, 10);
    return std::string(line, at);
}

}  // namespace

int32_t Host::Impl::rowProgress(int32_t row, int32_t rows) {
    // Checked before either callback runs, so they see only rows from 0 to rows - 1.
    if (rows <= 0 || row < 0 || row >= rows)
        return refuse("rowProgress", "ref=" + Hex(ref) + ", row=" + Num(row) + ", rows=" + Num(rows),
                      HostErrBadArgument, "row " + Num(row) + " of " + Num(rows));
    if (rowWatch) rowWatch(row, rows);
    int32_t result = progress ? progress(row, rows) : ErrNone;
    if (trace) {
        record("rowProgress", RowProgressLine(ref, row, rows, result), result);
        return result;
    }
    // A call for every row of the output, in the middle of the module's
    // work: without a trace it only extends a run of rows, and its record is
    // made when someone reads the calls (placeRowRuns).
    if (!rowRuns.empty()) {
        RowRun& last = rowRuns.back();
        // A run grows only while nothing else has been recorded since, and the total, the result
        // and the row sequence all fit. Rows 0, 1 and 2 of 100 make one run with count 3; a
        // newBuffer call before row 3 lengthens `calls`, so row 3 starts another.
        if (last.at == calls.size() && last.rows == rows && last.result == result && row == last.first + last.count) {
            ++last.count;
            return result;
        }
    }
    rowRuns.push_back(RowRun{calls.size(), row, 1, rows, result});
    return result;
}

void Host::Impl::placeRowRuns() {
    if (rowRuns.empty()) return;
    size_t added = 0;
    for (const RowRun& r : rowRuns) added += static_cast<size_t>(r.count);
    std::vector<CallRecord> placed;
    placed.reserve(calls.size() + added);
    size_t next = 0;
    // Runs are stored with `at` never decreasing, as `calls` only grows between them, so one pass
    // merges both. With calls A and B and a run of two at 1, the result is A, row, row, B.
    for (const RowRun& r : rowRuns) {
        for (; next < r.at; ++next) placed.push_back(std::move(calls[next]));
        for (int32_t i = 0; i < r.count; ++i) {
            CallRecord call;
            call.service = "rowProgress";
            call.line = RowProgressLine(ref, r.first + i, r.rows, r.result);
            call.result = r.result;
            placed.push_back(std::move(call));
        }
    }
    for (; next < calls.size(); ++next) placed.push_back(std::move(calls[next]));
    calls = std::move(placed);
    // The positions in the runs refer to the old list, and keeping them would insert the same rows
    // again on the next call.
    rowRuns.clear();
}

}  // namespace lumivex
