// The host's image services: copyScaled, fillBuffer, newBuffer and disposeBuffer.
#include <cstring>

#include "host/image_guard.h"
#include "tests/host/host_fixture.h"

namespace hosttest {
namespace {

using lumivex::Image;

class ImageServices : public HostFixture {
protected:
    // The input layer, the one image a module may read without a checkout.
    void SetInput(std::shared_ptr<Image> image) {
        input = image;
        host.setLayer(ParamIndexInput, image);
    }
    std::shared_ptr<Image> input;
};

TEST_F(ImageServices, CopyScaledSameSizeIsExactAndKeepsRowPadding) {
    SetInput(TaggedImage(1, 5, 3, 5 * 4 + 8));
    Image output(5, 3, 5 * 4 + 12);
    int32_t result = Run([](InvocationIn* in, InvocationOut*, ParamSlot** params, PixelBuffer* out) {
        return in->utils->copyScaled(in->effectRef, &params[0]->value.layer.image, out, nullptr, nullptr);
    }, &output);
    EXPECT_EQ(result, ErrNone);
    EXPECT_TRUE(output.samePixels(*input));
    EXPECT_TRUE(output.paddingIntact());
    EXPECT_TRUE(host.errors().empty()) << Errors();
}

TEST_F(ImageServices, CopyScaledCopiesOneRectangleIntoAnother) {
    SetInput(TaggedImage(1, 4, 4));
    Image output(6, 5, 0, ArgbPixel{9, 9, 9, 9});
    int32_t result = Run([](InvocationIn* in, InvocationOut*, ParamSlot** params, PixelBuffer* out) {
        HostRect from{1, 1, 3, 4};  // rows 1-2, columns 1-3
        HostRect to{2, 3, 4, 6};    // rows 2-3, columns 3-5
        return in->utils->copyScaled(in->effectRef, &params[0]->value.layer.image, out, &from, &to);
    }, &output);
    ASSERT_EQ(result, ErrNone) << Errors();
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            bool inside = y >= 2 && y < 4 && x >= 3 && x < 6;
            ArgbPixel expected = inside ? Tag(1, x - 2, y - 1) : ArgbPixel{9, 9, 9, 9};
            EXPECT_EQ(output.at(x, y), expected) << x << "," << y;
        }
}

TEST_F(ImageServices, CopyScaledResamplesAndKeepsUniformColours) {
    struct Case { int32_t sw, sh, dw, dh; ArgbPixel colour; };
    const Case cases[] = {
        {8, 6, 3, 2, {255, 10, 200, 30}},   // shrink
        {3, 2, 11, 7, {255, 250, 5, 128}},  // enlarge
        {7, 5, 3, 5, {128, 40, 80, 120}},   // squeeze one axis, half transparent
    };
    for (const Case& c : cases) {
        SetInput(std::make_shared<Image>(c.sw, c.sh, 0, c.colour));
        Image output(c.dw, c.dh);
        ASSERT_EQ(Run([](InvocationIn* in, InvocationOut*, ParamSlot** params, PixelBuffer* out) {
                      return in->utils->copyScaled(in->effectRef, &params[0]->value.layer.image, out, nullptr, nullptr);
                  }, &output), ErrNone) << Errors();
        for (int32_t y = 0; y < c.dh; ++y)
            for (int32_t x = 0; x < c.dw; ++x) {
                ArgbPixel p = output.at(x, y);
                EXPECT_NEAR(p.alpha, c.colour.alpha, 1) << c.sw << "->" << c.dw;
                EXPECT_NEAR(p.red, c.colour.red, 1);
                EXPECT_NEAR(p.green, c.colour.green, 1);
                EXPECT_NEAR(p.blue, c.colour.blue, 1);
            }
    }
}

TEST_F(ImageServices, CopyScaledTreatsByteZeroAsAlpha) {
    // Opaque red beside fully transparent pixels whose colour is green: a
    // filter that weights colour by alpha lets no green into the result.
    auto source = std::make_shared<Image>(8, 2);
    source->generate([](int32_t x, int32_t) { return x < 4 ? ArgbPixel{255, 200, 0, 0} : ArgbPixel{0, 0, 255, 0}; });
    SetInput(source);
    Image output(3, 2);
    ASSERT_EQ(Run([](InvocationIn* in, InvocationOut*, ParamSlot** params, PixelBuffer* out) {
                  return in->utils->copyScaled(in->effectRef, &params[0]->value.layer.image, out, nullptr, nullptr);
              }, &output), ErrNone);
    EXPECT_GE(output.at(0, 0).alpha, 250);
    EXPECT_LE(output.at(2, 0).alpha, 5);
    for (int32_t x = 0; x < 3; ++x) {
        ArgbPixel p = output.at(x, 0);
        if (p.alpha > 8) {
            EXPECT_LE(p.green, 3) << "column " << x;
            EXPECT_GE(p.red, 190) << "column " << x;
        }
    }
}

TEST_F(ImageServices, CopyScaledRejectsRectanglesOutsideTheirImages) {
    struct Case { const char* what; bool sourceGiven; HostRect source; bool destGiven; HostRect dest; int32_t code; };
    const Case cases[] = {
        {"source past the right edge", true, {0, 0, 4, 5}, false, {}, lumivex::HostErrBadRect},
        {"source past the bottom", true, {0, 0, 5, 4}, false, {}, lumivex::HostErrBadRect},
        {"source above the top", true, {-1, 0, 2, 2}, false, {}, lumivex::HostErrBadRect},
        {"source inverted", true, {3, 0, 1, 4}, false, {}, lumivex::HostErrBadRect},
        {"destination past the right edge", false, {}, true, {0, 0, 3, 7}, lumivex::HostErrBadRect},
        {"destination left of the image", false, {}, true, {0, -2, 3, 1}, lumivex::HostErrBadRect},
        {"destination inverted", false, {}, true, {0, 3, 3, 1}, lumivex::HostErrBadRect},
        {"empty destination: nothing to do", false, {}, true, {0, 0, 3, 0}, ErrNone},
        {"empty destination at the far corner", false, {}, true, {3, 6, 3, 6}, ErrNone},
    };
    SetInput(TaggedImage(1, 4, 4));
    for (const Case& c : cases) {
        Image output(6, 3, 0, ArgbPixel{7, 7, 7, 7});
        Image before = output;
        int32_t result = Run([&c](InvocationIn* in, InvocationOut*, ParamSlot** params, PixelBuffer* out) {
            return in->utils->copyScaled(in->effectRef, &params[0]->value.layer.image, out,
                                         c.sourceGiven ? &c.source : nullptr, c.destGiven ? &c.dest : nullptr);
        }, &output);
        EXPECT_EQ(result, c.code) << c.what;
        EXPECT_TRUE(output.samePixels(before)) << c.what;
        EXPECT_EQ(host.errors().empty(), c.code == ErrNone) << c.what << "\n" << Errors();
    }
}

// An empty source shows nothing: the destination rectangle is cleared to
// transparent black, and nothing else of the destination changes.
TEST_F(ImageServices, CopyScaledOfAnEmptySourceClearsTheDestination) {
    struct Case { const char* what; bool sourceGiven; HostRect source; bool destGiven; HostRect dest; };
    const Case cases[] = {
        {"a source rectangle of no height", true, {1, 1, 1, 3}, false, {}},
        {"a source rectangle of no width, into part of the output", true, {0, 2, 4, 2}, true, {1, 2, 3, 5}},
    };
    SetInput(TaggedImage(1, 4, 4));
    for (const Case& c : cases) {
        Image output(6, 3, 0, ArgbPixel{7, 7, 7, 7});
        const int32_t result = Run([&c](InvocationIn* in, InvocationOut*, ParamSlot** params, PixelBuffer* out) {
            return in->utils->copyScaled(in->effectRef, &params[0]->value.layer.image, out,
                                         c.sourceGiven ? &c.source : nullptr, c.destGiven ? &c.dest : nullptr);
        }, &output);
        EXPECT_EQ(result, ErrNone) << c.what;
        EXPECT_TRUE(host.errors().empty()) << c.what << "\n" << Errors();
        const HostRect d = c.destGiven ? c.dest : HostRect{0, 0, 3, 6};
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 6; ++x) {
                const bool inside = y >= d.top && y < d.bottom && x >= d.left && x < d.right;
                const ArgbPixel want = inside ? ArgbPixel{0, 0, 0, 0} : ArgbPixel{7, 7, 7, 7};
                EXPECT_TRUE(output.at(x, y) == want) << c.what << " at " << x << "," << y;
            }
    }
}

