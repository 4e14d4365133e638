#version 410 core
// What lies under the cloud: the input, dimmed by the square of Bg, always
// opaque (opaque black at Bg 0).
in vec2 uvTex;

uniform sampler2D InputTexture;
uniform float Bg;

layout(location = 0) out vec4 fragColor;

void main()
{
    vec4 s = texture(InputTexture, uvTex);
    vec3 c = s.a > 0.0 ? s.rgb / s.a : vec3(0.0);
    fragColor = vec4(c * Bg * Bg, 1.0);
}
