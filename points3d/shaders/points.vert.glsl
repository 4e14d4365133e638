#version 410 core
// One point per grid cell of the input picture, lifted out of the picture plane
// by its brightness. There are no vertex attributes: gl_VertexID picks the cell.
uniform sampler2D InputTexture;
uniform vec2 MaxUV;
uniform ivec2 Grid;
uniform mat4 MVP;
uniform float Aspect;
uniform float Depth;
uniform float Thresh;
uniform float Smooth;
uniform float Invert;
uniform float SizePx;
uniform float CamDist;
uniform float Bass;
uniform float Mid;
uniform float High;
uniform float Vol;
uniform float Wave;
uniform float Time;
uniform float Glow;
uniform int ColourMode;
uniform vec3 Tint;

out vec3 vCol;

const vec3 kLumaWeights = vec3(0.299, 0.587, 0.114);

// The smoothing ring's eight directions, 45 degrees apart from the +x axis:
// (cos, sin) of k x 0.785398, worked out once instead of for every point.
const vec2 kRing[8] = vec2[8](
    vec2(1.0, 0.0),
    vec2(0.7071069, 0.70710667),
    vec2(3.267949e-07, 1.0),
    vec2(-0.70710643, 0.70710713),
    vec2(-1.0, 6.5358979e-07),
    vec2(-0.70710736, -0.7071062),
    vec2(-9.8038469e-07, -1.0),
    vec2(0.70710597, -0.70710759));

float hash(float n)
{
    return fract(sin(n * 12.9898) * 43758.5453);
}

vec3 hash3(float n)
{
    return vec3(hash(n), hash(n + 17.13), hash(n + 41.71));
}

// The input is premultiplied: straight colour, black where nothing is there.
vec3 unpremultiply(vec4 s)
{
    return s.a > 0.0 ? s.rgb / s.a : vec3(0.0);
}

float lumaAt(vec2 t)
{
    return dot(unpremultiply(textureLod(InputTexture, t, 0.0)), kLumaWeights);
}

// Dark blue through cyan and yellow to dark red.
vec3 heat(float t)
{
    t = clamp(t, 0.0, 1.0);
    return clamp(1.5 - abs(4.0 * t - vec3(3.0, 2.0, 1.0)), 0.0, 1.0);
}

void main()
{
    int i = gl_VertexID;
    float f = float(i);
    int gx = i % Grid.x;
    int gy = i / Grid.x;

    // A jittered spot in the cell; row 0 is the texture's first row.
    vec2 j = (hash3(f).xy - 0.5) * 0.9;
    vec2 uv = (vec2(gx, gy) + 0.5 + j) / vec2(Grid);
    vec2 t = uv * MaxUV;

    vec4 s = textureLod(InputTexture, t, 0.0);
    float a = s.a;
    vec3 c = unpremultiply(s);
    float l = dot(c, kLumaWeights);

    // Dark and (nearly) transparent cells draw nothing: the point is put outside
    // the clip volume before any further work.
    if (l < Thresh || a < 0.05) {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        gl_PointSize = 0.0;
        vCol = vec3(0.0);
        return;
    }

    // Depth from the luma softened over a ring of eight taps around the centre.
    float ls = l;
    if (Smooth > 0.001) {
        vec2 r = Smooth * 0.025 * MaxUV * vec2(1.0 / Aspect, 1.0);
        float sum = 2.0 * l;
        for (int k = 0; k < 8; ++k)
            sum += lumaAt(t + kRing[k] * r);
        ls = sum / 10.0;
    }
    float d = mix(ls, 1.0 - ls, Invert);

    // The picture plane, Aspect wide and 1 high, centred on the origin.
    vec3 p = vec3((uv.x - 0.5) * Aspect, uv.y - 0.5, 0.0);
    p.z = (d - 0.5) * Depth * (1.0 + Bass);

    // Rings travelling outward from the centre.
    float rr = length(p.xy);
    p.z += sin(16.0 * rr - 3.0 * Time) * Wave * (0.5 + 1.5 * Vol) * 0.10;

    // Scatter in a random direction per point.
    vec3 dir = normalize(hash3(1.37 * f) - 0.5 + 0.0001);
    p += dir * Mid * 0.22 * (0.25 + hash(3.1 * f));

    // Keep the relief in front of the far end and away from the lens. Written as
    // min(max()) so that a camera distance at or below 0 (a Zoom past its range)
    // still gives a defined result.
    p.z = min(max(p.z, -0.9 * CamDist), 0.55 * CamDist);

    gl_Position = MVP * vec4(p, 1.0);

    // A new random draw 18 times a second picks the points that flash.
    float sparkle = hash(f + 7.0 * floor(18.0 * Time)) >= 1.0 - 0.35 * High ? 1.0 : 0.0;

    float persp = clamp(CamDist / max(gl_Position.w, 0.05), 0.4, 2.5);
    gl_PointSize = clamp(SizePx * persp * (1.0 + 2.0 * sparkle * High), 1.0, 32.0);

    // Source hue with its brightest channel raised to 1; dim colours lifted less.
    vec3 src = c / max(max(c.r, max(c.g, c.b)), 0.35);
    vec3 base;
    if (ColourMode == 0)
        base = vec3(1.0);
    else if (ColourMode == 1)
        base = src;
    else if (ColourMode == 2)
        base = heat(d);
    else
        base = Tint;

    float brightness = mix(0.40, 1.0, l) * (1.0 + 1.5 * sparkle * High);
    vCol = base * brightness * Glow;
}
