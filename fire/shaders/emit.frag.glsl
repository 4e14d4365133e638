#version 410 core
// Emitter pass: turns the input picture into an emitter mask (red) and stores its luma (green).
in vec2 uv01;
in vec2 uvTex;

uniform sampler2D InputTexture;
uniform sampler2D PrevEmit;
uniform vec2 MaxUV;
uniform vec2 Texel;
uniform int Source;
uniform float Thresh;

layout(location = 0) out vec4 fragColor;

// Luma of the un-premultiplied input at t.
float L(vec2 t)
{
    vec4 c = texture(InputTexture, t);
    vec3 rgb = c.a > 0.0 ? c.rgb / c.a : vec3(0.0);
    return dot(rgb, vec3(0.299, 0.587, 0.114));
}

void main()
{
    vec4 s = texture(InputTexture, uvTex);
    float l = L(uvTex);
    float m = 0.0;

    if (Source == 0) {
        // Edges: luma gradient over 1.5 simulation texels, in input texture coordinates.
        vec2 d = Texel * MaxUV * 1.5;
        float gx = L(uvTex + vec2(d.x, 0.0)) - L(uvTex - vec2(d.x, 0.0));
        float gy = L(uvTex + vec2(0.0, d.y)) - L(uvTex - vec2(0.0, d.y));
        m = smoothstep(Thresh * 0.45 + 0.04, Thresh * 0.45 + 0.20, length(vec2(gx, gy))) * 0.8;
    } else if (Source == 1) {
        // Bright areas.
        m = smoothstep(Thresh, Thresh + 0.15, l);
    } else if (Source == 2) {
        // Alpha key: nothing below 0.02, reduced emission where fully opaque.
        m = smoothstep(0.05, 0.6, s.a) * step(0.02, s.a) * (1.0 - 0.65 * step(0.999, s.a));
    } else {
        // Motion: luma change against last frame's stored luma.
        float pl = texture(PrevEmit, uv01).g;
        m = smoothstep(Thresh * 0.25, Thresh * 0.25 + 0.1, abs(l - pl));
    }

    fragColor = vec4(m, l, 0.0, 1.0);
}