TEST_F(ImageServices, CopyScaledRefusesImagesTheHostDidNotHandOut) {
    SetInput(TaggedImage(1, 4, 4));
    Image output(4, 4);
    // Writing into a layer image.
    EXPECT_EQ(Run([](InvocationIn* in, InvocationOut*, ParamSlot** params, PixelBuffer* out) {
                  return in->utils->copyScaled(in->effectRef, out, &params[0]->value.layer.image, nullptr, nullptr);
              }, &output), lumivex::HostErrBadArgument);
    EXPECT_TRUE(Reported("may only read"));
    // A record the module made up, over its own memory.
    EXPECT_EQ(Run([](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer* out) {
                  static uint8_t own[64];
                  PixelBuffer fake;
                  memset(&fake, 0, sizeof fake);
                  fake.data = own;
                  fake.width = 4;
                  fake.height = 4;
                  fake.rowBytes = 16;
                  return in->utils->copyScaled(in->effectRef, &fake, out, nullptr, nullptr);
              }, &output), lumivex::HostErrBadArgument);
    EXPECT_TRUE(Reported("does not describe an image the host handed out"));
    // A record whose size runs past the image.
    EXPECT_EQ(Run([](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer* out) {
                  PixelBuffer bigger = *out;
                  bigger.height += 1;
                  return in->utils->fillBuffer(in->effectRef, nullptr, nullptr, &bigger);
              }, &output), lumivex::HostErrBadArgument);
    // No source at all, and a layer slot without pixels.
    EXPECT_EQ(Run([](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer* out) {
                  return in->utils->copyScaled(in->effectRef, nullptr, out, nullptr, nullptr);
              }, &output), lumivex::HostErrBadArgument);
    EXPECT_EQ(Run([](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer* out) {
                  PixelBuffer none = *out;
                  none.data = nullptr;
                  return in->utils->copyScaled(in->effectRef, &none, out, nullptr, nullptr);
              }, &output), lumivex::HostErrBadArgument);
    EXPECT_TRUE(Reported("has no pixels"));
}

