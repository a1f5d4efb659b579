// MeasurePair: features found and matched with OpenCV on shrunk grey copies
// of the two views, a robust fit of the vertical part of the alignment, every
// fitting match refined on the full-size views, and a final fit on the
// refined matches.
//
// Only the vertical coordinates of a match say anything about the
// alignment: its horizontal ones also hold the disparity of its depth, which
// differs from match to match. The right view's content is the aligned right
// view turned and scaled, so a right point (x', y') laid back on the left
// frame must come to the left point's row:
//     y - cy = a (x' - cx) + b (y' - cy) + g,   a = -sin(rotation) / scale, b = cos(rotation) / scale,
//                                               g = -verticalPx b
// (the inverse of the model in align.h), whatever the disparity. The three
// unknowns are linear and come from the y coordinates of the left points; the
// x coordinates then give each match's disparity.
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <random>

#include "tool/align/align.h"

namespace align {

namespace {

// At most this many matches are refined on the full-size views.
constexpr size_t MaxRefined = 800;
// The normalised cross-correlation a refined match must reach.
constexpr double MinCorrelation = 0.8;
// A refined match whose vertical position is further than this from the
// final fit is dropped from it, in pixels.
constexpr double RefinedTolerance = 1.0;
constexpr int RansacRounds = 600;
constexpr double Pi = 3.14159265358979323846;

struct Match {
    double lx, ly;  // the left view, full-size frame
    double rx, ry;  // the right view, stretched to the left's size
    int octave;     // the pyramid level the feature was found on
};

// y - cy = a (x' - cx) + b (y' - cy) + g
struct Model {
    double a = 0, b = 1, g = 0;
    double rotationDeg() const;
    double scale() const { return 1 / std::hypot(a, b); }
    double verticalPx() const { return -g / b; }
};

struct Frame {
    double cx, cy;
};

double Model::rotationDeg() const { return std::atan2(-a, b) * 180.0 / Pi; }

double Residual(const Model& m, const Frame& f, const Match& p) {
    return (p.ly - f.cy) - (m.a * (p.rx - f.cx) + m.b * (p.ry - f.cy) + m.g);
}

// A right point laid back on the left frame: c + [b -a; a b] (q' - c - (0, v)).
cv::Point2d Unaligned(const Model& m, const Frame& f, double rx, double ry) {
    const double dx = rx - f.cx, dy = ry - f.cy - m.verticalPx();
    return {f.cx + m.b * dx - m.a * dy, f.cy + m.a * dx + m.b * dy};
}

// A left-frame point of the aligned right view, in the right view:
// c + L (q - c) + (0, v), L = [b -a; a b] inverted.
cv::Point2d Aligned(const Model& m, const Frame& f, double x, double y) {
    const double det = m.a * m.a + m.b * m.b;
    const double dx = x - f.cx, dy = y - f.cy;
    return {f.cx + (m.b * dx + m.a * dy) / det, f.cy + (-m.a * dx + m.b * dy) / det + m.verticalPx()};
}

// Least squares over the chosen matches; false when they do not fix the model.
bool Fit(const std::vector<Match>& matches, const std::vector<size_t>& chosen, const Frame& f, Model* model) {
    if (chosen.size() < 3) return false;
    cv::Matx33d n = cv::Matx33d::zeros();
    cv::Vec3d t(0, 0, 0);
    for (size_t i : chosen) {
        const Match& p = matches[i];
        const cv::Vec3d row(p.rx - f.cx, p.ry - f.cy, 1);
        n += row * row.t();
        t += row * (p.ly - f.cy);
    }
    cv::Vec3d s;
    if (!cv::solve(n, t, s, cv::DECOMP_CHOLESKY)) return false;
    // A usable model keeps scale within reason (b is also divided by).
    if (!std::isfinite(s[0]) || !std::isfinite(s[1]) || !std::isfinite(s[2]) || std::abs(s[1]) < 0.1 ||
        s[0] * s[0] + s[1] * s[1] > 100)
        return false;
    *model = Model{s[0], s[1], s[2]};
    return true;
}

std::vector<size_t> Within(const std::vector<Match>& matches, const Model& m, const Frame& f, double tolerance) {
    std::vector<size_t> in;
    for (size_t i = 0; i < matches.size(); ++i)
        if (std::abs(Residual(m, f, matches[i])) <= tolerance) in.push_back(i);
    return in;
}

// RANSAC over triples, from a fixed seed so that a pair always measures the
// same; then least squares over the consensus, twice.
std::vector<size_t> RobustFit(const std::vector<Match>& matches, const Frame& f, double tolerance, Model* model) {
    std::vector<size_t> best;
    if (matches.size() < 3) return best;
    std::mt19937 random(20240611u);
    std::uniform_int_distribution<size_t> pick(0, matches.size() - 1);
    for (int round = 0; round < RansacRounds; ++round) {
        const size_t i = pick(random), j = pick(random), k = pick(random);
        if (i == j || j == k || i == k) continue;
        Model m;
        if (!Fit(matches, {i, j, k}, f, &m)) continue;
        std::vector<size_t> in = Within(matches, m, f, tolerance);
        if (in.size() > best.size()) best.swap(in);
    }
    for (int pass = 0; pass < 2 && best.size() >= 3; ++pass) {
        Model m;
        if (!Fit(matches, best, f, &m)) break;
        *model = m;
        best = Within(matches, m, f, tolerance);
    }
    return best;
}

// The grey (luma) copy of a view, rows made side by side.
cv::Mat Grey(const lumivex::Image& image) {
    cv::Mat grey(image.height(), image.width(), CV_8UC1);
    cv::parallel_for_(cv::Range(0, image.height()), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const uint8_t* p = image.row(y);
            uint8_t* g = grey.ptr<uint8_t>(y);
            for (int x = 0; x < image.width(); ++x, p += 4)
                g[x] = static_cast<uint8_t>((77 * p[1] + 150 * p[2] + 29 * p[3] + 128) >> 8);
        }
    });
    return grey;
}

