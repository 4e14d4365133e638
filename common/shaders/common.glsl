
// Shared fire helpers: hashes, value noise, fractal noise, curl noise, palette ramp.

// Hash of a scalar to 0..1.
float h11(float n)
{
    return fract(sin(n * 12.9898) * 43758.5453);
}

// Hash of a 2D point to 0..1 per component.
vec2 h22(vec2 p)
{
    vec2 q = vec2(dot(p, vec2(127.1, 311.7)), dot(p, vec2(269.5, 183.3)));
    return fract(sin(q) * 43758.5453);
}

// Value noise on an integer lattice with smooth interpolation, 0..1.
float vnoise(vec3 p)
{
    vec3 i = floor(p);
    vec3 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    float n = i.x + i.y * 57.0 + i.z * 113.0;
    float lo = mix(mix(h11(n), h11(n + 1.0), f.x),
                   mix(h11(n + 57.0), h11(n + 58.0), f.x), f.y);
    float hi = mix(mix(h11(n + 113.0), h11(n + 114.0), f.x),
                   mix(h11(n + 170.0), h11(n + 171.0), f.x), f.y);
    return mix(lo, hi, f.z);
}

// Three octaves of value noise, 0..1.
float fbm(vec3 p)
{
    return vnoise(p) * 0.55
         + vnoise(p * 2.03 + 7.1) * 0.30
         + vnoise(p * 4.11 + 3.3) * 0.15;
}

// Divergence-free swirl velocity: 2D curl of the fbm field at time slice t.
vec2 curl(vec2 p, float t)
{
    const float e = 0.07;
    float a = fbm(vec3(p + vec2(0.0, e), t));
    float b = fbm(vec3(p - vec2(0.0, e), t));
    float c = fbm(vec3(p + vec2(e, 0.0), t));
    float d = fbm(vec3(p - vec2(e, 0.0), t));
    return vec2(a - b, -(c - d)) / (2.0 * e);
}

// Heat to colour through a tone-mapped four-stop palette; pal outside 0..3 is white.
vec3 ramp(float h, int pal)
{
    h = max(h, 0.0);
    h = h * 1.25 / (1.0 + h * 0.45);

    vec3 c0, c1, c2, c3;
    if (pal == 0) {
        c0 = vec3(0.55, 0.03, 0.0);  c1 = vec3(1.0, 0.32, 0.02);
        c2 = vec3(1.0, 0.75, 0.2);   c3 = vec3(1.0, 0.97, 0.85);
    } else if (pal == 1) {
        c0 = vec3(0.02, 0.05, 0.45); c1 = vec3(0.05, 0.35, 1.0);
        c2 = vec3(0.3, 0.85, 1.0);   c3 = vec3(0.9, 1.0, 1.0);
    } else if (pal == 2) {
        c0 = vec3(0.25, 0.0, 0.45);  c1 = vec3(0.75, 0.05, 0.85);
        c2 = vec3(1.0, 0.35, 0.75);  c3 = vec3(1.0, 0.9, 0.97);
    } else if (pal == 3) {
        c0 = vec3(0.0, 0.25, 0.05);  c1 = vec3(0.15, 0.8, 0.1);
        c2 = vec3(0.75, 1.0, 0.2);   c3 = vec3(1.0, 1.0, 0.85);
    } else {
        c0 = vec3(0.18);             c1 = vec3(0.45);
        c2 = vec3(0.8);              c3 = vec3(1.0);
    }

    vec3 col;
    if (h < 0.25)
        col = mix(vec3(0.0), c0, h / 0.25);
    else if (h < 0.5)
        col = mix(c0, c1, (h - 0.25) / 0.25);
    else if (h < 0.8)
        col = mix(c1, c2, (h - 0.5) / 0.3);
    else
        col = mix(c2, c3, clamp((h - 0.8) / 0.6, 0.0, 1.0));

    // Brighten the hottest parts beyond the last stop.
    return col * (1.0 + max(h - 1.4, 0.0) * 0.5);
}
