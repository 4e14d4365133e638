#version 410 core
// Generative shape loops: up to 32 shapes placed by one of six motion
// patterns, each measured by its signed distance (negative inside), inked as a
// fill or an outline with a glow, coloured and summed. The result is written
// premultiplied over a transparent or black background; no texture is read.

in vec2 uv01;
layout(location = 0) out vec4 fragColor;

uniform int Shape;     // 0 circle, 1 triangle, 2 square, 3 hexagon, 4 star, 5 bar, 6 and up morph cycle
uniform int Motion;    // 0 tunnel, 1 pass across, 2 morph echo, 3 orbit ring, 4 kinetic grid, other spiral
uniform int Count;     // number of shapes; at most 32 are drawn
uniform int ColorMode; // 0 white, 1 tint, 2 rainbow, other duo
uniform int Fill;      // 1 solid shapes, 0 outlines
uniform int Bg;        // 1 black background, other transparent
uniform float Size;    // base radius in picture heights
uniform float Line;    // outline width factor
uniform float Spin;
uniform float Twist;
uniform float Spread;
uniform float Glow;
uniform float Hue;
uniform float T;       // animation time
uniform float Aspect;  // width / height
uniform float Pulse;   // beat or bass pulse on the radii
uniform float Flash;   // treble flash on the brightness
uniform float PxSize;  // one pixel in picture heights

const float PI = 3.14159265;
const float TAU = 6.2831853;