TEST_F(ImageServices, FillBufferDefaultsToTransparentBlackAndHonoursColourAndRectangle) {
    Image output(5, 4, 0, ArgbPixel{1, 2, 3, 4});
    ASSERT_EQ(Run([](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer* out) {
                  return in->utils->fillBuffer(in->effectRef, nullptr, nullptr, out);
              }, &output), ErrNone);
    EXPECT_TRUE(output.samePixels(Image(5, 4, 0, ArgbPixel{0, 0, 0, 0})));

    ASSERT_EQ(Run([](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer* out) {
                  ArgbPixel colour{255, 10, 20, 30};
                  HostRect rect{1, 2, 3, 5};
                  return in->utils->fillBuffer(in->effectRef, &colour, &rect, out);
              }, &output), ErrNone);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            bool inside = y >= 1 && y < 3 && x >= 2;
            EXPECT_EQ(output.at(x, y), (inside ? ArgbPixel{255, 10, 20, 30} : ArgbPixel{0, 0, 0, 0})) << x << "," << y;
        }

    EXPECT_EQ(Run([](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer* out) {
                  HostRect rect{0, 0, 5, 5};  // one row too many
                  return in->utils->fillBuffer(in->effectRef, nullptr, &rect, out);
              }, &output), lumivex::HostErrBadRect);
}