struct Features {
    std::vector<cv::KeyPoint> points;
    cv::Mat descriptors;
};

Features Detect(const cv::Mat& grey, int maxFeatures) {
    Features f;
    cv::Ptr<cv::ORB> orb = cv::ORB::create(maxFeatures, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 10);
    orb->detectAndCompute(grey, cv::noArray(), f.points, f.descriptors);
    return f;
}

// Matches that pass the ratio test, in full-size coordinates.
std::vector<Match> MatchFeatures(const Features& left, const Features& right, double sx, double sy) {
    std::vector<Match> out;
    if (left.descriptors.empty() || right.descriptors.rows < 2) return out;
    std::vector<std::vector<cv::DMatch>> knn;
    cv::BFMatcher(cv::NORM_HAMMING).knnMatch(left.descriptors, right.descriptors, knn, 2);
    for (const auto& k : knn) {
        if (k.size() < 2 || k[0].distance >= 0.8f * k[1].distance) continue;
        const cv::KeyPoint& l = left.points[static_cast<size_t>(k[0].queryIdx)];
        const cv::KeyPoint& r = right.points[static_cast<size_t>(k[0].trainIdx)];
        out.push_back(Match{(l.pt.x + 0.5) * sx - 0.5, (l.pt.y + 0.5) * sy - 0.5, (r.pt.x + 0.5) * sx - 0.5,
                            (r.pt.y + 0.5) * sy - 0.5, l.octave});
    }
    return out;
}

struct Refiner {
    const cv::Mat& left;
    const cv::Mat& right;
    Frame frame;
    int radius;   // the template's half size
    int reachY;   // how far the search goes vertically
    double shrink;

