#version 410 core
// Full-screen quad for the background: 0..1 across the output mapped onto the
// picture area of the input texture.
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;

uniform vec2 MaxUV;

out vec2 uvTex;

void main()
{
    gl_Position = vPosition;
    uvTex = vUV * MaxUV;
}
