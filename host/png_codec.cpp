// The PNG codec behind readPng and writePng: the stb image reader and writer,
// compiled once here, restricted to PNG.
#define STBI_ONLY_PNG
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>
