// ITU-R BT.601, limited range: luma 16..235, chroma 16..240 centred on 128; planar 4:2:0, 8-bit samples.
varying vec2 texCoordVarying;
uniform sampler2D yTexture;
uniform sampler2D uTexture;
uniform sampler2D vTexture;

void main()
{
    float y = (texture2D(yTexture, texCoordVarying).r - 16.0 / 255.0) * (255.0 / 219.0);
    float u = (texture2D(uTexture, texCoordVarying).r - 128.0 / 255.0) * (255.0 / 224.0);
    float v = (texture2D(vTexture, texCoordVarying).r - 128.0 / 255.0) * (255.0 / 224.0);
    float r = y + 1.402000 * v;
    float g = y - 0.344136 * u - 0.714136 * v;
    float b = y + 1.772000 * u;
    gl_FragColor = vec4(clamp(vec3(r, g, b), 0.0, 1.0), 1.0);
}
