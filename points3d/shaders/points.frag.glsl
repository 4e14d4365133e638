#version 410 core
// A point sprite as a soft disc. Alpha 0: under additive blending the colour
// adds to the background and its alpha stays as the background wrote it.
in vec3 vCol;

layout(location = 0) out vec4 fragColor;

void main()
{
    vec2 q = gl_PointCoord * 2.0 - 1.0;
    float r2 = dot(q, q);
    if (r2 > 1.0)
        discard;
    fragColor = vec4(vCol * exp(-2.2 * r2), 0.0);
}