    // The match refined: a template around the left point searched for in
    // the right view resampled through the alignment near the predicted
    // place. False when it cannot be (an edge) or does not correlate.
    bool operator()(const Model& m, const Match& coarse, Match* refined) const {
        const int xi = static_cast<int>(std::lround(coarse.lx)), yi = static_cast<int>(std::lround(coarse.ly));
        if (xi - radius < 0 || yi - radius < 0 || xi + radius >= left.cols || yi + radius >= left.rows) return false;
        const double predicted = Unaligned(m, frame, coarse.rx, coarse.ry).x - xi;
        const int dxi = static_cast<int>(std::lround(predicted));
        const int reachX = static_cast<int>(std::ceil(1.5 * std::pow(1.2, coarse.octave) * shrink)) + 2;
        const int u0 = xi + dxi - radius - reachX, v0 = yi - radius - reachY;
        const int w = 2 * (radius + reachX) + 1, h = 2 * (radius + reachY) + 1;
        // Window pixel (i, j) is left-frame point (u0 + i, v0 + j) of the
        // aligned right view, read from the right view through Aligned.
        const double det = m.a * m.a + m.b * m.b;
        const cv::Point2d origin = Aligned(m, frame, u0, v0);
        const cv::Matx23d toRight(m.b / det, m.a / det, origin.x, -m.a / det, m.b / det, origin.y);
        for (const cv::Point2d corner : {cv::Point2d(0, 0), cv::Point2d(w - 1, 0), cv::Point2d(0, h - 1),
                                         cv::Point2d(w - 1, h - 1)}) {
            const cv::Vec3d q(corner.x, corner.y, 1);
            const cv::Vec2d s = toRight * q;
            if (s[0] < 0 || s[1] < 0 || s[0] > right.cols - 1 || s[1] > right.rows - 1) return false;
        }
        cv::Mat window;
        cv::warpAffine(right, window, toRight, cv::Size(w, h), cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                       cv::BORDER_REPLICATE);
        const cv::Mat patch = left(cv::Rect(xi - radius, yi - radius, 2 * radius + 1, 2 * radius + 1));
        cv::Mat score;
        cv::matchTemplate(window, patch, score, cv::TM_CCOEFF_NORMED);
        double best;
        cv::Point at;
        cv::minMaxLoc(score, nullptr, &best, nullptr, &at);
        if (!(best >= MinCorrelation) || at.x == 0 || at.y == 0 || at.x == score.cols - 1 || at.y == score.rows - 1)
            return false;
        // A parabola through the peak and its neighbours, on each axis.
        auto vertex = [](float before, float peak, float after) {
            const double curve = before - 2.0 * peak + after;
            return curve < 0 ? 0.5 * (before - after) / curve : 0.0;
        };
        const double fx = vertex(score.at<float>(at.y, at.x - 1), score.at<float>(at.y, at.x),
                                 score.at<float>(at.y, at.x + 1));
        const double fy = vertex(score.at<float>(at.y - 1, at.x), score.at<float>(at.y, at.x),
                                 score.at<float>(at.y + 1, at.x));
        const double qx = u0 + at.x + fx + radius, qy = v0 + at.y + fy + radius;
        refined->lx = xi;
        refined->ly = yi;
        const cv::Point2d r = Aligned(m, frame, qx, qy);
        refined->rx = r.x;
        refined->ry = r.y;
        refined->octave = 0;
        return true;
    }
};