TEST_F(ImageServices, NewBufferGivesExactlyTheSizeAskedForInHostMemory) {
    int32_t result = Run([](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer*) {
        PixelBuffer b;
        memset(&b, 0, sizeof b);
        int32_t e = in->utils->newBuffer(in->effectRef, 7, 3, 0, &b);
        if (e != ErrNone) return e;
        EXPECT_EQ(b.width, 7);
        EXPECT_EQ(b.height, 3);
        EXPECT_GE(b.rowBytes, 28);
        EXPECT_NE(b.data, nullptr);
        EXPECT_NE(b.hostBytes1[0], 0);  // the host's bytes are its own, not zeros
        // The new buffer is the host's and may be written, filled and copied into.
        e = in->utils->fillBuffer(in->effectRef, nullptr, nullptr, &b);
        if (e == ErrNone) e = in->utils->copyScaled(in->effectRef, &b, &b, nullptr, nullptr);
        int32_t d = in->utils->disposeBuffer(in->effectRef, &b);
        return e != ErrNone ? e : d;
    });
    EXPECT_EQ(result, ErrNone);
    EXPECT_TRUE(host.errors().empty()) << Errors();
}

// What a module does with its buffers in one command, and what the host reports.
struct BufferScript {
    const char* what;
    std::vector<int> steps;  // n > 0: make buffer n; n < 0: dispose of buffer -n; 0: dispose of a forged record
    int32_t result;          // the last dispose's result
    const char* report;      // text a host error must contain; null: no error
};

TEST_F(ImageServices, BufferTrackingReportsLeaksDoublesAndDisorder) {
    const BufferScript scripts[] = {
        {"made and disposed of, last first", {1, 2, -2, -1}, ErrNone, nullptr},
        {"never disposed of", {1, 2, -2}, ErrNone, "leak: buffer #"},
        {"disposed of twice", {1, -1, -1}, lumivex::HostErrUnknownResource, "disposed of twice"},
        {"disposed of first made first", {1, 2, -1, -2}, ErrNone, "was disposed of before buffer"},
        {"a record the host never filled", {0}, lumivex::HostErrUnknownResource, "did not make this buffer"},
    };
    for (const BufferScript& script : scripts) {
        int32_t last = -1;
        Run([&](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer*) {
            PixelBuffer records[3];
            memset(records, 0, sizeof records);
            for (int step : script.steps) {
                if (step > 0) EXPECT_EQ(in->utils->newBuffer(in->effectRef, 4, 2, 0, &records[step]), ErrNone);
                else last = in->utils->disposeBuffer(in->effectRef, &records[-step]);
            }
            return 0;
        });
        EXPECT_EQ(last, script.result) << script.what;
        if (script.report) EXPECT_TRUE(Reported(script.report)) << script.what << "\n" << Errors();
        else EXPECT_TRUE(host.errors().empty()) << script.what << "\n" << Errors();
    }
}

TEST_F(ImageServices, NewBufferRefusesBadRequests) {
    struct Case { int32_t w, h; uint32_t flags; bool record; int32_t code; };
    const Case cases[] = {
        {-1, 4, 0, true, lumivex::HostErrBadArgument},
        {4, 4, 1, true, lumivex::HostErrBadArgument},
        {4, 4, 0, false, lumivex::HostErrBadArgument},
        {1 << 15, 1 << 15, 0, true, lumivex::HostErrOutOfMemory},
    };
    for (const Case& c : cases) {
        int32_t got = 0;
        Run([&](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer*) {
            PixelBuffer b;
            got = in->utils->newBuffer(in->effectRef, c.w, c.h, c.flags, c.record ? &b : nullptr);
            return 0;
        });
        EXPECT_EQ(got, c.code) << c.w << "x" << c.h << " flags " << c.flags;
    }
}

