#version 410 core
// Composite pass: colours the heat field, adds glow and smoke, and lays it over the video.
in vec2 uv01;
in vec2 uvTex;

uniform sampler2D InputTexture;
uniform sampler2D Sim;
uniform vec2 SimTexel;
uniform int Palette;
uniform float Glow;
uniform float VideoMix;
uniform float SmokeAmt;

layout(location = 0) out vec4 fragColor;

//COMMON

// Heat of the simulation field at t.
float H(vec2 t)
{
    return texture(Sim, t).r;
}

void main()
{
    vec4 s = texture(InputTexture, uvTex);
    vec3 vid = s.a > 0.0 ? s.rgb / s.a : vec3(0.0);

    vec4 f = texture(Sim, uv01);
    vec3 fire = ramp(f.r, Palette);

    // Wide glow: two rings of twelve taps at 6 and 16 simulation texels.
    float g = 0.0;
    for (int i = 0; i < 12; ++i) {
        float ang = float(i) * 0.5236;
        vec2 o = vec2(cos(ang), sin(ang));
        g += 0.6 * H(uv01 + o * SimTexel * 6.0) + 0.4 * H(uv01 + o * SimTexel * 16.0);
    }
    g = (1.0 / 12.0) * g;
    fire = fire + ramp(g * 0.55, Palette) * Glow * 0.55;

    float smoke = clamp(f.g * 0.35 * SmokeAmt, 0.0, 0.85);
    vec3 base = vid * VideoMix * (1.0 - smoke * 0.6) + vec3(0.16, 0.15, 0.15) * smoke * 0.5;
    vec3 col = base + fire;

    float fa = clamp(max(max(fire.r, fire.g), fire.b) + smoke * 0.5, 0.0, 1.0);
    float a = max(s.a * VideoMix, fa);

    fragColor = vec4(col, max(a, VideoMix));
}
