#!/usr/bin/env python3
"""Independent exact-arithmetic model of the engine's number forms.

Prints the golden bit patterns held by arithmetic_bits_test.cpp. Every value is an exact
rational; each rounding step is done explicitly, so nothing depends on a C compiler.
"""
from fractions import Fraction as F
import math
import struct


def rnd(x, p, emin):
    if x == 0:
        return F(0)
    sign = -1 if x < 0 else 1
    a = abs(x)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if F(2) ** e > a:
        e -= 1
    e = max(e, emin)
    ulp = F(2) ** (e - p + 1)
    q = a / ulp
    n = q.numerator // q.denominator
    rem = q - n
    if rem > F(1, 2) or (rem == F(1, 2) and n % 2 == 1):
        n += 1
    return sign * n * ulp


def f32(x):
    return rnd(F(x), 24, -126)


def f64(x):
    return rnd(F(x), 53, -1022)


def fl(v):  # a decimal float literal as C reads it: nearest float
    return f32(F(v))


def bits32(x):
    return struct.unpack('<I', struct.pack('<f', float(x)))[0]


def fma32(a, b, c):
    return f32(F(a) * F(b) + F(c))


def fma64(a, b, c):
    return f64(F(a) * F(b) + F(c))


def mul(a, b):
    return f32(F(a) * F(b))


def add(a, b):
    return f32(F(a) + F(b))


def sub(a, b):
    return f32(F(a) - F(b))


def div(a, b):
    return f32(F(a) / F(b))


def sincos(x, sel):
    x = F(x)
    if x == 0:
        return F(1) if sel == 1 else x
    b = f64(F(407, 10))  # the bound is the double 40.7
    if x < -b or x > b:
        y = fl('6.2831855')
        t = x / y
        n = math.trunc(t)
        x = x - n * y  # fmod is exact
    q = mul(x, fl('0.63661975'))
    q = add(q, F(1, 2)) if q > 0 else sub(q, F(1, 2))
    n = math.trunc(q)
    k = sel + n
    r1 = f32(fma64(F(n), -fl('1.570796251296997'), x))
    r = f32(fma64(F(n), -fl('7.549790126404332e-8'), r1))
    small = F(1, 4096)
    if -small < r < small:
        res = F(1) if k & 1 else r
    else:
        s = mul(r, r)
        if k & 1:
            p = f32(fma64(s, -fl('0.0013602249091491103'), fl('0.041656695306301117')))
            p = f32(fma64(s, p, -fl('0.4999990165233612')))
            res = f32(fma64(s, p, 1))
        else:
            p = f32(fma64(s, -fl('0.0001950727018993348'), fl('0.00833207555115223')))
            p = f32(fma64(s, p, -fl('0.16666652262210846')))
            res = f32(fma64(mul(r, s), p, r))
    if k & 2:
        res = -res
    return res


T = [0xF1000, 0xD8000, 0xC0000, 0xA8000, 0x98000, 0x88000, 0x80000, 0x70000,
     0x60000, 0x4C000, 0x3C000, 0x30000, 0x20000, 0x18000, 0x10000, 0x8000]


def invsqrt(x):
    a = F(x)
    hi = struct.unpack('<Q', struct.pack('<d', float(a)))[0] >> 32
    e = (hi >> 20) & 0x7FF
    f3 = (hi >> 17) & 7
    i = 8 * ((e & 1) ^ 1) + f3
    top = ((0x3FE00000 - ((((e << 19) - 0x1FF00001) & 0xFFFFFFFF) & 0xFFF00000)) & 0xFFFFFFFF) | T[i]
    y = F(struct.unpack('<d', struct.pack('<Q', top << 32))[0])
    for _ in range(3):
        h = f32(f64(y * F(1, 2)))
        t = f32(f64(a * y))
        r = fma64(t, y, -1)
        n = f32(-r)
        y = f32(fma64(n, h, y))
    return y


def normalize(x, y):
    x, y = fl(x), fl(y)
    l2 = f32(fma64(x, x, mul(y, y)))
    length = rnd_sqrt(l2)
    k = invsqrt(l2)
    return length, mul(x, k), mul(y, k)


def rnd_sqrt(v):
    # correctly rounded float sqrt of a float v: search around the double estimate
    c = f32(F(math.sqrt(float(v))))
    best = c
    for cand in (c, f32(c * (1 + F(1, 2**23))), f32(c * (1 - F(1, 2**23)))):
        if abs(cand * cand - v) < abs(best * best - v):
            best = cand
    return best


