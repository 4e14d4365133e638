#version 410 core
// Ember sprite: soft disc of heat (into the simulation) or palette colour (onto the output).
in float vHeat;

uniform int Palette;
uniform int ToSim;

layout(location = 0) out vec4 fragColor;

//COMMON

void main()
{
    vec2 q = gl_PointCoord * 2.0 - 1.0;
    float r2 = dot(q, q);
    if (r2 > 1.0)
        discard;
    float a = exp(-r2 * 3.0);

    if (ToSim == 1)
        fragColor = vec4(vHeat * a * 0.35, 0.0, 0.0, 0.0);
    else
        fragColor = vec4(ramp(1.1 + vHeat * 0.8, Palette) * (a * 1.4) * min(vHeat * 1.3, 1.0), 0.0);
}
