#version 410 core
// LED strip curtain: every pixel finds its strip and its LED dot, samples the
// input once at the dot's centre, turns that brightness into the dot's light
// and draws a soft dot with a halo, a tint or the source colour and a hot
// white core; optionally a chasing dotted frame; mixed with the input.
in vec2 uv01;
in vec2 uvTex;

uniform sampler2D InputTexture;
uniform vec2 MaxUV;
uniform vec2 Res;
uniform int ColorMode;
uniform int Horizontal;
uniform int Outline;
uniform int Bg;
uniform float Count;
uniform float Gap;
uniform float Pitch;
uniform float Glow;
uniform float Contrast;
uniform float Thresh;
uniform float Core;
uniform float SourceCol;
uniform float Hue;
uniform float Mix;
uniform float Boost;
uniform float Sparkle;
uniform float T;
uniform float Step;
uniform float Shimmer;

layout(location = 0) out vec4 fragColor;

// Hash of a 2D position to [0, 1).
float h21(vec2 p)
{
    return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453);
}

vec3 hsv(float h, float s, float v)
{
    vec3 k = clamp(abs(mod(h * 6.0 + vec3(0.0, 4.0, 2.0), 6.0) - 3.0) - 1.0, 0.0, 1.0);
    return v * mix(vec3(1.0), k, s);
}

// Straight (un-premultiplied) input colour at a 0-to-1 position of the picture.
vec3 src(vec2 uv)
{
    vec4 s = texture(InputTexture, clamp(uv, 0.0, 1.0) * MaxUV);
    return s.a > 0.0 ? s.rgb / s.a : vec3(0.0);
}

vec3 tint()
{
    if (ColorMode == 0)
        return vec3(1.0, 0.08, 0.05);
    if (ColorMode == 1)
        return vec3(1.0);
    if (ColorMode == 2)
        return vec3(0.55, 0.82, 1.0);
    return hsv(Hue, 0.85, 1.0);
}

// The Hermite edge written out: built-in smoothstep is undefined when the
// first edge is not below the second, and here a first edge above the second
// must give a falling edge on every GPU. Equal edges give a hard step.
float hermite(float e0, float e1, float x)
{
    if (e0 == e1)
        return step(e0, x);
    float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

void main()
{
    // Strip space: across the strips, and along them in dots.
    vec2 px = gl_FragCoord.xy;
    bool horizontal = Horizontal == 1;
    float across = horizontal ? px.y : px.x;
    float along = horizontal ? px.x : px.y;
    float lenA = horizontal ? Res.y : Res.x;

    // A count below one strip (only from values outside the parameter's range) draws one strip.
    float period = lenA / max(Count, 1.0);
    float si = floor(across / period);
    float fa = fract(across / period);
    float dotP = max(2.0, period * Pitch);
    float di = floor(along / dotP);
    float fb = fract(along / dotP);

    // Every fragment of a dot samples the input at the dot's centre.
    vec2 c = horizontal ? vec2((di + 0.5) * dotP, (si + 0.5) * period)
                        : vec2((si + 0.5) * period, (di + 0.5) * dotP);
    vec3 col = src(c / Res);

    // Light level: contrast, black level, boost.
    float L = dot(col, vec3(0.299, 0.587, 0.114));
    L = clamp((L - 0.5) * (0.7 + Contrast * 2.6) + 0.5, 0.0, 1.0);
    L = hermite(Thresh, 1.0, L);
    L = clamp(L * (1.0 + Boost), 0.0, 1.5);

    // A slow diagonal wave rolling across strips and dots.
    float wv = 0.5 + 0.5 * sin(si * 0.31 + di * 0.045 - T * 1.1) * sin(si * 0.07 - T * 0.37 + 1.3);
    L = L * (1.0 - Shimmer * 0.8 * (1.0 - wv));

    // Treble sparkle: a few dots flash to full, a new pattern 20 times a second.
    if (Sparkle > 0.0) {
        float share = Sparkle * 0.06 * (0.12 + 0.88 * smoothstep(0.03, 0.35, L));
        if (h21(vec2(si, di) + floor(T * 20.0)) > 1.0 - share)
            L = max(L, 1.0);
    }

    // Dot shape with soft edges about one and a half pixels wide, and its halo.
    // The edge widths keep a floor so that the two edges of a falling step never meet.
    float w = clamp(1.0 - Gap, 0.08, 1.0);
    float dx = abs(fa - 0.5) / (0.5 * w);
    float dy = abs(fb - 0.5) / 0.42;
    float aaX = max(1.5 / (period * w), 1e-6);
    float aaY = max(1.5 / dotP, 1e-6);
    float dotm = hermite(1.0 + aaX, 1.0 - aaX, dx) * hermite(1.0 + aaY, 1.0 - aaY, dy);
    float halo = exp(-max(dx - 1.0, 0.0) * 2.2) * exp(-max(dy - 1.0, 0.0) * 2.2) * Glow * 0.55;

    // Colour: tint or the source colour at full strength, white towards the hot core.
    vec3 tc = mix(tint(), col / max(max(col.r, max(col.g, col.b)), 0.15), SourceCol);
    vec3 led = mix(tc, vec3(1.0), smoothstep(0.75, 1.2, L) * Core) * L;
    vec3 o = led * (dotm + halo);
    float a = clamp(max(o.r, max(o.g, o.b)), 0.0, 1.0);

    // Chasing outline: dots 34 pixels apart in a band along the picture's edges.
    if (Outline == 1) {
        float m = 14.0;
        float e = min(min(px.x, Res.x - px.x), min(px.y, Res.y - px.y));
        if (e < m * 1.6) {
            float per;
            if (px.y < m * 1.6)
                per = px.x;
            else if (px.x > Res.x - m * 1.6)
                per = Res.x + px.y;
            else if (px.y > Res.y - m * 1.6)
                per = Res.x + Res.y + (Res.x - px.x);
            else
                per = 2.0 * Res.x + Res.y + (Res.y - px.y);
            float sp = 34.0;
            float k = floor(per / sp);
            vec2 dc = vec2(fract(per / sp) - 0.5, (e - m * 0.8) / sp);
            float dd = hermite(0.24, 0.16, length(dc));
            float on = 0.25 + 0.75 * step(0.5, fract((k + Step) / 8.0));
            o += tint() * dd * on * 1.4;
            a = max(a, clamp(dd * on, 0.0, 1.0));
        }
    }

    // Transparent gaps carry the dots' light as alpha; black gaps are opaque.
    vec4 outc = Bg == 1 ? vec4(o, a) : vec4(o, 1.0);
    vec4 live = vec4(src(uv01), 1.0);
    fragColor = mix(live, outc, Mix);
}