std::string Figure(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void CheckBounds(PairMeasurement* m) {
    std::vector<std::string> beyond;
    if (std::abs(m->rotationDeg) > MaxRotationDeg)
        beyond.push_back("rotation " + Figure("%.2f", m->rotationDeg) + " degrees (limit " +
                         Figure("%.0f", MaxRotationDeg) + " either way)");
    if (m->scale < MinScale || m->scale > MaxScale)
        beyond.push_back("scale " + Figure("%.3f", m->scale) + " (limits " + Figure("%.2f", MinScale) + " to " +
                         Figure("%.2f", MaxScale) + ")");
    const double share = std::abs(m->verticalPx) / m->height;
    if (share > MaxVerticalShare)
        beyond.push_back("vertical shift " + Figure("%.1f", m->verticalPx) + " px, " + Figure("%.1f", 100 * share) +
                         " % of the height (limit " + Figure("%.0f", 100 * MaxVerticalShare) + " %)");
    if (beyond.empty()) return;
    m->status = MeasureStatus::OutOfBounds;
    m->message = "the alignment measured is outside safe bounds and is not applied: ";
    for (size_t i = 0; i < beyond.size(); ++i) m->message += (i ? "; " : "") + beyond[i];
    m->message += " (from " + std::to_string(m->matches) + " matches)";
}

void TooFew(PairMeasurement* m, size_t count) {
    m->status = MeasureStatus::TooFewMatches;
    m->matches = static_cast<int32_t>(count);
    m->message = "too few features match between the two views: " + std::to_string(count) + " (at least " +
                 std::to_string(MinimumMatches) + " are needed); a flat or unrelated pair cannot be measured";
}

PairMeasurement Measure(const lumivex::Image& left, const lumivex::Image& right, const MeasureOptions& options) {
    PairMeasurement m;
    m.width = left.width();
    m.height = left.height();
    m.rightWidth = right.width();
    m.rightHeight = right.height();
    if (left.empty() || right.empty()) {
        m.status = MeasureStatus::BadInput;
        m.message = std::string("cannot measure the pair: the ") + (left.empty() ? "left" : "right") + " view is empty";
        return m;
    }
    const cv::Mat greyLeft = Grey(left);
    cv::Mat greyRight = Grey(right);
    if (right.width() != left.width() || right.height() != left.height()) {
        m.notes.push_back("the right view is " + std::to_string(right.width()) + "x" + std::to_string(right.height()) +
                          " and the left " + std::to_string(left.width()) + "x" + std::to_string(left.height()) +
                          ": the right view was stretched to the left's size, as the module conforms a source, "
                          "and everything is measured in the left view's frame");
        const bool shrinks = right.width() >= left.width() && right.height() >= left.height();
        cv::Mat stretched;
        cv::resize(greyRight, stretched, cv::Size(left.width(), left.height()), 0, 0,
                   shrinks ? cv::INTER_AREA : cv::INTER_LINEAR);
        greyRight = stretched;
    }

    // The shrunk copies features are found on.
    const int longer = std::max(m.width, m.height);
    const int shrink = options.workingSize > 0 ? std::max(1, (longer + options.workingSize - 1) / options.workingSize)
                                               : 1;
    cv::Mat smallLeft = greyLeft, smallRight = greyRight;
    const cv::Size smallSize(std::max(1, m.width / shrink), std::max(1, m.height / shrink));
    if (shrink > 1) {
        cv::resize(greyLeft, smallLeft, smallSize, 0, 0, cv::INTER_AREA);
        cv::resize(greyRight, smallRight, smallSize, 0, 0, cv::INTER_AREA);
    }
    const double sx = static_cast<double>(m.width) / smallSize.width;
    const double sy = static_cast<double>(m.height) / smallSize.height;
    const std::vector<Match> matches = MatchFeatures(Detect(smallLeft, options.maxFeatures),
                                                     Detect(smallRight, options.maxFeatures), sx, sy);

    const Frame frame{(m.width - 1) / 2.0, (m.height - 1) / 2.0};
    Model model;
    const std::vector<size_t> consensus = RobustFit(matches, frame, 2.0 * std::max(sx, sy), &model);
    if (consensus.size() < static_cast<size_t>(MinimumMatches)) {
        TooFew(&m, consensus.size());
        return m;
    }

    // Refined on the full-size views, spread evenly over the consensus.
    const Refiner refine{greyLeft, greyRight, frame, std::min(24, std::max(8, 4 * shrink)), shrink + 2,
                         static_cast<double>(shrink)};
    const size_t step = (consensus.size() + MaxRefined - 1) / MaxRefined;
    std::vector<Match> refined;
    for (size_t i = 0; i < consensus.size(); i += step) {
        Match r;
        if (refine(model, matches[consensus[i]], &r)) refined.push_back(r);
    }
    std::vector<size_t> kept(refined.size());
    for (size_t i = 0; i < kept.size(); ++i) kept[i] = i;
    for (int pass = 0; pass < 3; ++pass) {
        Model fitted;
        if (!Fit(refined, kept, frame, &fitted)) {
            kept.clear();
            break;
        }
        model = fitted;
        kept = Within(refined, model, frame, RefinedTolerance);
    }
    if (kept.size() < static_cast<size_t>(MinimumMatches)) {
        TooFew(&m, kept.size());
        return m;
    }

    m.status = MeasureStatus::Measured;
    m.matches = static_cast<int32_t>(kept.size());
    m.verticalPx = model.verticalPx();
    m.rotationDeg = model.rotationDeg();
    m.scale = model.scale();
    for (size_t i : kept) m.disparities.push_back(Unaligned(model, frame, refined[i].rx, refined[i].ry).x - refined[i].lx);
    std::sort(m.disparities.begin(), m.disparities.end());
    m.disparityNearPx = DisparityPercentile(m.disparities, 2);
    m.disparityMedianPx = DisparityPercentile(m.disparities, 50);
    m.disparityFarPx = DisparityPercentile(m.disparities, 98);
    m.disparityNearShare = m.disparityNearPx / m.width;
    m.disparityFarShare = m.disparityFarPx / m.width;
    m.parallaxRangePx = m.disparityFarPx - m.disparityNearPx;
    m.parallaxRangeShare = m.parallaxRangePx / m.width;
    m.comfortExceeded = m.parallaxRangeShare > ComfortRangeShare;
    m.convergeDisparityPx = DisparityPercentile(m.disparities, PercentileOf(options.converge));
    m.suggestedOffset = SuggestOffset(m, options.converge);
    if (m.comfortExceeded)
        m.notes.push_back("the parallax range is " + Figure("%.1f", m.parallaxRangePx) + " px, " +
                          Figure("%.1f", 100 * m.parallaxRangeShare) + " % of the width: beyond comfort (" +
                          ComfortRule + ")");
    CheckBounds(&m);
    return m;
}

}  // namespace

PairMeasurement MeasurePair(const lumivex::Image& left, const lumivex::Image& right, const MeasureOptions& options) {
    try {
        return Measure(left, right, options);
    } catch (const std::exception& e) {  // OpenCV's errors, and memory
        PairMeasurement m;
        m.status = MeasureStatus::BadInput;
        m.width = left.width();
        m.height = left.height();
        m.rightWidth = right.width();
        m.rightHeight = right.height();
        m.message = std::string("cannot measure the pair: ") + e.what();
        return m;
    }
}

}  // namespace align
