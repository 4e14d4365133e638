#version 410 core
// Ember sprites: each point is derived from its vertex number and the time; no vertex data.
uniform sampler2D Emit;
uniform float Time;
uniform float Aspect;
uniform float Rise;
uniform float Turb;
uniform float Wind;
uniform float Rate;
uniform float SizePx;
uniform float Gain;

out float vHeat;

//COMMON

void main()
{
    float fid = float(gl_VertexID);
    float life = mix(0.7, 2.0, h11(fid * 0.731)) / max(0.35, Rise / 0.6);
    // Per-ember phase offset so the embers do not start together.
    float tt = Time + h11(fid * 1.917) * life;
    float k = floor(tt / life);
    float age = fract(tt / life);
    vec2 seed = vec2(fid, k);

    // Spawn point: up to four candidates, stop at the first on the mask, else keep the best.
    vec2 sp = h22(seed + 3.17);
    float m = textureLod(Emit, sp, 0.0).r;
    for (int c = 1; c <= 3 && m < 0.5; ++c) {
        vec2 q = h22(seed + 3.17 + float(c) * 11.3);
        float mq = textureLod(Emit, q, 0.0).r;
        if (mq > m) {
            m = mq;
            sp = q;
        }
    }

    vHeat = pow(1.0 - age, 1.4) * 1.6 * Gain;

    bool alive = m >= 0.5 && Rate >= h11(fid * 7.3 + k * 1.31);
    if (!alive) {
        // Outside the clip volume: no fragments.
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        gl_PointSize = 0.0;
        return;
    }

    vec2 drift = vec2(sin(age * 6.0 + h11(fid) * 6.28), cos(age * 4.3 + h11(fid + 9.0) * 6.28)) * Turb * 0.06 * age
               + curl(sp * vec2(Aspect, 1.0) * 3.0, k * 0.37) * Turb * 0.04 * age;
    vec2 pos = sp + vec2(Wind * 0.25 / Aspect, Rise * 0.55) * age * life + vec2(drift.x / Aspect, drift.y);

    gl_Position = vec4(pos * 2.0 - 1.0, 0.0, 1.0);
    gl_PointSize = max(1.0, SizePx * (1.0 - age * 0.6));
}
