// The host's math: cosine, sine, absolute and squareRoot. The module may call
// them at any time; inside a command each call is traced and recorded.
#include <cmath>
#include <string>

#include "host/state.h"
#include "host/trace.h"

namespace lumivex {

using namespace tracetext;

namespace {

double Math(const char* service, double (*f)(double), double value) {
    double result = f(value);
    if (Host::Impl::inside != nullptr)
        Host::Impl::inside->record(service, std::string(service) + "(" + Real(value) + ") = " + Real(result), 0);
    return result;
}

}  // namespace

double Host::Impl::cosine(double v) { return Math("cosine", [](double x) { return std::cos(x); }, v); }
double Host::Impl::sine(double v) { return Math("sine", [](double x) { return std::sin(x); }, v); }
double Host::Impl::absolute(double v) { return Math("absolute", [](double x) { return std::fabs(x); }, v); }
double Host::Impl::squareRoot(double v) { return Math("squareRoot", [](double x) { return std::sqrt(x); }, v); }

}  // namespace lumivex