TEST_F(ImageServices, CallbacksRefuseAWrongEffectRef) {
    Image output(2, 2);
    EXPECT_EQ(Run([](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer* out) {
                  return in->utils->fillBuffer(in->effectRef + 1, nullptr, nullptr, out);
              }, &output), lumivex::HostErrBadArgument);
    EXPECT_TRUE(Reported("unknown effectRef"));
}

// The input layer is the module's to read only: a single changed byte anywhere
// among its pixels is found at the end of the command, and padding is not pixels.
TEST_F(ImageServices, AWriteIntoTheInputLayersPixelsIsReported) {
    struct Case { const char* where; int32_t x, y, channel; };
    const Case cases[] = {
        {"first byte", 0, 0, 0}, {"a middle pixel", 3, 1, 2}, {"last byte", 6, 2, 3}, {"row start", 0, 2, 1},
    };
    for (const Case& c : cases) {
        SetInput(TaggedImage(1, 7, 3, 7 * 4 + 8));
        Image output(7, 3);
        Run([&](InvocationIn*, InvocationOut*, ParamSlot** params, PixelBuffer*) {
            PixelBuffer& layer = params[0]->value.layer.image;
            layer.data[c.y * layer.rowBytes + 4 * c.x + c.channel] ^= 1;
            return 0;
        }, &output);
        EXPECT_TRUE(Reported("wrote into the input layer's pixels")) << c.where << "\n" << Errors();
    }
    SetInput(TaggedImage(1, 7, 3));
    Image output(7, 3);
    Run([](InvocationIn*, InvocationOut*, ParamSlot**, PixelBuffer*) { return 0; }, &output);
    EXPECT_TRUE(host.errors().empty()) << Errors();
}

// A large layer is hashed in bands of rows on several threads: a changed
// byte in any band, at the bands' edges too, is found, whether the module
// wrote while it had the layer checked out or not.
TEST_F(ImageServices, AWriteIntoALargeLayerIsFoundInEveryBand) {
    constexpr int32_t W = 1100, H = 2000;  // 8.8 MB of pixels, rows of 4400 bytes: bands of 238 rows
    struct Case { const char* where; int32_t x, y, channel; bool checkedOut; };
    const Case cases[] = {
        {"first byte", 0, 0, 0, true},
        {"last row of the first band", 7, 237, 1, true},
        {"first row of the second band", 7, 238, 2, true},
        {"a middle band", W / 2, H / 2, 3, true},
        {"last byte, in the short last band", W - 1, H - 1, 3, true},
        {"a middle band, outside a checkout", 300, 1500, 1, false},
    };
    for (const Case& c : cases) {
        SetInput(TaggedImage(3, W, H, 4 * W + 8));
        Run([&](InvocationIn* in, InvocationOut*, ParamSlot** params, PixelBuffer*) {
            ParamSlot slot;
            EXPECT_EQ(in->checkoutParam(in->effectRef, 0, 0, 1, 30, &slot), ErrNone);
            PixelBuffer& layer = c.checkedOut ? slot.value.layer.image : params[0]->value.layer.image;
            if (c.checkedOut) layer.data[c.y * layer.rowBytes + 4 * c.x + c.channel] ^= 0x10;
            EXPECT_EQ(in->checkinParam(in->effectRef, &slot), ErrNone);
            if (!c.checkedOut) layer.data[c.y * layer.rowBytes + 4 * c.x + c.channel] ^= 0x10;
            return 0;
        });
        EXPECT_TRUE(Reported("wrote into the input layer's pixels")) << c.where << "\n" << Errors();
        EXPECT_EQ(Reported("wrote into the layer image of the input layer"), c.checkedOut) << c.where << "\n" << Errors();
    }
    SetInput(TaggedImage(3, W, H));
    Run([](InvocationIn* in, InvocationOut*, ParamSlot**, PixelBuffer*) {
        ParamSlot slot;
        EXPECT_EQ(in->checkoutParam(in->effectRef, 0, 0, 1, 30, &slot), ErrNone);
        return in->checkinParam(in->effectRef, &slot);
    });
    EXPECT_TRUE(host.errors().empty()) << Errors();
}