def main():
    print('// b2SinCos: x, sine bits, cosine bits')
    for s in ['0.5', '1.0', '-1.0', '2.0', '3.14159274', '-3.0', '10.0', '-25.3', '40.699997', '40.700001',
              '-40.700001', '100.0', '1000.0', '1e-05', '0.00024', '0.00025', '0.7853982', '6.2831855', '-123.456']:
        x = fl(s)
        print(f'  {{{s}f, 0x{bits32(sincos(x, 0)):08X}u, 0x{bits32(sincos(x, 1)):08X}u}},')
    print('// b2InvSqrt: x, bits')
    for s in ['1.0', '2.0', '25.0', '0.5', '3.0', '1e-06', '12345.678', '1e+30', '1e-30', '7.0e-39']:
        x = fl(s)
        print(f'  {{{s}f, 0x{bits32(invsqrt(x)):08X}u}},')
    print('// normalize (3, 4) and (0.1, 0.7)')
    for a, b in [('3.0', '4.0'), ('0.1', '0.7')]:
        L, x, y = normalize(a, b)
        print(f'  {{{a}f, {b}f, 0x{bits32(L):08X}u, 0x{bits32(x):08X}u, 0x{bits32(y):08X}u}},')

    # forms: fused and plain
    ax, ay, bx, by = fl('0.1'), fl('0.1'), fl('1.1'), fl('1.3')
    print('// dot32, dotP, cross32, crossP, len2_64 of (0.1, 0.1) and (1.1, 1.3)')
    print(f'  0x{bits32(fma32(ax, bx, mul(ay, by))):08X}u, 0x{bits32(add(mul(ax, bx), mul(ay, by))):08X}u,')
    print(f'  0x{bits32(fma32(ax, by, -mul(ay, bx))):08X}u, 0x{bits32(sub(mul(ax, by), mul(ay, bx))):08X}u,')
    print(f'  len2_64: 0x{bits32(f32(fma64(ax, ax, mul(ay, ay)))):08X}u')

    # solve22 and solve33 with col1, col2, col3 given below
    c1 = (fl('4.1'), fl('0.3'), fl('1.7'))
    c2 = (fl('0.3'), fl('2.9'), fl('-0.6'))
    c3 = (fl('1.7'), fl('-0.6'), fl('3.3'))
    b = (fl('1.1'), fl('-2.2'), fl('0.7'))
    a11, a12, a21, a22 = c1[0], c2[0], c1[1], c2[1]
    det = fma32(a11, a22, -mul(a21, a12))
    det = div(1, det)
    x = mul(det, fma32(a22, b[0], -mul(a12, b[1])))
    y = mul(det, fma32(a11, b[1], -mul(b[0], a21)))
    print(f'// solve22: 0x{bits32(x):08X}u, 0x{bits32(y):08X}u')

    def cross3(u, v):
        return (fma32(u[1], v[2], -mul(v[1], u[2])), fma32(u[2], v[0], -mul(v[2], u[0])),
                fma32(u[0], v[1], -mul(v[0], u[1])))

    def dot3(u, v):
        return f32(fma64(u[1], v[1], f32(fma64(u[0], v[0], mul(u[2], v[2])))))

    det = dot3(c1, cross3(c2, c3))
    det = div(1, det)
    r = (mul(det, dot3(b, cross3(c2, c3))), mul(det, dot3(c1, cross3(b, c3))), mul(det, dot3(c1, cross3(c2, b))))
    print(f'// solve33: ' + ', '.join(f'0x{bits32(v):08X}u' for v in r))

    # sweep advance: c0 (1.1, -2.3), c (4.7, 0.9), a0 0.3, a 1.9, t0 0.25 -> t 0.6
    c0x, c0y, cx, cy, a0, a_, t0, t = (fl(v) for v in ['1.1', '-2.3', '4.7', '0.9', '0.3', '1.9', '0.25', '0.6'])
    alpha = div(sub(t, t0), sub(1, t0))
    beta = sub(1, alpha)
    print('// advance: ' + ', '.join(f'0x{bits32(v):08X}u' for v in [
        f32(fma64(beta, c0x, mul(alpha, cx))), f32(fma64(beta, c0y, mul(alpha, cy))),
        f32(fma64(beta, a0, mul(alpha, a_)))]))

    # polygon mass of the triangle (0,0) (2.3,0.1) (0.7,1.9), density 1.3
    pts = [(fl('0'), fl('0')), (fl('2.3'), fl('0.1')), (fl('0.7'), fl('1.9'))]
    area = cxs = cys = I = F(0)
    for i in range(3):
        p, q = pts[i], pts[(i + 1) % 3]
        D = f32(fma64(p[0], q[1], -mul(q[0], p[1])))
        area = f32(fma64(D, F(1, 2), area))
        w = mul(D, fl('0.16666667'))
        cxs = f32(fma64(add(q[0], p[0]), w, cxs))
        cys = f32(fma64(add(p[1], q[1]), w, cys))
        ix = f32(fma64(q[0], q[0], f32(fma64(p[0], p[0], mul(q[0], p[0])))))
        iy = f32(fma64(q[1], q[1], f32(fma64(p[1], p[1], mul(p[1], q[1])))))
        I = f32(fma64(D, f32(fma64(ix, fl('0.083333336'), mul(iy, fl('0.083333336')))), I))
    dens = fl('1.3')
    inv = div(1, area)
    print('// triangle mass, center x, center y, I: ' + ', '.join(f'0x{bits32(v):08X}u' for v in [
        mul(area, dens), mul(inv, cxs), mul(inv, cys), mul(I, dens)]))
    k = div(1, area)
    print('// triangle centroid: ' + ', '.join(f'0x{bits32(v):08X}u' for v in [mul(cxs, k), mul(cys, k)]))

    # circle mass: radius 0.7, p (0.3, -0.2), density 2.5
    rad, px, py, dens = fl('0.7'), fl('0.3'), fl('-0.2'), fl('2.5')
    m = mul(mul(mul(dens, fl('3.1415927')), rad), rad)
    Ic = mul(fma32(mul(rad, F(1, 2)), rad, fma32(px, px, mul(py, py))), m)
    print(f'// circle mass, I: 0x{bits32(m):08X}u, 0x{bits32(Ic):08X}u')


if __name__ == '__main__':
    main()
