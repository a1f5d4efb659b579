// A host whose "module" is whatever the test puts in `body`: the test calls
// the host's services through the records, exactly as a module would from
// inside main, and the host applies all its checks at the end of the command.
#ifndef VERGISCOPE_TESTS_HOST_HOST_FIXTURE_H
#define VERGISCOPE_TESTS_HOST_HOST_FIXTURE_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"

// Pixels print as (alpha, red, green, blue) in test failures.
inline void PrintTo(const ArgbPixel& p, std::ostream* os) {
    *os << "(" << int(p.alpha) << ", " << int(p.red) << ", " << int(p.green) << ", " << int(p.blue) << ")";
}

namespace hosttest {

using Body = std::function<int32_t(InvocationIn* in, InvocationOut* out, ParamSlot** params, PixelBuffer* output)>;

class HostFixture : public ::testing::Test {
protected:
    HostFixture()
        : host([this](int32_t command, InvocationIn* in, InvocationOut* out, ParamSlot** params,
                      PixelBuffer* output, void*) {
              commands.push_back(command);
              auto it = bodies.find(command);
              return it != bodies.end() && it->second ? it->second(in, out, params, output) : 0;
          }) {}

    // Runs f as the module's answer to one command (CmdRender unless told).
    int32_t Run(const Body& f, lumivex::Image* output = nullptr, int32_t command = CmdRender) {
        bodies[command] = f;
        host.clearErrors();
        int32_t result = host.Send(command, output);
        bodies.erase(command);
        return result;
    }

    // True when some host error contains the text.
    bool Reported(const std::string& text) const {
        for (const std::string& e : host.errors())
            if (e.find(text) != std::string::npos) return true;
        return false;
    }
    std::string Errors() const {
        std::string all;
        for (const std::string& e : host.errors()) all += e + "\n";
        return all;
    }

    std::map<int32_t, Body> bodies;  // answers of the module, by command
    std::vector<int32_t> commands;   // every command main received
    lumivex::Host host;
};

// A 4-byte pixel whose channels say where it came from.
inline ArgbPixel Tag(uint8_t image, int32_t x, int32_t y) {
    return ArgbPixel{255, image, static_cast<uint8_t>(x), static_cast<uint8_t>(y)};
}

inline std::shared_ptr<lumivex::Image> TaggedImage(uint8_t tag, int32_t width, int32_t height, int32_t rowBytes = 0) {
    auto image = std::make_shared<lumivex::Image>(width, height, rowBytes);
    image->generate([tag](int32_t x, int32_t y) { return Tag(tag, x, y); });
    return image;
}

}  // namespace hosttest

#endif