// A large layer's pages are read-only while the module may only read it: a
// write into the input layer or into a checked-out layer image is reported
// with the pixel it hit (where the pages could not be protected, the hash
// still finds it, without the pixel), a write into the padding after a row is
// reported as such, and the output stays the module's to write right after.
TEST_F(ImageServices, AWriteIntoAGuardedLayerIsReportedWithItsPixel) {
    constexpr int32_t W = 1100, H = 1000;  // 4.4 MB with padding: a block of its own pages
    enum Target { InputPixels, CheckedOutPixels, InputPadding };
    struct Case { const char* where; Target target; int32_t x, y; const char* report; const char* note; };
    const Case cases[] = {
        {"input, first pixel", InputPixels, 0, 0, "wrote into the input layer's pixels", " (at pixel (0, 0))"},
        {"input, last pixel", InputPixels, W - 1, H - 1, "wrote into the input layer's pixels", " (at pixel (1099, 999))"},
        {"checked out, a middle pixel", CheckedOutPixels, 517, 388, "wrote into the layer image of the input layer",
         " (at pixel (517, 388))"},
        {"input padding", InputPadding, W, 600, "wrote past the last pixel of a row of the input layer",
         " (in the padding of row 600)"},
    };
    for (const Case& c : cases) {
        SetInput(TaggedImage(5, W, H, 4 * W + 8));
        const bool byPages = lumivex::ReadOnlyWatch(*input).byPages();
        EXPECT_EQ(byPages, input->ownsPages()) << c.where;
        Image output(W, H);
        Run([&](InvocationIn* in, InvocationOut*, ParamSlot** params, PixelBuffer* out) {
            // The checkout is of the input layer too: a write into the input
            // alone comes after its check-in.
            ParamSlot slot;
            EXPECT_EQ(in->checkoutParam(in->effectRef, 0, 0, 1, 30, &slot), ErrNone);
            const bool checkedOut = c.target == CheckedOutPixels;
            PixelBuffer& layer = checkedOut ? slot.value.layer.image : params[0]->value.layer.image;
            if (checkedOut) layer.data[c.y * layer.rowBytes + 4 * c.x + 1] ^= 0x40;
            EXPECT_EQ(in->checkinParam(in->effectRef, &slot), ErrNone);
            if (!checkedOut) layer.data[c.y * layer.rowBytes + 4 * c.x + 1] ^= 0x40;
            for (int32_t y = 0; y < out->height; y += 97)  // allowed: the output is the module's
                std::memset(out->data + y * out->rowBytes, 0x5A, 4 * static_cast<size_t>(out->width));
            return 0;
        }, &output);
        const std::string expected = std::string(c.report) + (byPages ? c.note : "");
        EXPECT_TRUE(Reported(expected)) << c.where << ": " << expected << "\n" << Errors();
        EXPECT_EQ(host.errors().size(), c.target == CheckedOutPixels ? 2u : 1u) << c.where << "\n" << Errors();
        EXPECT_EQ(output.at(W - 1, 97), (ArgbPixel{0x5A, 0x5A, 0x5A, 0x5A})) << c.where;
        EXPECT_EQ(output.at(0, 1), (ArgbPixel{0, 0, 0, 0})) << c.where;

        // After the command the layer is its owner's to write again; the next
        // command starts from what it then holds.
        input->set(3, 2, ArgbPixel{1, 2, 3, 4});
        EXPECT_EQ(input->at(3, 2), (ArgbPixel{1, 2, 3, 4})) << c.where;
        Run([](InvocationIn*, InvocationOut*, ParamSlot**, PixelBuffer*) { return 0; }, &output);
        EXPECT_TRUE(host.errors().empty()) << c.where << "\n" << Errors();
    }
}

