// IMAG stylizer, one pass. The kit declares before this: fragColor, time,
// phase, i_uv, inputTexture and one uniform per parameter.

float hash(vec2 p) { return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453); }

float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

// Every read stays inside the texture.
vec4 samp(vec2 uv) { return texture(inputTexture, clamp(uv, vec2(0.0), vec2(1.0))); }

// Input texels are premultiplied; black where nothing is there.
vec3 unpm(vec4 c) { return c.a > 0.0 ? c.rgb / c.a : vec3(0.0); }

// Gradient magnitude of the brightness around uv, px apart; the centre is not read.
float sobel(vec2 uv, vec2 px)
{
  float tl = luma(unpm(samp(uv + px * vec2(-1.0, 1.0))));
  float t = luma(unpm(samp(uv + px * vec2(0.0, 1.0))));
  float tr = luma(unpm(samp(uv + px * vec2(1.0, 1.0))));
  float l = luma(unpm(samp(uv + px * vec2(-1.0, 0.0))));
  float r = luma(unpm(samp(uv + px * vec2(1.0, 0.0))));
  float bl = luma(unpm(samp(uv + px * vec2(-1.0, -1.0))));
  float b = luma(unpm(samp(uv + px * vec2(0.0, -1.0))));
  float br = luma(unpm(samp(uv + px * vec2(1.0, -1.0))));
  float gx = -tl - 2.0 * l - bl + tr + 2.0 * r + br;
  float gy = -bl - 2.0 * b - br + tl + 2.0 * t + tr;
  return length(vec2(gx, gy));
}

void main()
{
  vec2 uv = i_uv;
  vec2 res = vec2(textureSize(inputTexture, 0));
  vec2 px = 1.0 / res;
  // The dry picture and the output alpha, read before any displacement.
  vec4 src = samp(uv);

  // Slice glitch: 24 bands, each redrawn 12 times a second.
  if (glitch > 0.0) {
    float slice = floor(uv.y * 24.0);
    float t = floor(time * 12.0);
    if (hash(vec2(slice, t)) < glitch * 0.5)
      uv.x += (hash(vec2(t, slice)) - 0.5) * 0.15 * glitch;
  }

  // Radial RGB split around the texture centre, swelling with motion.
  vec2 dir = (uv - 0.5) * rgbSplit * 0.03 * (1.0 + 0.6 * motion * sin(0.7 * time));
  vec3 col;
  col.r = unpm(samp(uv + dir)).r;
  col.g = unpm(samp(uv)).g;
  col.b = unpm(samp(uv - dir)).b;

  float k = 1.0 + 3.0 * contrast;
  col = clamp((col - 0.5) * k + 0.5, 0.0, 1.0);

  // Duotone: black to tint to white by brightness.
  float y = luma(col);
  vec3 duo = y < 0.5 ? mix(vec3(0.0), tint, 2.0 * y) : mix(tint, vec3(1.0), 2.0 * (y - 0.5));
  col = mix(col, duo, mono);

  // Halftone dots sized by the brightness at each cell's centre.
  if (halftone > 0.0) {
    float cell = mix(4.0, 22.0, halftone);
    vec2 p = uv * res / cell + vec2(0.13, 0.07) * time * motion;
    vec2 cuv = (floor(p) + 0.5) * cell / res;
    float cl = luma(unpm(samp(cuv)));
    float d = length(fract(p) - 0.5);
    float r = 0.5 * sqrt(cl);
    float dotv = 1.0 - smoothstep(r - 0.05, r + 0.05, d);
    col = mix(col, tint * dotv + 0.25 * dotv, halftone);
  }

  // Tinted edges over a darkened picture; edgeGlow adds two wider kernels.
  if (edges > 0.0) {
    float e = sobel(uv, px);
    if (edgeGlow > 0.0) {
      float w = 1.0 + 4.0 * edgeGlow;
      e += 0.5 * sobel(uv, px * w * 2.0) * edgeGlow;
      e += 0.25 * sobel(uv, px * w * 4.0) * edgeGlow;
    }
    e = smoothstep(0.1, 0.9, e);
    col = col * (1.0 - 0.45 * edges) + tint * e * edges * 1.5;
  }

  // Scanlines every 4 texel rows, rolling with motion.
  if (scanlines > 0.0) {
    float sl = 0.5 + 0.5 * sin((uv.y / px.y + time * motion * 24.0) * 3.14159 * 0.5);
    col *= mix(1.0, 0.55 + 0.45 * sl, scanlines);
  }

  // A diagonal light band sweeping across, and a slow breathing.
  if (motion > 0.0) {
    float ax = dot(uv - 0.5, normalize(vec2(1.0, 0.45)));
    float pos = fract(0.045 * time) * 2.6 - 1.3;
    float sweep = exp(-(ax - pos) * (ax - pos) * 28.0);
    float lumC = luma(col);
    col += mix(vec3(1.0), tint, 0.6) * sweep * motion * 0.22 * (0.35 + lumC);
    col *= 1.0 + 0.05 * motion * sin(0.5 * time);
  }

  col += (hash(uv * 1000.0 + fract(time) * 100.0) - 0.5) * grain * 0.25;

  // Flash at the start of each quarter of the bar.
  float beat = pow(1.0 - fract(4.0 * phase), 6.0);
  col += tint * beat * beatFlash * 0.6;

  col = clamp(col, 0.0, 1.0);
  col = mix(unpm(src), col, amount);
  fragColor = vec4(col * src.a, src.a);
}
