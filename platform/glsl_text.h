#pragma once
// printf-style text for the GLSL programs the Direct3D layer generates. The
// platform layer sits below base/ and cannot use its text formatting, so the
// shader generators share this one.

#include <string>

std::string glsl_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
