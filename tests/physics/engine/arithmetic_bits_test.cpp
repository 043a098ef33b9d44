// Golden bit patterns of the engine's own arithmetic. The values come from
// arithmetic_golden.py, an exact-rational model of the same steps; this file is also built
// against an unoptimised copy of the engine, and both builds must hold the same bits.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "physics/engine/circle_shape.h"
#include "physics/engine/engine_math.h"
#include "physics/engine/polygon_shape.h"

namespace {

// Compares engine results with expected floats as raw bits, because float equality would accept -0
// for +0 and reject two identical NaNs. Tables of inputs and golden bits drive the sine, cosine
// and inverse square root tests, and the rotation test reuses the sine table with special values
// added. Two reference functions recompute the same steps mostly in double precision, and a
// strided sweep over all float patterns holds the engine to them. The remaining tests pin vector,
// matrix, sweep and mass results. The tests share only constant tables, so they can run in any
// order.
uint32 bitsOf(float f) {
    return std::bit_cast<uint32>(f);
}

// Selector 0 of b2SinCos must give the sine bits and selector 1 the cosine bits.
struct SinCosCase {
    float x;
    uint32 sine;
    uint32 cosine;
};

const SinCosCase kSinCos[] = {
    {0.5f, 0x3EF57744u, 0x3F60A940u},
    {1.0f, 0x3F576AA4u, 0x3F0A5140u},
    {-1.0f, 0xBF576AA4u, 0x3F0A5140u},
    {2.0f, 0x3F68C7B7u, 0xBED51132u},
    {3.14159274f, 0xB3BBBD2Eu, 0xBF800000u},
    {-3.0f, 0xBE1081C3u, 0xBF7D7026u},
    {10.0f, 0xBF0B44F7u, 0xBF56CD64u},
    {-25.3f, 0xBE2A798Au, 0x3F7C6D72u},
    {40.699997f, 0x3E0F9C0Cu, 0xBF7D784Fu},  // just below the bound: not reduced
    {40.700001f, 0x3E0F9B54u, 0xBF7D7856u},  // just above: reduced by fmodf first
    {-40.700001f, 0xBE0F9B54u, 0xBF7D7856u},
    {100.0f, 0xBF01A154u, 0x3F5CC0D7u},
    {1000.0f, 0x3F53AD5Au, 0x3F0FF995u},
    {1e-05f, 0x3727C5ACu, 0x3F800000u},  // below 2^-12: sine is r, cosine exactly 1
    {0.00024f, 0x397BA882u, 0x3F800000u},
    {0.00025f, 0x3983126Fu, 0x3F7FFFFFu},  // above 2^-12: the polynomials run
    {0.7853982f, 0x3F3504F3u, 0x3F3504F3u},
    {6.2831855f, 0x343BBD2Eu, 0x3F800000u},
    {-123.456f, 0x3F4DCEC3u, 0xBF183F48u},
};

TEST(EngineArithmeticBits, SinCosMatchesGoldenBits) {
    for (const SinCosCase& c : kSinCos) {
        EXPECT_EQ(bitsOf(b2SinCos(c.x, 0)), c.sine) << "sine of " << c.x;
        EXPECT_EQ(bitsOf(b2SinCos(c.x, 1)), c.cosine) << "cosine of " << c.x;
    }
}

TEST(EngineArithmeticBits, SinCosSpecialArguments) {
    EXPECT_EQ(bitsOf(b2SinCos(0.0f, 1)), bitsOf(1.0f));
    EXPECT_EQ(bitsOf(b2SinCos(-0.0f, 0)), bitsOf(-0.0f));
    EXPECT_EQ(bitsOf(b2SinCos(-0.0f, 1)), bitsOf(1.0f));
    const float inf = std::numeric_limits<float>::infinity();
    for (int32 selector : {0, 1}) {
        // An infinity must give this one positive quiet NaN whatever its sign, while a NaN
        // argument must come back with its own sign and payload.
        EXPECT_EQ(bitsOf(b2SinCos(inf, selector)), 0x7FC00000u);
        EXPECT_EQ(bitsOf(b2SinCos(-inf, selector)), 0x7FC00000u);
        const float nan = std::bit_cast<float>(0xFFC12345u);
        EXPECT_EQ(bitsOf(b2SinCos(nan, selector)), 0xFFC12345u);
    }
}

// A rotation takes its cosine and sine from one shared range reduction; it must hold the
// bits the two separate calls give, specials included.
TEST(EngineArithmeticBits, RotationHoldsTheGoldenSineAndCosine) {
    std::vector<SinCosCase> cases(std::begin(kSinCos), std::end(kSinCos));
    const float inf = std::numeric_limits<float>::infinity();
    cases.push_back({0.0f, 0x00000000u, 0x3F800000u});
    cases.push_back({-0.0f, 0x80000000u, 0x3F800000u});
    cases.push_back({inf, 0x7FC00000u, 0x7FC00000u});
    cases.push_back({-inf, 0x7FC00000u, 0x7FC00000u});
    cases.push_back({std::bit_cast<float>(0xFFC12345u), 0xFFC12345u, 0xFFC12345u});
    for (const SinCosCase& c : cases) {
        const b2Mat22 R(c.x);
        EXPECT_EQ(bitsOf(R.col1.x), c.cosine) << "cosine of " << c.x;
        EXPECT_EQ(bitsOf(R.col1.y), c.sine) << "sine of " << c.x;
        // Negating the expected sine as a float flips its sign bit, so a sine of +0 expects
        // 0x80000000 here, and the NaN cases expect the opposite sign too.
        EXPECT_EQ(bitsOf(R.col2.x), bitsOf(-std::bit_cast<float>(c.sine))) << "negated sine of " << c.x;
        EXPECT_EQ(bitsOf(R.col2.y), c.cosine) << "cosine of " << c.x;

        b2Transform xf;
        // With both points at the origin, the angle is the one input that varies, so this checks
        // that the placement path builds the same rotation as the constructor.
        b2TransformFromCentre(&xf, b2Vec2(0.0f, 0.0f), c.x, b2Vec2(0.0f, 0.0f));
        EXPECT_EQ(bitsOf(xf.R.col1.x), c.cosine) << "placement cosine of " << c.x;
        EXPECT_EQ(bitsOf(xf.R.col1.y), c.sine) << "placement sine of " << c.x;
    }
}

struct InvSqrtCase {
    float x;
    uint32 bits;
};

const InvSqrtCase kInvSqrt[] = {
    {1.0f, 0x3F800000u},   {2.0f, 0x3F3504F3u},     {25.0f, 0x3E4CCCCDu},      {0.5f, 0x3FB504F3u},
    {3.0f, 0x3F13CD3Au},   {1e-06f, 0x447A0000u},   {12345.678f, 0x3C1374BDu}, {1e+30f, 0x26901D7Du},
    {1e-30f, 0x58635FA9u}, {7.0e-39f, 0x5F25DF0Du},  // a subnormal float is a normal double
};

TEST(EngineArithmeticBits, InvSqrtMatchesGoldenBits) {
    for (const InvSqrtCase& c : kInvSqrt) EXPECT_EQ(bitsOf(b2InvSqrt(c.x)), c.bits) << "x = " << c.x;
}

// Zero gives NaN and not infinity: as the reference below shows, the first guess is infinite and
// the refinement then multiplies it by zero. Just NaN-ness is checked, not sign or payload.
TEST(EngineArithmeticBits, InvSqrtOutsideItsDomainIsNaN) {
    EXPECT_TRUE(std::isnan(b2InvSqrt(0.0f)));
    EXPECT_TRUE(std::isnan(b2InvSqrt(-4.0f)));
    EXPECT_TRUE(std::isnan(b2InvSqrt(std::numeric_limits<float>::quiet_NaN())));
}

// The sine, cosine and inverse square root steps written with double-precision fused steps,
// each rounded to float. The engine runs them in single precision and must give these bits
// for every input; a sweep over the whole float range stands in for the full check.
float doubleStepSinCos(float x, int selector) {
    // Infinities and NaNs must leave before the conversion to int below, which is undefined for
    // them.
    if (std::isinf(x)) return std::bit_cast<float>(0x7FC00000u);
    if (std::isnan(x)) return x;
    if (x == 0.0f) return selector == 1 ? 1.0f : x;
    // The bound is compared in double. The float nearest 40.7 lies slightly above it and is
    // reduced; against 40.7f it would compare equal and skip the reduction, giving other bits.
    if (static_cast<double>(x) < -40.7 || static_cast<double>(x) > 40.7) x = std::fmod(x, 6.2831855f);
    const float q = x * 0.63661975f;
    // Adding or subtracting a half before truncation rounds to the nearest quarter turn. For x =
    // 2, q is about 1.27 and n is 1, leaving r near 0.429.
    const int n = static_cast<int>(q > 0.0f ? q + 0.5f : q - 0.5f);
    // The cosine is the sine one quarter turn on, so the selector simply adds to n. Odd k picks
    // the cosine polynomial, and bit 1 of k negates. For x = 2 the sine has k = 1, giving
    // cos(0.429) = 0.909; the cosine has k = 2, giving -sin(0.429) = -0.416.
    const int k = selector + n;
    const double dn = static_cast<double>(static_cast<float>(n));
    // Pi/2 is subtracted in two parts, a large one and then a small correction, so r keeps
    // accuracy that a single float constant would lose. The rounding of r1 to float between them
    // is part of the expected result.
    const float r1 = static_cast<float>(std::fma(dn, double{-1.570796251296997f}, double{x}));
    const float r = static_cast<float>(std::fma(dn, double{-7.549790126404332e-8f}, double{r1}));
    float result;
    if (-0.000244140625f < r && r < 0.000244140625f) {
        result = (k & 1) != 0 ? 1.0f : r;
    } else {
        const float s = r * r;
        float p;
        if ((k & 1) != 0) {
            // The double constant selects the double fma, so each step rounds to double and then
            // to float.
            p = static_cast<float>(std::fma(s, double{-0.0013602249091491103f}, double{0.041656695306301117f}));
            p = static_cast<float>(std::fma(s, p, double{-0.4999990165233612f}));
            result = static_cast<float>(std::fma(s, p, 1.0));
        } else {
            p = static_cast<float>(std::fma(s, double{-0.0001950727018993348f}, double{0.00833207555115223f}));
            p = static_cast<float>(std::fma(s, p, double{-0.16666652262210846f}));
            // All three arguments are float, so this step fuses in single precision, after r * s
            // has itself been rounded.
            result = static_cast<float>(std::fma(r * s, p, r));
        }
    }
    // This also works for negative k, as in two's complement -2 has bit 1 set: x = -3 gives n = -2
    // and r near 0.142, so its sine is -0.141.
    return (k & 2) != 0 ? -result : result;
}

float doubleStepInvSqrt(float x) {
    const double a = x;
    const uint32 hi = static_cast<uint32>(std::bit_cast<uint64_t>(a) >> 32);
    const uint32 e = (hi >> 20) & 0x7FFu;
    double y;
    // A nonzero subnormal float is a normal double, so e == 0 means zero. Zeros, negatives,
    // infinities and NaNs come through here and all end as NaN after the refinement.
    if ((hi & 0x80000000u) != 0 || e == 0 || e == 2047) {
        y = 1.0 / std::sqrt(a);
    } else {
        static const uint32 table[16] = {0xF1000, 0xD8000, 0xC0000, 0xA8000, 0x98000, 0x88000,
                                         0x80000, 0x70000, 0x60000, 0x4C000, 0x3C000, 0x30000,
                                         0x20000, 0x18000, 0x10000, 0x8000};
        // The index joins the exponent's parity with the top three mantissa bits, because halving
        // an odd power of two leaves a factor of root two. Odd e uses entries 0 to 7, even e 8 to
        // 15.
        const uint32 i = 8 * ((e & 1u) ^ 1u) + ((hi >> 17) & 0x7u);
        // Negates and halves the exponent, then adds the table's mantissa. For a = 1, e is 1023
        // and top is 0x3FEF1000, a first guess of about 0.9707. For small e the unsigned
        // subtractions wrap and cancel out.
        const uint32 top = (0x3FE00000u - (((e << 19) - 0x1FF00001u) & 0xFFF00000u)) | table[i];
        y = std::bit_cast<double>(static_cast<uint64_t>(top) << 32);
    }
    // Newton steps: n is the error 1 - a*y*y and y grows by n*y/2. For a = 1 the guess goes
    // 0.9707, 0.99873, 0.9999976, then 1. Rounding each intermediate to float fixes the final
    // bits.
    for (int step = 0; step < 3; ++step) {
        const float h = static_cast<float>(y * 0.5);
        const float t = static_cast<float>(a * y);
        const float n = static_cast<float>(-std::fma(t, y, -1.0));
        y = static_cast<double>(static_cast<float>(std::fma(n, h, y)));
    }
    return static_cast<float>(y);
}

TEST(EngineArithmeticBits, SingleStepsGiveTheDoubleStepBits) {
    int mismatches = 0;
    // The counter is 64 bits wide so that it can pass 0xFFFFFFFF and end the loop. The odd stride
    // varies the low mantissa bits and visits about 2.09 million patterns.
    for (uint64_t u = 0; u <= 0xFFFFFFFFu && mismatches < 10; u += 2053) {
        const float x = std::bit_cast<float>(static_cast<uint32>(u));
        for (int selector = 0; selector < 2; ++selector) {
            const uint32 want = bitsOf(doubleStepSinCos(x, selector));
            if (bitsOf(b2SinCos(x, selector)) != want) {
                ADD_FAILURE() << "selector " << selector << " of " << x;
                ++mismatches;
            }
        }
        b2Mat22 R(x);
        EXPECT_EQ(bitsOf(R.col1.x), bitsOf(doubleStepSinCos(x, 1))) << "rotation of " << x;
        EXPECT_EQ(bitsOf(R.col1.y), bitsOf(doubleStepSinCos(x, 0))) << "rotation of " << x;
        const float isq = b2InvSqrt(x);
        const float want = doubleStepInvSqrt(x);
        // Any two NaNs count as equal here, unlike for sine and cosine, where NaN bits are
        // compared too.
        if (!(std::isnan(isq) && std::isnan(want)) && bitsOf(isq) != bitsOf(want)) {
            ADD_FAILURE() << "inverse square root of " << x;
            ++mismatches;
        }
    }
}

TEST(EngineArithmeticBits, NormalizeScalesByInvSqrt) {
    struct Case {
        float x, y;
        uint32 length, nx, ny;
    };
    const Case cases[] = {
        {3.0f, 4.0f, 0x40A00000u, 0x3F19999Au, 0x3F4CCCCDu},
        {0.1f, 0.7f, 0x3F3504F3u, 0x3E10D0C3u, 0x3F7D6D55u},
    };
    for (const Case& c : cases) {
        b2Vec2 v(c.x, c.y);
        // This call scales v in place, so it must come before the component checks.
        EXPECT_EQ(bitsOf(v.normalize()), c.length);
        EXPECT_EQ(bitsOf(v.x), c.nx);
        EXPECT_EQ(bitsOf(v.y), c.ny);
    }
    // A vector this short reports length 0 and keeps its components unscaled.
    b2Vec2 tiny(1e-8f, 0.0f);
    EXPECT_EQ(tiny.normalize(), 0.0f);
    EXPECT_EQ(tiny.x, 1e-8f);
    EXPECT_EQ(tiny.y, 0.0f);
}

TEST(EngineArithmeticBits, FusedAndPlainFormsDiffer) {
    // Inputs chosen so each fused form and its plain twin round differently.
    const b2Vec2 a(0.1f, 0.1f), b(1.1f, 1.3f);
    // Each pair differs in its last bit, so swapping one form for the other fails here.
    EXPECT_EQ(bitsOf(b2Dot32(a, b)), 0x3E75C28Fu);
    EXPECT_EQ(bitsOf(b2DotP(a, b)), 0x3E75C290u);
    EXPECT_EQ(bitsOf(b2Cross32(a, b)), 0x3CA3D705u);
    EXPECT_EQ(bitsOf(b2CrossP(a, b)), 0x3CA3D704u);
    EXPECT_EQ(bitsOf(b2Len2_64(a)), 0x3CA3D70Bu);
}

TEST(EngineArithmeticBits, MatrixSolvesMatchGoldenBits) {
    const b2Mat33 m(b2Vec3(4.1f, 0.3f, 1.7f), b2Vec3(0.3f, 2.9f, -0.6f), b2Vec3(1.7f, -0.6f, 3.3f));
    // Uses just the upper left 2x2 block: 4.1x + 0.3y = 1.1 and 0.3x + 2.9y = -2.2 give about
    // (0.326, -0.792).
    const b2Vec2 x2 = m.solve22(b2Vec2(1.1f, -2.2f));
    EXPECT_EQ(bitsOf(x2.x), 0x3EA70D05u);
    EXPECT_EQ(bitsOf(x2.y), 0xBF4AD8F4u);
    const b2Vec3 x3 = m.solve33(b2Vec3(1.1f, -2.2f, 0.7f));
    EXPECT_EQ(bitsOf(x3.x), 0x3EC5623Cu);
    EXPECT_EQ(bitsOf(x3.y), 0xBF53A992u);
    EXPECT_EQ(bitsOf(x3.z), 0xBE0C16D9u);
}

TEST(EngineArithmeticBits, SweepAdvanceBlendsInDoublePrecision) {
    b2Sweep s;
    s.c0 = b2Vec2(1.1f, -2.3f);
    s.c = b2Vec2(4.7f, 0.9f);
    s.a0 = 0.3f;
    s.a = 1.9f;
    s.t0 = 0.25f;
    // The blend factor is (0.6 - 0.25) / (1 - 0.25), about 0.467, so c0.x moves from 1.1 to 2.78.
    // The start state moves up to the new t0.
    s.advance(0.6f);
    EXPECT_EQ(bitsOf(s.c0.x), 0x4031EB85u);
    EXPECT_EQ(bitsOf(s.c0.y), 0xBF4E81B3u);
    EXPECT_EQ(bitsOf(s.a0), 0x3F85F92Du);
    EXPECT_EQ(s.t0, 0.6f);
}

TEST(EngineArithmeticBits, ShapeMassMatchesGoldenBits) {
    b2PolygonShape triangle;
    const b2Vec2 points[] = {b2Vec2(0.0f, 0.0f), b2Vec2(2.3f, 0.1f), b2Vec2(0.7f, 1.9f)};
    triangle.set(points, 3);
    EXPECT_EQ(bitsOf(triangle.centroid.x), 0x3F800000u);
    EXPECT_EQ(bitsOf(triangle.centroid.y), 0x3F2AAAABu);
    b2MassData md;
    triangle.computeMass(&md, 1.3f);
    EXPECT_EQ(bitsOf(md.mass), 0x4032E146u);
    EXPECT_EQ(bitsOf(md.center.x), 0x3F800000u);
    EXPECT_EQ(bitsOf(md.center.y), 0x3F2AAAABu);
    // This inertia is about the shape's origin, not its centroid: about 5.217 for a mass of 2.795.
    EXPECT_EQ(bitsOf(md.I), 0x40A6F463u);

    b2CircleShape circle;
    circle.radius = 0.7f;
    circle.p = b2Vec2(0.3f, -0.2f);
    circle.computeMass(&md, 2.5f);
    EXPECT_EQ(bitsOf(md.mass), 0x40764D06u);
    // Again about the origin: mass 3.848 times (0.49 / 2 + 0.13), the 0.13 being the squared
    // offset of the centre, gives about 1.443.
    EXPECT_EQ(bitsOf(md.I), 0x3FB8B9C4u);
}

}  // namespace
