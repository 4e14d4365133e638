#version 410 core
// Full-screen pass: passes the quad through and maps 0..1 onto the picture area of the input texture.
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;

uniform vec2 MaxUV;

out vec2 uv01;
out vec2 uvTex;

void main()
{
    gl_Position = vPosition;
    uv01 = vUV;
    uvTex = vUV * MaxUV;
}
