// Line-art trace of the input. The kit declares before this: fragColor, time,
// phase, i_uv, inputTexture and one uniform per parameter.

float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

// Input texels are premultiplied; black where nothing is there.
vec3 unpm(vec4 c) { return c.a > 0.0 ? c.rgb / c.a : vec3(0.0); }

float L(vec2 uv) { return luma(unpm(texture(inputTexture, clamp(uv, vec2(0.0), vec2(1.0))))); }

// Gradient magnitude of the brightness around uv, px apart; the centre is not read.
float sobel(vec2 uv, vec2 px)
{
  float tl = L(uv + px * vec2(-1.0, 1.0));
  float t = L(uv + px * vec2(0.0, 1.0));
  float tr = L(uv + px * vec2(1.0, 1.0));
  float l = L(uv + px * vec2(-1.0, 0.0));
  float r = L(uv + px * vec2(1.0, 0.0));
  float bl = L(uv + px * vec2(-1.0, -1.0));
  float b = L(uv + px * vec2(0.0, -1.0));
  float br = L(uv + px * vec2(1.0, -1.0));
  float gx = -tl - 2.0 * l - bl + tr + 2.0 * r + br;
  float gy = -bl - 2.0 * b - br + tl + 2.0 * t + tr;
  return length(vec2(gx, gy));
}

// 5 x 5 box mean of the brightness on a grid two steps apart.
float blurL(vec2 uv, vec2 px)
{
  float sum = 0.0;
  for (int x = -2; x <= 2; ++x)
    for (int y = -2; y <= 2; ++y)
      sum += L(uv + px * vec2(float(x), float(y)) * 2.0);
  return sum / 25.0;
}

void main()
{
  vec2 uv = i_uv;
  vec2 px = 1.0 / vec2(textureSize(inputTexture, 0));
  vec4 src = texture(inputTexture, uv);
  vec3 vid = unpm(src);

  // Line width as a sample step: 1 to 4 texels.
  float w = 1.0 + 3.0 * thickness;

  float e = sobel(uv, px * w);
  float edg = smoothstep(0.8 * threshold, 0.8 * threshold + 0.15, e);

  // Iso-lines of the blurred brightness, drifting with time or stepping with the bar.
  float ctr = 0.0;
  if (contours > 0.0) {
    float bands = mix(3.0, 30.0, density);
    float kick = 0.0;
    if (beatSync) {
      float bp = 4.0 * phase;
      kick = (floor(bp) + smoothstep(0.0, 0.3, fract(bp))) * 0.5;
    }
    float v = blurL(uv, px * w) * bands + time * flow * 0.8 + kick;
    float d = abs(fract(v) - 0.5);
    float fw = fwidth(v) * w;
    ctr = 1.0 - smoothstep(0.0, max(fw, 0.02), 0.5 - d);
    // Nearly flat areas draw no iso-lines.
    ctr *= smoothstep(0.0015, 0.006, fwidth(v));
  }

  float lines = max(edg * outline, ctr * contours);

  // Halo: wider edge taps, 3w, 6w and 9w texels, fading with distance.
  if (glow > 0.0) {
    float halo = 0.0;
    for (int i = 1; i <= 3; ++i)
      halo += smoothstep(0.5 * threshold, threshold + 0.4, sobel(uv, px * w * 3.0 * float(i))) / float(i);
    lines += halo * glow * 0.35 * outline;
  }

  // Reveal wipe from the bottom edge; the beam is not masked.
  float mask = step(1.0 - reveal, 1.0 - uv.y + 0.0001);
  float beamY = beatSync ? 1.0 - fract(phase) : 1.0 - fract(time * (0.03 + 0.45 * beamSpeed));
  float beam = scanBeam * exp(-120.0 * abs(uv.y - beamY));
  lines = lines * mask + beam * (0.3 + 2.0 * lines);

  vec3 lc = mix(lineColor, 1.6 * vid, colorFromVideo);
  vec3 col = clamp(vid * video + lc * lines, 0.0, 1.0);
  fragColor = vec4(col * src.a, src.a);
}