// Watches over one image nest; the image's block, given back while its pages
// are still read-only, serves the next image of its size as fresh memory.
TEST(HostImage, ReadOnlyWatchesNestAndTheirBlocksAreGivenBackWritable) {
    struct Case { const char* name; int32_t width, height, rowBytes; };
    const Case cases[] = {
        {"small (hashed)", 9, 4, 0},
        {"large", 1100, 1000, 0},
        {"large, padded", 1100, 1000, 1100 * 4 + 16},
    };
    for (const Case& c : cases) {
        {
            Image image(c.width, c.height, c.rowBytes, ArgbPixel{255, 7, 7, 7});
            lumivex::ReadOnlyWatch outer(image);
            EXPECT_EQ(outer.byPages(), image.ownsPages()) << c.name;
            {
                lumivex::ReadOnlyWatch inner(image);
                EXPECT_EQ(inner.written().kind, lumivex::ImageWrite::None) << c.name;
            }
            image.row(c.height - 1)[5] = 9;  // pixel (1, height - 1), green
            const lumivex::ImageWrite w = outer.written();
            EXPECT_EQ(w.kind, lumivex::ImageWrite::Pixels) << c.name;
            if (outer.byPages()) {
                EXPECT_EQ(w.x, 1) << c.name;
                EXPECT_EQ(w.y, c.height - 1) << c.name;
            }
            lumivex::ReadOnlyWatch later(image);
            EXPECT_EQ(later.written().kind, lumivex::ImageWrite::None) << c.name;
        }
        for (int round = 0; round < 2; ++round) {
            Image fresh(c.width, c.height, c.rowBytes);
            EXPECT_EQ(fresh.at(c.width - 1, c.height - 1), (ArgbPixel{0, 0, 0, 0})) << c.name;
            EXPECT_TRUE(fresh.paddingIntact()) << c.name;
            { lumivex::ReadOnlyWatch watched(fresh); }
            fresh.fill(ArgbPixel{255, 1, 1, 1});  // read-only pages left by the watch become writable
            EXPECT_EQ(fresh.at(c.width - 1, c.height - 1), (ArgbPixel{255, 1, 1, 1})) << c.name;
        }
    }
}

// A new image is transparent black with its padding set, also where its
// memory is a block an image of the same size has just given back.
TEST(HostImage, NewImagesAreZeroedAndPaddedEvenInReusedMemory) {
    struct Case { const char* name; int32_t width, height, rowBytes; };
    const Case cases[] = {
        {"small", 7, 5, 0},
        {"small, padded", 7, 5, 7 * 4 + 12},
        {"large (mapped)", 1100, 1000, 0},
        {"large, padded", 1100, 1000, 1100 * 4 + 16},
    };
    for (const Case& c : cases)
        for (int round = 0; round < 3; ++round) {
            {
                Image used(c.width, c.height, c.rowBytes, ArgbPixel{255, 1, 2, 3});
                EXPECT_EQ(used.at(c.width - 1, c.height - 1), (ArgbPixel{255, 1, 2, 3})) << c.name;
                for (int32_t y = 0; y < used.height(); ++y) std::memset(used.row(y), 0x77, used.rowBytes());
            }
            Image fresh(c.width, c.height, c.rowBytes);
            bool zero = true;
            for (int32_t y = 0; y < fresh.height() && zero; ++y)
                for (int32_t x = 0; x < fresh.width(); ++x)
                    if (fresh.at(x, y) != ArgbPixel{0, 0, 0, 0}) {
                        zero = false;
                        break;
                    }
            EXPECT_TRUE(zero) << c.name << ", round " << round;
            EXPECT_TRUE(fresh.paddingIntact()) << c.name << ", round " << round;
        }
}

}  // namespace
}  // namespace hosttest