// The Hermite step as written, also with the first edge above the second (a
// falling edge): the built-in leaves that case undefined.
float hermite(float e0, float e1, float x)
{
    float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

float h11(float n)
{
    return fract(sin(n * 91.345) * 47453.5453);
}

mat2 rot(float a)
{
    float c = cos(a);
    float s = sin(a);
    return mat2(c, -s, s, c);
}

vec3 hsv(float h, float s, float v)
{
    vec3 k = clamp(abs(mod(h * 6.0 + vec3(0.0, 4.0, 2.0), 6.0) - 3.0) - 1.0, 0.0, 1.0);
    return v * mix(vec3(1.0), k, s);
}

// Regular n-gon of circumradius r, a flat side facing down.
float sdPoly(vec2 p, float n, float r)
{
    float a = atan(p.x, p.y) + PI;
    float s = TAU / n;
    return cos(floor(0.5 + a / s) * s - a) * length(p) - r * cos(PI / n);
}

// Star of n points reaching r, one pointing up; m sets how sharp they are.
float sdStar(vec2 p, float r, float n, float m)
{
    float an = PI / n;
    float en = PI / m;
    vec2 acs = vec2(cos(an), sin(an));
    vec2 ecs = vec2(cos(en), sin(en));
    float bn = mod(atan(p.x, p.y), 2.0 * an) - an;
    p = length(p) * vec2(cos(bn), abs(sin(bn)));
    p -= r * acs;
    p += ecs * clamp(-dot(p, ecs), 0.0, r * acs.y / ecs.y);
    return length(p) * sign(p.x);
}

float sdKind(vec2 p, int k, float r)
{
    if (k == 0)
        return length(p) - r;
    // One polygon evaluation serves all three polygon kinds.
    if (k == 1 || k == 2 || k == 3)
        return sdPoly(p, k == 1 ? 3.0 : (k == 2 ? 4.0 : 6.0), r);
    if (k == 4)
        return sdStar(p, r, 5.0, 2.6);
    // Bar: a box of half-width r and half-height 0.12 r.
    vec2 d = vec2(abs(p.x) - r, abs(p.y) - 0.12 * r);
    return length(max(d, 0.0)) + min(max(d.x, d.y), 0.0);
}

// The selected shape; from 6 up the kinds circle to star take turns, each
// shape at its own point of the cycle, blending over half of every step.
float sdShape(vec2 p, float r, float seed)
{
    int a = Shape;
    int b = Shape;
    float f = 0.0;
    if (Shape >= 6) {
        float c = T * 0.35 + seed * 1.7;
        // Kept to 0..4 even where a huge c leaves the float modulo inexact.
        a = clamp(int(mod(floor(c), 5.0)), 0, 4);
        b = clamp(int(mod(floor(c) + 1.0, 5.0)), 0, 4);
        f = hermite(0.25, 0.75, fract(c));
    }
    float da = sdKind(p, a, r);
    // Only a blend needs the second distance.
    if (f <= 0.0)
        return da;
    return da + (sdKind(p, b, r) - da) * f;
}

// Coverage and glow of a distance; scale thickens lines and widens the glow
// of shapes that are drawn larger.
vec2 ink(float d, float scale)
{
    float aa = PxSize * 1.2;
    float root = sqrt(max(scale, 0.0));
    float w = Line * 0.008 * clamp(root, 0.4, 1.4);
    float coverage;
    float e;
    if (Fill == 1) {
        coverage = hermite(aa, -aa, d);
        e = d;
    } else {
        coverage = hermite(w + aa, w - aa, abs(d));
        e = abs(d) - w;
    }
    float glow = exp(-max(e, 0.0) * (60.0 - Glow * 50.0) / clamp(root, 0.5, 1.4)) * Glow;
    return vec2(coverage, glow);
}

vec3 colFor(float i, float n)
{
    if (ColorMode == 0)
        return vec3(1.0);
    if (ColorMode == 1)
        return hsv(Hue, 0.85, 1.0);
    if (ColorMode == 2)
        return hsv(fract(Hue + i / max(n, 1.0) + T * 0.05), 0.8, 1.0);
    if (mod(i, 2.0) < 0.5)
        return hsv(Hue, 0.85, 1.0);
    return hsv(fract(Hue + 0.5), 0.85, 1.0);
}

void main()
{
    // Centred coordinates: y from -0.5 at the bottom to 0.5 at the top, x in the same unit.
    vec2 p = uv01 - vec2(0.5);
    p.x *= Aspect;

    vec3 acc = vec3(0.0);
    float alpha = 0.0;
    float n = float(Count);
    float P = 1.0 + Pulse * 0.35;

    if (Motion == 4) {
        // Kinetic grid: a single shape evaluation draws every cell, as the first
        // (and only) shape; Count sets only the density. Outside the shape loop
        // so that no other pattern's work is spent on it.
        if (Count >= 1) {
            float cells = 2.0 + floor(n * 0.5);
            vec2 g = p * cells / (0.5 + Spread);
            vec2 id = floor(g + 0.5);
            vec2 lp = g - id;
            float dist = length(id) * 0.35;
            float wave = 0.5 + 0.5 * sin(T * 1.6 - dist * (1.0 + Twist * 3.0));
            float r = Size * 1.4 * (0.15 + 0.85 * wave) * P;
            vec2 q = rot(Spin * (T + dist)) * lp;
            float d = sdShape(q, r, dot(id, vec2(1.3, 2.1)));
            vec2 cg = ink(d * (0.5 + Spread) / cells, r);
            // Neighbouring cells alternate parity: a checkerboard in duo mode.
            vec3 col = colFor(mod(id.x + id.y, 2.0) + (ColorMode == 2 ? dist * 2.0 : 0.0), 2.0);
            acc = col * (cg.x + cg.y);
            alpha = min(1.0, cg.x + cg.y);
        }
    } else {
        for (int ii = 0; ii < 32; ++ii) {
            if (ii >= Count)
                break;
            float i = float(ii);
            float fade = 1.0;
            float scale = 1.0;
            float r;
            // Each pattern gives the shape's turn and centre; one rotation serves them all.
            float turn;
            vec2 centre = vec2(0.0);
            if (Motion == 0) {
                // Tunnel: shapes born at the centre grow outward and loop.
                float ph = fract(i / n + T * 0.12);
                scale = pow(ph, 2.2) * 7.0 * (0.4 + Spread);
                r = Size * scale * P;
                turn = Spin * T * 0.6 + i * Twist * 0.6;
                fade = hermite(0.0, 0.12, ph) * (1.0 - hermite(0.82, 1.0, ph));
            } else if (Motion == 1) {
                // Pass across: shapes fly left to right in lanes, from 0.4 beyond
                // one edge to 0.4 beyond the other.
                float lane = (h11(i + 1.0) - 0.5) * (0.2 + Spread * 0.9);
                float sp = 0.5 + h11(i + 7.0);
                float x = fract(h11(i + 3.0) + T * 0.06 * sp) * (Aspect + 0.8) - (Aspect * 0.5 + 0.4);
                r = Size * (0.25 + h11(i + 11.0) * 0.6) * P;
                scale = r / max(Size, 0.01);
                turn = Spin * T * (h11(i + 5.0) - 0.5) * 3.0 + i;
                centre = vec2(x, lane);
            } else if (Motion == 2) {
                // Morph echo: concentric copies, each further out and a step later in the morph.
                float k = i / max(n - 1.0, 1.0);
                r = Size * (0.3 + k * 4.0 * (0.4 + Spread)) * P;
                scale = r / max(Size, 0.01);
                turn = Spin * T * 0.5 + k * Twist * 2.5;
                fade = 1.0 - k * 0.6;
            } else if (Motion == 3) {
                // Orbit ring: a breathing ring of shapes turning about the centre.
                float a = i / n * TAU + T * 0.4;
                float R = (0.15 + Spread * 0.35) * (1.0 + sin(T * 0.7) * 0.15 * Twist) * P;
                centre = vec2(cos(a), sin(a)) * R;
                r = Size * 0.45 * P;
                turn = a * Twist + Spin * T;
            } else {
                // Spiral: shapes stream out along a turning spiral.
                float ph = fract(i / n + T * 0.08);
                float a = ph * TAU * (1.0 + Twist * 2.0) + T * 0.5;
                float R = ph * (0.2 + Spread * 0.7);
                r = Size * (0.15 + ph * 0.9) * P;
                scale = r / max(Size, 0.01);
                turn = a + Spin * T;
                centre = vec2(cos(a), sin(a)) * R;
                fade = hermite(0.0, 0.1, ph) * (1.0 - hermite(0.85, 1.0, ph));
            }
            vec2 q = rot(turn) * (p - centre);
            // Each shape is its own seed in the morph cycle.
            float d = sdShape(q, r, i);
            vec2 ci = ink(d, scale);
            acc += colFor(i, n) * (ci.x + ci.y) * fade;
            alpha = max(alpha, min(1.0, ci.x + ci.y) * fade);
        }
        // Many overlapping rings would blow out.
        if (Motion == 0 || Motion == 2)
            acc /= 1.0 + n * 0.04;
    }

    acc *= 1.0 + Flash * 1.5;

    if (Bg == 1) {
        fragColor = vec4(acc, 1.0);
    } else {
        // Premultiplied light: alpha is at least the brightest channel, so glow
        // alone also covers the layer below.
        fragColor = vec4(min(acc, vec3(4.0)), clamp(max(alpha, max(acc.r, max(acc.g, acc.b))), 0.0, 1.0));
    }
}
