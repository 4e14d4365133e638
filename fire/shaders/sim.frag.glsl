#version 410 core
// Simulation pass: advects, diffuses and cools heat and smoke, then adds this frame's emission.
in vec2 uv01;
in vec2 uvTex;

uniform sampler2D Prev;
uniform sampler2D Emit;
uniform vec2 Texel;
uniform float Aspect;
uniform float Dt;
uniform float Time;
uniform float Rise;
uniform float Turb;
uniform float TScale;
uniform float Wind;
uniform float Cool;
uniform float Intens;
uniform float Flare;
uniform float Smoke;

layout(location = 0) out vec4 fragColor;

//COMMON

void main()
{
    vec2 p = uv01 * vec2(Aspect, 1.0);
    vec2 cv = curl(p * TScale, Time * 0.35);
    vec2 vel = vec2(Wind, Rise) + cv * Turb * (0.6 + 0.4 * Rise / 0.6);

    // Semi-Lagrangian back-trace; no heat comes in from the sides or the bottom.
    vec2 src = uv01 - vel * Dt * vec2(1.0 / Aspect, 1.0) * 0.5;
    vec4 prev = (src.x < 0.0 || src.x > 1.0 || src.y < 0.0) ? vec4(0.0) : texture(Prev, src);

    // Light diffusion with the four neighbours of the traced point.
    vec4 nb = texture(Prev, src + vec2(Texel.x, 0.0))
            + texture(Prev, src - vec2(Texel.x, 0.0))
            + texture(Prev, src + vec2(0.0, Texel.y))
            + texture(Prev, src - vec2(0.0, Texel.y));
    prev = mix(prev, nb * 0.25, 0.18);

    // Cooling varies with an upward-scrolling noise map; decay normalised to 60 fps.
    float cn = fbm(vec3(p * vec2(5.0, 2.2) * (0.5 + TScale * 0.25) + vec2(0.0, -Time * Rise * 2.4), Time * 0.6));
    float heat = prev.r * pow(clamp(Cool - (cn - 0.35) * 0.11, 0.70, 0.995), Dt * 60.0);
    float smoke = prev.g * pow(0.985, Dt * 60.0);

    // Emission averaged along this frame's path.
    vec2 stepv = vel * Dt * vec2(1.0 / Aspect, 1.0) * 0.5;
    float e = 0.0;
    for (int k = 0; k < 4; ++k)
        e += texture(Emit, uv01 - stepv * float(k) / 4.0).r;
    e *= 0.25;

    float flick = 0.65 + 0.7 * vnoise(vec3(p * vec2(7.0, 3.0) + vec2(0.0, -Time * Rise * 3.0), Time * 1.3));
    float add = e * Intens * flick * (1.0 + Flare * 2.2) * Dt * 60.0 * 0.055;

    heat = heat + add;
    smoke = smoke + (add * 0.5 + heat * 0.012) * Smoke;

    fragColor = vec4(min(heat, 4.0), min(smoke, 2.0), 0.0, 1.0);
}
