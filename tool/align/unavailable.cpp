// The measuring and warping of a build without OpenCV (Windows): the same
// functions, answering that they are not there.
#include "tool/align/align.h"

namespace align {

PairMeasurement MeasurePair(const lumivex::Image& left, const lumivex::Image& right, const MeasureOptions&) {
    PairMeasurement m;
    m.status = MeasureStatus::Unavailable;
    m.message = UnavailableMessage;
    m.width = left.width();
    m.height = left.height();
    m.rightWidth = right.width();
    m.rightHeight = right.height();
    return m;
}

AlignedView AlignRightView(const lumivex::Image&, const ViewMap& map, int32_t, int32_t) {
    AlignedView out;
    out.map = map;
    out.error = UnavailableMessage;
    return out;
}

AlignedView AlignRightView(const lumivex::Image&, const PairMeasurement&) {
    AlignedView out;
    out.error = UnavailableMessage;
    return out;
}

}  // namespace align
